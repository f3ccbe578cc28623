#include "convert/uConversionRun.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "convert/ConversionPlan.h"
#include "convert/KilledRun.h"
#include "convert/RevisionCommits.h"
#include "convert/RunLock.h"
#include "convert/RunMarker.h"
#include "convert/StoreHealth.h"
#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "foundation/SteadyClock.h"
#include "git/CheckoutConfirmation.h"
#include "git/CheckoutLeftovers.h"
#include "git/TreeChecker.h"
#include "git/uGitStatus.h"
#include "git/uGitWorkingFolder.h"
#include "scan/WatchedListings.h"
#include "scan/WorkingDigestCache.h"
#include "scan/uQuarvLoader.h"
#include "store/RecordBatch.h"
#include "store/StoreLayout.h"
#include "store/uQuarvEngine.h"

namespace pellmor {

namespace {

std::string HeadOf(git_repository* repository) {
  git_oid head;
  const int result = git_reference_name_to_id(&head, repository, "HEAD");
  if (result != 0)
    throw Exception(Format("Cannot read HEAD of Git repository \"%s\". %s",
                           git_repository_workdir(repository), GitErrorText(result).c_str()));
  return OidToText(head, 40);
}

git_oid OidOf(const std::string& hex) {
  git_oid id;
  git_oid_fromstr(&id, hex.c_str());
  return id;
}

// A change item's name ('\' between folders) as Git names the path.
std::string GitPath(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// A commit whose revision is staged and not yet written (Revision 0: none).
struct TStagedCommit {
  const TPlannedCommit* Planned;
  int Revision;
};

// One run over its plan, once it touches the working folder: the checkouts,
// the marker that names the commits whose files the folder may hold, the
// commit record's new lines, and putting the folder back at HEAD.
class TRun {
 public:
  TRun(const std::string& folder, TConversionPlan& plan, TConversionProgress& progress,
       TConversionSummary& summary)
      : folder_(folder),
        layout_(folder),
        plan_(plan),
        progress_(progress),
        summary_(summary),
        repository_(plan.Repository()),
        head_(HeadOf(repository_)),
        trees_(repository_, kStoreFolderName) {}

  // Asks about the user's own changes, then removes what a killed run (whose
  // marker is given) left behind. Returns false when the answer was no.
  // Refuses, before anything is touched, a HEAD whose tree is unsafe (the
  // folder could not be put back at it) and an index lock that no Git
  // process lets go of (putting HEAD back would fail on it at the end).
  bool Begin(const std::optional<TRunMarker>& killed) {
    CheckHeadTree();
    std::vector<std::string> changes;
    std::optional<TKilledRun> inspected;
    if (killed) {
      inspected = InspectKilledRun(repository_, *killed, head_);
      changes = inspected->Changes.Foreign;
    } else {
      WaitForIndexUnlocked(repository_);
      changes = UncommittedChanges(repository_);
    }
    if (!changes.empty() && !progress_.ConfirmOverwrite(changes)) return false;
    if (inspected) {
      // The killed run's own lock goes with what it left; another stays.
      CleanUpKilledRun(repository_, *inspected, layout_.RunMarkerFileName());
      WaitForIndexUnlocked(repository_);
      // The folder may still hold files of every commit the killed run named.
      written_ = *killed;
      holds_ = TRunMarker{head_, {}};
      for (const std::string& held : killed->Holds) holds_.AddHeld(held);
      holds_.AddHeld(killed->Head);
      touched_ = true;
      summary_.CleanedUp = true;
    }
    return true;
  }

  void ConvertCommits() {
    TWorkingDigestCache digests;
    TWatchedListings listings;
    TSettledFolders settled;
    // One engine for the whole run: the store is read once, and each Commit
    // leaves the engine holding it as a new Load would.
    TQuarv_Engine engine(folder_);
    engine.Batch = &batch_;
    // The run's comparisons go by digest (DescribeChangedLines is off), so
    // no older bytes are asked for but a rename's.
    engine.KeepsRecentContents = false;
    engine.Load();
    // One loader too, so that each scan reuses what the last one found unchanged.
    TQuarvEngine_Loader loader(engine, &digests, &listings,
                               plan_.Files.Empty() ? nullptr : &plan_.Files, &settled);
    // A commit's revision is written while the next commit is checked out:
    // its contents are compressed meanwhile on another thread. It is
    // reported done when staged; like every revision it is on the disk once
    // its batch is.
    std::optional<TStagedCommit> staged;
    const auto writeStaged = [&] {
      const TStagedCommit done = *staged;
      staged.reset();
      Write(engine, done);
    };
    int number = 0;
    try {
      for (size_t position = 0; position < plan_.Commits.size(); ++position) {
        TPlannedCommit& planned = plan_.Commits[position];
        if (planned.Converted()) continue;
        if (progress_.StopRequested()) {
          summary_.Stopped = true;
          break;
        }
        if (HeadOf(repository_) != head_) {
          headMoved_ = true;
          break;
        }
        ++number;
        progress_.CommitBegun(number, static_cast<int>(position), planned.Info);
        // A revision of large contents is written first: its bytes are not
        // held while libgit2 holds the next commit's.
        if (staged && engine.PendingContentBytes() > kStreamedContent) writeStaged();
        const TCheckoutPaths checkout = Checkout(planned.Info, planned.Hex, IndexWrite::kInMemory);
        if (staged) writeStaged();
        const int revision = StageRevision(engine, loader, planned.Info, checkout);
        staged = TStagedCommit{&planned, revision};
        planned.Revision = revision;
        summary_.Commits = number;
        if (revision != 0) ++summary_.Revisions;
        progress_.CommitDone(number, planned.Info, revision);
      }
      if (staged) writeStaged();
    } catch (const std::exception&) {
      // A later commit's failure does not cost the revision already staged;
      // a failure to write it does not hide the first, and is told after it.
      if (staged) {
        const int revision = staged->Revision;
        try {
          writeStaged();
        } catch (const std::exception& e) {
          notes_ += Format(" Revision %d, of the commit before, could not be written either (%s).",
                           revision, e.what());
        }
      }
      throw;
    }
    Flush();
  }

  // Writes a staged commit's revision into the batch and the commit into the
  // record; makes the batch durable every kFlushEvery revisions or
  // kFlushSeconds (waiting for the disk once a batch costs a conversion a
  // few percent, once a revision a quarter).
  void Write(TQuarv_Engine& engine, const TStagedCommit& staged) {
    engine.FinishCommit();
    plan_.Record.Add(staged.Planned->Hex, staged.Revision);
    constexpr size_t kFlushEvery = 100;
    constexpr auto kFlushSeconds = std::chrono::seconds(5);
    const auto now = TSteadyClock::now();
    if (batch_.Pending().size() >= kFlushEvery || now - flushed_ >= kFlushSeconds) {
      Flush();
      flushed_ = now;
    }
  }

  // Makes the batch's revisions durable, then the commit record's lines for
  // them: the record never names a revision that History.txt does not list.
  // A kill between the two leaves revisions without their lines, which the
  // next run matches to their commits by their fields.
  void Flush() {
    batch_.Flush();
    CrashPoint("batch recorded");
    plan_.Record.Save(layout_.CommitRecordFileName());
  }

  // After the last commit or a stop: HEAD checked out (only the paths that
  // differ from the commit checked out last), the marker deleted. When HEAD
  // moved during the run (a commit, a checkout or a reset beside it), the
  // folder goes to the commit HEAD names now, and the index file stays as
  // the Git process that moved HEAD wrote it.
  void RestoreHead() {
    if (!touched_) return;
    const std::string head = HeadOf(repository_);
    if (head != head_) headMoved_ = true;
    Checkout(ReadCommit(repository_, OidOf(head)), head,
             head == head_ ? IndexWrite::kWrite : IndexWrite::kLeaveFile);
    RemoveFile(layout_.RunMarkerFileName());
  }

  // HEAD named another commit when the folder was put back than when the run began.
  bool HeadMoved() const { return headMoved_; }
  const std::string& Head() const { return head_; }

  // After a failure: the revisions recorded so far saved, what the run may
  // have left (every commit of the marker) removed and HEAD checked out
  // whole. Returns "" when that worked and nothing else failed on the way,
  // else the notes for the failure's message.
  std::string RestoreAfterFailure() {
    std::string notes = std::move(notes_);
    if (!touched_) return notes;
    // The revisions recorded before the failure stay; a second failure (the
    // disk's, most likely) must not hide the first, and is told after it.
    try {
      Flush();
    } catch (const std::exception& e) {
      notes += Format(
          " Saving the revisions recorded before it failed too (%s); the next run converts "
          "their commits again.",
          e.what());
    }
    try {
      const std::string head = HeadOf(repository_);
      RemoveLeftovers(repository_, InspectKilledRun(repository_, written_, head).Changes.Leftovers);
      CheckoutCommit(repository_, trees_, ReadCommit(repository_, OidOf(head)), nullptr,
                     kIndexLockWait, head == head_ ? IndexWrite::kWrite : IndexWrite::kLeaveFile);
      RemoveFile(layout_.RunMarkerFileName());
      return notes;
    } catch (const std::exception& e) {
      return notes + Format(
                         " The working folder could not be put back at HEAD (%s); the next "
                         "conversion run of this folder puts it back.",
                         e.what());
    }
  }

 private:
  // Checks the commit out, the marker naming it first; only the paths that
  // differ from the commit checked out before, when there is one. The
  // commits of the run keep the Git index in memory; putting HEAD back
  // writes it (a killed run leaves the user's own index file as it was).
  TCheckoutPaths Checkout(const TGitCommitInfo& commit, const std::string& hex,
                          IndexWrite indexWrite) {
    // Before the folder is touched: an unsafe first commit leaves it as it was.
    trees_.Check(commit);
    written_ = holds_;
    written_.Head = head_;
    written_.AddHeld(hex);
    written_.Write(layout_.RunMarkerFileName());
    touched_ = true;
    CrashPoint("run marker written");
    TCheckoutPaths checkout = CheckoutCommit(repository_, trees_, commit, last_ ? &*last_ : nullptr,
                                             kIndexLockWait, indexWrite);
    last_ = commit;
    holds_ = TRunMarker{head_, {}};
    holds_.AddHeld(hex);
    return checkout;
  }

  // Stages the working folder, as the checkout of the last commit left it,
  // as the next revision: its contents are compressed on another thread
  // until engine.FinishCommit. Returns the revision's number, or 0 when
  // nothing differed from the store (nothing pending then).
  // engine: the run's own, loaded, holding the store as the last Commit left
  // it. loader: the run's own, on that engine with the run's digest cache,
  // listings and settled folders, so that files a checkout left alone are
  // not read again, folders it left alone are not listed or scanned again,
  // and their files are not compared one by one.
  //
  // A file of the commit that another program changed after the checkout
  // (deleted, rewritten, its mode changed) is never recorded as it stands:
  // it is written again from the commit and the folder compared again; when
  // it keeps changing, the run ends with an error naming it.
  int StageRevision(TQuarv_Engine& engine, TQuarvEngine_Loader& loader,
                    const TGitCommitInfo& commit, const TCheckoutPaths& checkout) {
    constexpr int kRewrites = 3;
    const TGitTree tree = LookupTree(repository_, *last_);
    for (int rewrites = 0;; ++rewrites) {
      loader.Prepare(false);
      loader.DescribeChangedLines = false;
      loader.IgnoreList.AddPattern(".git");
      loader.Compare();
      TChangeRefList changes = loader.ChangeRefs();
      std::vector<std::string> changed;
      changed.reserve(changes.size());
      for (const TListItemData* item : changes) {
        if (plan_.Files.Empty()) {
          changed.push_back(GitPath(item->Name()));
          continue;
        }
        for (std::string& path : plan_.Files.SourcesOf(GitPath(item->Name())))
          changed.push_back(std::move(path));
      }
      const std::vector<std::string> foreign = ForeignChanges(
          folder_, tree.get(), checkout.Paths, checkout.Whole, changed, commit.ShortId);
      if (!foreign.empty()) {
        if (rewrites == kRewrites)
          throw Exception(Format(
              "Another program keeps changing '%s', which commit %s holds: it was written "
              "again from the commit %d times and changed again each time. Stop that program "
              "and run the conversion again.",
              foreign.front().c_str(), commit.ShortId.c_str(), kRewrites));
        RewritePaths(repository_, *last_, foreign);
        continue;
      }
      loader.ApplyChanges(changes);
      if (engine.Index->Files.Empty()) return 0;
      const int revision = engine.FileSystem->NextFreeNumber();
      const TRecordedFields recorded = RecordedFieldsOf(commit, plan_.Authors);
      engine.BeginCommitUtc(recorded.Comment, recorded.Author, recorded.Date, recorded.Email);
      return revision;
    }
  }

  void CheckHeadTree() {
    try {
      trees_.Check(ReadCommit(repository_, OidOf(head_)));
    } catch (const std::exception& e) {
      throw Exception(
          Format("%s. That commit is HEAD, and the working folder could not be put back at it "
                 "after the run, so nothing is converted. Check out a commit whose tree is "
                 "safe (git switch or git checkout) and run the conversion again.",
                 e.what()));
    }
  }

  const std::string folder_;
  const TStoreLayout layout_;
  TConversionPlan& plan_;
  TConversionProgress& progress_;
  TConversionSummary& summary_;
  git_repository* repository_;
  const std::string head_;              // HEAD's commit when the run began
  TRunMarker holds_;                    // the commits besides HEAD whose files the folder holds now
  TRunMarker written_;                  // the marker as last written
  bool touched_ = false;                // the marker is written: the folder must go back to HEAD
  bool headMoved_ = false;              // HEAD named another commit than head_ during the run
  std::string notes_;                   // failures met while handling the first, for its message
  std::optional<TGitCommitInfo> last_;  // the commit checked out last
  TTreeChecker trees_;
  TRecordBatch batch_;
  TSteadyClock::time_point flushed_ = TSteadyClock::now();
};

// However a run ends, the containers it recorded (and the one before them,
// whose NextNumber it set) are its own, and need not be checked again by the
// next run: they are marked checked as they are then.
class TOwnContainers {
 public:
  // newest: the store's newest revision when the run began.
  TOwnContainers(const std::string& folder, int32_t newest) : folder_(folder), newest_(newest) {}
  ~TOwnContainers() { MarkContainersChecked(folder_, newest_); }
  TOwnContainers(const TOwnContainers&) = delete;
  TOwnContainers& operator=(const TOwnContainers&) = delete;

 private:
  std::string folder_;
  int32_t newest_;
};

}  // namespace

std::string OverwrittenFilesText(const std::vector<std::string>& files) {
  constexpr size_t kListed = 10;
  std::string text;
  for (size_t i = 0; i < files.size() && i < kListed; ++i) text += "  " + files[i] + "\n";
  if (files.size() > kListed) text += Format("  ... and %zu more\n", files.size() - kListed);
  return text;
}

std::string RevisionComment(const std::string& message) {
  std::string comment;
  comment.reserve(message.size() + message.size() / 32);
  for (const char c : message) {
    if (c == '\n') comment += '\r';
    comment += c;
  }
  return comment;
}

TConversionSummary RunConversion(const std::string& folder, TConversionProgress& progress,
                                 const TWalkStart& start) {
  if (!HasGitFolder(folder)) throw Exception(NoRepositoryText(folder), ekNotFound);
  const TStoreLayout layout(folder);
  const TRunLock lock(layout);
  const TOwnContainers own(folder, RefuseDamagedStore(folder));
  TConversionPlan plan(folder, start);
  if (!plan.Matched.empty()) {
    for (const TCommitRecordLine& line : plan.Matched) plan.Record.Add(line.Commit, line.Revision);
    plan.Record.Save(layout.CommitRecordFileName());
  }

  TConversionSummary summary;
  summary.Total = plan.CommitCount();
  summary.ConvertedBefore = summary.Total - plan.ToConvert();
  progress.Planned(plan);
  const std::optional<TRunMarker> killed = TRunMarker::Read(layout.RunMarkerFileName());
  if (plan.ToConvert() == 0 && !killed) return summary;

  TRun run(folder, plan, progress, summary);
  try {
    if (!run.Begin(killed)) {
      summary.Cancelled = true;
      return summary;
    }
    run.ConvertCommits();
    run.RestoreHead();
  } catch (const std::exception& e) {
    const std::string note = run.RestoreAfterFailure();
    if (note.empty()) throw;
    std::string message = e.what();
    if (!message.empty() && message.back() != '.') message += '.';
    const auto* first = dynamic_cast<const Exception*>(&e);
    throw Exception(message + note, first != nullptr ? first->Kind() : ekGeneral);
  }
  if (run.HeadMoved()) {
    git_oid now;
    const std::string moved = git_reference_name_to_id(&now, plan.Repository(), "HEAD") == 0
                                  ? OidToText(now, kShortIdLength)
                                  : std::string("another commit");
    throw Exception(Format(
        "HEAD moved during the run: it named commit %s when the run began and names %s now (a "
        "commit, a checkout or a reset beside the run). The run stopped after %d of its "
        "commits, which are in the store; the working folder is at the new HEAD and Git's "
        "index as that left it. Run the conversion again to go on.",
        run.Head().substr(0, kShortIdLength).c_str(), moved.c_str(), summary.Commits));
  }
  return summary;
}

}  // namespace pellmor
