/*
 * Checks a whole store and reports each problem found through the sink, counting it. Run first
 * checks the lines of History.txt. It then reads the listed revisions in ascending order and
 * checks each one's links and entries, both against the history and against the digests that
 * earlier revisions hold. Those digests are kept in held_ as revisions are read, so the order
 * matters. Run ends with the unlisted containers, the index and the commit record.
 * RunBesideContainers does only those surrounding checks. readBytes_ chooses, revision by
 * revision, whether content bytes are hashed or only the records are read.
 */
#include "store/StoreVerifier.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "foundation/AsciiText.h"
#include "foundation/ConfinedFolder.h"
#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "foundation/ShownText.h"
#include "foundation/uMyStreamUtils.h"
#include "store/CheckoutNames.h"
#include "store/CommitRecord.h"
#include "store/QuarvReader.h"
#include "store/uMyFS.h"
#include "store/uMyHistory.h"

namespace pellmor {

namespace {

// History.txt lines that name no revision, reported one by one; the rest counted.
constexpr size_t kLinesShown = 10;

}  // namespace

TStoreVerifier::TStoreVerifier(const TQuarvReader& reader, TProblemSink sink,
                               TBytesChoice readBytes)
    : reader_(reader), sink_(std::move(sink)), readBytes_(std::move(readBytes)) {}

// Every problem passes through here, so problems_ counts all of them.
void TStoreVerifier::Report(const std::string& file, const std::string& text) {
  ++problems_;
  sink_(file, text);
}

// Returns how many containers were read. A missing or unreadable container is reported and
// skipped, and it gets no held_ entry, so the revisions whose bytes it holds report it as
// unreadable.
int TStoreVerifier::Run(const TRevisionHook& hook) {
  CheckHistory();
  const std::vector<int32_t> numbers = reader_.SortedRevisions();

  int read = 0;
  for (size_t i = 0; i < numbers.size(); ++i) {
    const std::string path = reader_.ContainerFileName(numbers[i]);
    if (!FileExists(path)) {
      Report(path, Format("the container of revision %d is missing", numbers[i]));
      continue;
    }
    std::unique_ptr<TMyContaner> revision;
    std::unordered_map<const TMyFile*, THeldBytes> own;
    try {
      // A null readBytes_ means that every revision's bytes are hashed. With a hook, the bytes are
      // loaded whole so that the hook sees them, and the hashing then uses them in memory instead
      // of streaming the file a second time.
      const bool bytes = readBytes_ == nullptr || readBytes_(numbers[i]);
      const bool whole = hook != nullptr && bytes;
      revision = reader_.ReadRevision(numbers[i], whole ? lpEverything : lpRecords);
      if (bytes) {
        own = ReadOwnBytes(*revision, whole);
      } else {
        // The structure alone: the digests the records give.
        for (const auto& entry : revision->Files)
          if (entry->DataRevision == revision->Number) own[entry.get()].Digest = entry->Hash;
      }
    } catch (const Exception& e) {
      Report(path, e.what());
      continue;
    }
    ++read;
    // Neighbours come from the sorted list, with 0 at either end: for {1, 2, 5}, revision 2 is
    // checked against previous 1 and next 5.
    CheckRevision(*revision, own, i > 0 ? numbers[i - 1] : 0,
                  i + 1 < numbers.size() ? numbers[i + 1] : 0);
    if (hook) hook(*revision);
  }
  CheckUnlisted();
  CheckIndex();
  CheckCommitRecord();
  return read;
}

void TStoreVerifier::RunBesideContainers() {
  CheckHistory();
  CheckUnlisted();
  CheckIndex();
  CheckCommitRecord();
}

// begin resets the hasher and the NUL flag for each entry, add feeds them each piece, and end
// keeps the digest and the link fault. Only the digest and the fault are kept, never the bytes
// themselves.
std::unordered_map<const TMyFile*, TStoreVerifier::THeldBytes> TStoreVerifier::ReadOwnBytes(
    TMyContaner& revision, bool wholeRead) const {
  std::unordered_map<const TMyFile*, THeldBytes> own;
  TContentHasher hasher;
  bool holdsNul = false;
  const auto add = [&](const uint8_t* bytes, size_t count) {
    hasher.Update(bytes, count);
    holdsNul = holdsNul || (count != 0 && std::memchr(bytes, 0, count) != nullptr);
  };
  const auto begin = [&](const TMyFile&) -> TByteSink {
    hasher = TContentHasher();
    holdsNul = false;
    return add;
  };
  const auto end = [&](const TMyFile& entry) {
    // An entry carried from another revision has an empty block and gets no own entry;
    // CheckRevision looks in own only when the holder is this revision.
    if (entry.DataRevision != revision.Number) return;  // an empty block: no bytes of its own
    THeldBytes& bytes = own[&entry];
    bytes.LinkFault = SymlinkTargetFault(static_cast<int64_t>(hasher.Size()), holdsNul);
    hasher.Finish(bytes.Digest);
  };
  // Every block, the empty ones of the entries whose bytes are in another
  // revision too: their lengths are held to the format as well.
  std::vector<TMyFile*> entries;
  for (const auto& entry : revision.Files) entries.push_back(entry.get());
  if (wholeRead) {
    for (TMyFile* entry : entries) {
      begin(*entry);
      add(entry->Content.Memory(), static_cast<size_t>(entry->Content.Size()));
      end(*entry);
    }
  } else {
    // Streams the blocks from the container file, so no file's bytes are held whole.
    revision.StreamContentsFromFile(reader_.ContainerFileName(revision.Number), entries, begin,
                                    end);
  }
  return own;
}

void TStoreVerifier::CheckUnlisted() {
  // An interrupted recording (of a batch of revisions, say) may have left
  // containers of the numbers after the newest listed one.
  const std::vector<int32_t>& listed = reader_.Revisions();
  // Worked as int64. With an empty history newest is 0, so every container on disk is passed over.
  // For listed {1, 3} and files {2, 4, 5}, only 2 is reported.
  const int64_t newest =
      listed.empty() ? 0 : int64_t{*std::max_element(listed.begin(), listed.end())};
  for (const int32_t number : reader_.ContainerFilesOnDisk()) {
    // A container above the newest listed revision is taken as an interrupted recording, not as a
    // lost one.
    if (reader_.HasRevision(number) || number > newest) continue;
    Report(reader_.ContainerFileName(number),
           "History.txt does not list this revision: the history lost it, or its recording was "
           "cut short");
  }
}

void TStoreVerifier::CheckHistory() {
  const std::string file = reader_.HistoryFileName();
  // Readers pass over lines that name no revision; a store never writes one.
  const std::vector<std::string>& unnamed = reader_.PassedOverHistoryLines();
  // With 13 such lines, 10 are quoted and then "3 more lines" is reported.
  for (size_t i = 0; i < unnamed.size() && i < kLinesShown; ++i)
    Report(file, Format("the line '%s' names no revision", QuoteName(unnamed[i]).c_str()));
  if (unnamed.size() > kLinesShown)
    Report(file, Format("%zu more lines name no revision", unnamed.size() - kLinesShown));
  // int64, so that number + 1 cannot overflow for the largest int32 revision.
  int64_t expected = 1;  // one past the largest number so far: 2^31 after the largest revision
  for (const TMyHistoryItem& item : reader_.HistoryItems()) {
    const int32_t number = item.Revision;
    // A line "07.dat" for revision 7 is reported.
    if (item.FileName != TStoreLayout::ContainerLeafName(number))
      Report(file, Format("the line '%s' should read '%d.dat'", QuoteName(item.FileName).c_str(),
                          number));
    // For the history 1, 2, 5, at 5 expected is 3, giving "skips revisions 3 to 4". For 1, 3, it
    // gives "skips revision 2". For a 2 after 5, expected is 6, giving "again, or out of order,
    // after revision 5".
    if (number > expected)
      Report(file, number == expected + 1
                       ? Format("it skips revision %lld", static_cast<long long>(expected))
                       : Format("it skips revisions %lld to %d", static_cast<long long>(expected),
                                number - 1));
    else if (number < expected)
      Report(file, Format("it lists revision %d again, or out of order, after revision %lld",
                          number, static_cast<long long>(expected - 1)));
    // Taking the maximum keeps expected from falling back after an out-of-order line.
    expected = std::max<int64_t>(expected, int64_t{number} + 1);
  }
}

void TStoreVerifier::CheckRevision(TMyContaner& revision,
                                   const std::unordered_map<const TMyFile*, THeldBytes>& own,
                                   int32_t previous, int32_t next) {
  const int32_t number = revision.Number;
  const std::string path = reader_.ContainerFileName(number);
  if (revision.PreviousNumber != previous)
    Report(path, Format("its PreviousNumber is %d where the history makes it %d",
                        revision.PreviousNumber, previous));
  // The newest revision may name the one whose recording was interrupted.
  const bool interrupted = next == 0 && int64_t{revision.NextNumber} == int64_t{number} + 1;
  if (revision.NextNumber != next && !interrupted)
    Report(path,
           Format("its NextNumber is %d where the history makes it %d", revision.NextNumber, next));

  // Created even when it stays empty, so that later revisions can tell this one was read.
  auto& held = held_[number];
  std::unordered_set<std::string> names;
  std::unordered_set<std::string> twice;
  // Entries whose bytes live in a revision that could not be read, by that revision.
  std::map<int32_t, int> unreadableHolders;
  std::vector<const TMyFile*> live;
  // The live symbolic links and the bytes that would be their targets.
  std::vector<std::pair<const TMyFile*, const THeldBytes*>> links;
  for (const auto& entry : revision.Files) {
    const std::string name = QuoteName(entry->Name());
    // Names are compared by UpperName, so names differing only in case count as twice. twice keeps
    // such names so that FindUnsafeNames does not report them again.
    if (!names.insert(entry->UpperName()).second) {
      twice.insert(entry->UpperName());
      Report(path, Format("the name '%s' occurs twice", name.c_str()));
    }
    if (!entry->Deleted) live.push_back(entry.get());
    const bool link = !entry->Deleted && (entry->Attributes & kAttrReparsePoint) != 0;
    const int32_t holder = entry->DataRevision;
    // A holder outside 1..number skips every further check of the entry.
    if (holder < 1 || holder > number) {
      Report(path,
             Format("'%s' names revision %d as the holder of its bytes", name.c_str(), holder));
      continue;
    }
    if (holder == number) {
      // own holds every entry whose holder is this revision. emplace keeps the first bytes under a
      // name listed twice.
      const THeldBytes& bytes = own.at(entry.get());
      if (!DigestsEqual(bytes.Digest, entry->Hash))
        Report(path, Format("the bytes of '%s' do not match its digest", name.c_str()));
      const THeldBytes& kept = held.emplace(entry->UpperName(), bytes).first->second;
      if (link) links.emplace_back(entry.get(), &kept);
      continue;
    }
    if (!reader_.HasRevision(holder)) {
      Report(path, Format("the bytes of '%s' are nowhere: revision %d, which should hold them, is "
                          "not in the history",
                          name.c_str(), holder));
      continue;
    }
    const auto holderFiles = held_.find(holder);
    // A holder that is listed but has no held_ entry was missing or could not be read. Such
    // entries are counted per holder and reported once each below.
    if (holderFiles == held_.end()) {
      ++unreadableHolders[holder];
      continue;
    }
    const auto stored = holderFiles->second.find(entry->UpperName());
    // Looked up by upper-case name, as held_ stores it.
    if (stored == holderFiles->second.end()) {
      Report(path, Format("the bytes of '%s' are nowhere: revision %d holds none under that name",
                          name.c_str(), holder));
    } else if (!DigestsEqual(stored->second.Digest, entry->Hash)) {
      Report(path, Format("the digest of '%s' differs from that of its bytes in revision %d",
                          name.c_str(), holder));
    } else if (link) {
      links.emplace_back(entry.get(), &stored->second);
    }
  }
  for (const auto& [holder, count] : unreadableHolders)
    Report(path, Format("the bytes of %d files are in revision %d, which could not be read", count,
                        holder));
  // Checkout's own rules: the names it would refuse (a name twice only when
  // the names above did not already say so), and the link targets it could
  // not write.
  for (const TNameProblem& problem : FindUnsafeNames(live))
    if (!problem.Duplicate || !twice.count(UpperCaseAscii(problem.Name)))
      Report(path, Format("'%s' cannot be checked out: %s", QuoteName(problem.Name).c_str(),
                          problem.Reason.c_str()));
  for (const auto& [entry, bytes] : links)
    if (!bytes->LinkFault.empty())
      Report(path, Format("'%s' cannot be checked out: %s", QuoteName(entry->Name()).c_str(),
                          bytes->LinkFault.c_str()));
}

void TStoreVerifier::CheckIndex() {
  const std::string path = reader_.Layout().IndexFileName();
  // A store without an index file has nothing to check here.
  if (!FileExists(path)) return;
  TMyContaner index;
  try {
    // Its records alone when only some revisions' bytes are checked (the
    // check before an append).
    index.LoadFromFile(path, readBytes_ == nullptr ? lpEverything : lpRecords);
  } catch (const Exception& e) {
    Report(path, e.what());
  }
}

void TStoreVerifier::CheckCommitRecord() {
  const std::string path = reader_.Layout().CommitRecordFileName();
  try {
    // The record is judged against the listed revisions. An error while loading it is reported as
    // a single problem.
    for (const std::string& problem : TCommitRecord::Load(path).Problems(reader_.Revisions()))
      Report(path, problem);
  } catch (const Exception& e) {
    Report(path, e.what());
  }
}

}  // namespace pellmor
