#include "git/uGitLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "foundation/SteadyClock.h"
#include "foundation/TextLines.h"
#include "git/CheckoutConfirmation.h"
#include "git/CommitHeader.h"
#include "git/HeaderWalk.h"
#include "git/TreeChecker.h"
#include "git/uCommitMessage.h"

namespace pellmor {

namespace {

constexpr int kFullIdLength = GIT_OID_HEXSZ;

// Why a repository did not open. libgit2 refuses a repository that another
// user owns unless Git's safe.directory setting allows it; some versions
// report that refusal only as the failed look-up of that setting.
std::string OpenErrorText(int result) {
  const git_error* error = git_error_last();
  const bool owner_refused =
      result == GIT_EOWNER ||
      (error != nullptr && error->klass == GIT_ERROR_CONFIG && error->message != nullptr &&
       std::strstr(error->message, "safe.directory") != nullptr);
  if (owner_refused)
    return "The repository belongs to another user; Git's safe.directory setting can allow it";
  return GitErrorText(result);
}

// Why a shallow clone is not walked: the commits before its cut are not in
// the repository.
std::string ShallowCloneText(git_repository* repository) {
  const std::string file = std::string(git_repository_path(repository)) + "shallow";
  const std::vector<std::string> cuts =
      FileExists(file) ? ReadTextFile(file) : std::vector<std::string>();
  std::string where;
  if (!cuts.empty())
    where = Format(" at commit %s%s", cuts[0].substr(0, kShortIdLength).c_str(),
                   cuts.size() > 1 ? Format(" (and %zu more)", cuts.size() - 1).c_str() : "");
  return Format(
      "It is a shallow clone: its history is cut short%s, and the commits before are not in "
      "the repository. Fetch the whole history (git fetch --unshallow) and run again.",
      where.c_str());
}

// The commits that the repository's tags name, a tag of a tag followed to
// its end; a tag of a tree or a blob names none. Objects are not parsed on
// the way, so that a tag of a commit libgit2 refuses to parse counts too.
// Raises "Tag '<name>' names object <id>, which the Git repository does not
// hold.", "Tag '<name>' cannot be read. <libgit2 text>" and "The tags cannot
// be read. <libgit2 text>".
// A tag and the commit it names.
struct TTaggedCommit {
  std::string Name;
  git_oid Commit;
};

std::vector<TTaggedCommit> TagCommits(git_repository* repository) {
  const auto fail = [](const std::string& name, int result) {
    return Exception(
        Format("Tag '%s' cannot be read. %s", name.c_str(), GitErrorText(result).c_str()));
  };
  const auto failAll = [](int result) {
    return Exception("The tags cannot be read. " + GitErrorText(result));
  };
  git_odb* rawOdb = nullptr;
  int result = git_repository_odb(&rawOdb, repository);
  const std::unique_ptr<git_odb, decltype(&git_odb_free)> odb(rawOdb, git_odb_free);
  if (result != 0) throw failAll(result);
  git_reference_iterator* rawIterator = nullptr;
  result = git_reference_iterator_glob_new(&rawIterator, repository, "refs/tags/*");
  const std::unique_ptr<git_reference_iterator, decltype(&git_reference_iterator_free)> iterator(
      rawIterator, git_reference_iterator_free);
  if (result != 0) throw failAll(result);
  using TReference = std::unique_ptr<git_reference, decltype(&git_reference_free)>;
  std::vector<TTaggedCommit> commits;
  git_reference* rawReference = nullptr;
  while ((result = git_reference_next(&rawReference, iterator.get())) == 0) {
    const TReference reference(rawReference, git_reference_free);
    const std::string name = git_reference_shorthand(reference.get());
    git_reference* rawResolved = nullptr;
    // A symbolic tag that leads nowhere hides nothing, as in libgit2's walk.
    if (git_reference_resolve(&rawResolved, reference.get()) != 0) continue;
    const TReference resolved(rawResolved, git_reference_free);
    git_oid id = *git_reference_target(resolved.get());
    constexpr int kTagChain = 64;
    for (int depth = 0; depth < kTagChain; ++depth) {
      size_t size = 0;
      git_object_t type = GIT_OBJECT_INVALID;
      result = git_odb_read_header(&size, &type, odb.get(), &id);
      if (result == GIT_ENOTFOUND)
        throw Exception(Format("Tag '%s' names object %s, which the Git repository does not hold.",
                               name.c_str(), OidToText(id, kFullIdLength).c_str()),
                        ekNotFound);
      if (result != 0) throw fail(name, result);
      if (type == GIT_OBJECT_COMMIT) commits.push_back({name, id});
      if (type != GIT_OBJECT_TAG) break;
      git_tag* rawTag = nullptr;
      result = git_tag_lookup(&rawTag, repository, &id);
      const std::unique_ptr<git_tag, decltype(&git_tag_free)> tag(rawTag, git_tag_free);
      if (result != 0) throw fail(name, result);
      id = *git_tag_target_id(tag.get());
    }
  }
  if (result != GIT_ITEROVER) throw failAll(result);
  git_error_clear();
  return commits;
}

// Whether a path names an attribute file, which changes how files are written.
bool IsAttributesPath(const std::string& path) {
  constexpr std::string_view kName = ".gitattributes";
  return path.size() >= kName.size() &&
         path.compare(path.size() - kName.size(), kName.size(), kName) == 0 &&
         (path.size() == kName.size() || path[path.size() - kName.size() - 1] == '/');
}

// The order of entries in a Git tree: by name, bytewise, where a folder's
// name counts as followed by '/' (so "a.c" comes before the folder "a").
int GitEntryOrder(const git_tree_entry* a, const git_tree_entry* b) {
  const std::string_view nameA = git_tree_entry_name(a), nameB = git_tree_entry_name(b);
  const size_t common = std::min(nameA.size(), nameB.size());
  if (const int order = nameA.compare(0, common, nameB.substr(0, common)); order != 0) return order;
  const auto next = [common](std::string_view name, const git_tree_entry* entry) -> int {
    if (name.size() > common) return static_cast<unsigned char>(name[common]);
    return git_tree_entry_type(entry) == GIT_OBJECT_TREE ? '/' : 0;
  };
  return next(nameA, a) - next(nameB, b);
}

// Whether the tree's entries are in Git's order, as Git writes every tree.
bool InGitOrder(const git_tree* tree) {
  const size_t count = git_tree_entrycount(tree);
  for (size_t i = 1; i < count; ++i)
    if (GitEntryOrder(git_tree_entry_byindex(tree, i - 1), git_tree_entry_byindex(tree, i)) >= 0)
      return false;
  return true;
}

// The paths whose entries differ between two trees, each once, as libgit2's
// diff finds them: it sorts every tree it reads.
template <typename Fail>
std::vector<std::string> DiffedPaths(git_repository* repository, git_tree* from, git_tree* to,
                                     const Fail& fail) {
  git_diff* raw_diff = nullptr;
  const int result = git_diff_tree_to_tree(&raw_diff, repository, from, to, nullptr);
  const std::unique_ptr<git_diff, decltype(&git_diff_free)> diff(raw_diff, git_diff_free);
  if (result != 0) throw fail(result);
  std::vector<std::string> paths;
  const size_t count = git_diff_num_deltas(diff.get());
  for (size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    paths.emplace_back(delta->old_file.path);
    if (std::strcmp(delta->old_file.path, delta->new_file.path) != 0)
      paths.emplace_back(delta->new_file.path);
  }
  return paths;
}

// The paths of the files whose entries differ between two trees (added,
// deleted, of other bytes or another mode), each once, in Git's order: what
// a diff of the two trees lists. Folders of the same id on both sides are
// passed over unread, so the cost follows the change, not the tree. Depth
// first without recursion, so that no depth of nesting exhausts the stack.
// A tree out of Git's order (which only a hand-made history holds) would
// mislead the walk side by side: then libgit2's diff, which sorts, decides.
template <typename Fail>
std::vector<std::string> ChangedPaths(git_repository* repository, git_tree* from, git_tree* to,
                                      const Fail& fail) {
  if (!InGitOrder(from) || !InGitOrder(to)) return DiffedPaths(repository, from, to, fail);
  const auto own = [&](git_tree* tree) {
    git_tree* copy = nullptr;
    const int result = git_tree_dup(&copy, tree);
    TGitTree owned(copy);
    if (result != 0) throw fail(result);
    return owned;
  };
  const auto lookup = [&](const git_tree_entry* entry) {
    git_tree* tree = nullptr;
    const int result = git_tree_lookup(&tree, repository, git_tree_entry_id(entry));
    TGitTree owned(tree);
    if (result != 0) throw fail(result);
    return owned;
  };
  struct TFrame {
    TGitTree From, To;   // either may be missing: a folder only one side has
    std::string Prefix;  // the folder's path and '/', "" at the top
    size_t NextFrom = 0, NextTo = 0;
  };
  std::vector<std::string> paths;
  std::vector<TFrame> stack;
  stack.push_back({own(from), own(to), std::string()});
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    const auto at = [](const TGitTree& tree, size_t i) -> const git_tree_entry* {
      return tree && i < git_tree_entrycount(tree.get()) ? git_tree_entry_byindex(tree.get(), i)
                                                         : nullptr;
    };
    const git_tree_entry* old = at(frame.From, frame.NextFrom);
    const git_tree_entry* now = at(frame.To, frame.NextTo);
    if (old == nullptr && now == nullptr) {
      stack.pop_back();
      continue;
    }
    const int order = old == nullptr ? 1 : now == nullptr ? -1 : GitEntryOrder(old, now);
    if (order <= 0) ++frame.NextFrom;
    if (order >= 0) ++frame.NextTo;
    if (order == 0 && git_oid_equal(git_tree_entry_id(old), git_tree_entry_id(now)) &&
        git_tree_entry_filemode(old) == git_tree_entry_filemode(now))
      continue;
    const auto isTree = [](const git_tree_entry* entry) {
      return entry != nullptr && git_tree_entry_type(entry) == GIT_OBJECT_TREE;
    };
    std::string path = frame.Prefix + git_tree_entry_name(order <= 0 ? old : now);
    TGitTree oldTree = order <= 0 && isTree(old) ? lookup(old) : nullptr;
    TGitTree newTree = order >= 0 && isTree(now) ? lookup(now) : nullptr;
    if ((oldTree && !InGitOrder(oldTree.get())) || (newTree && !InGitOrder(newTree.get())))
      return DiffedPaths(repository, from, to, fail);
    if (oldTree || newTree)
      stack.push_back({std::move(oldTree), std::move(newTree), std::move(path) + '/'});
    else
      paths.push_back(std::move(path));
  }
  return paths;
}

// What a full checkout of tree over index is to write or remove: every file
// of the tree and every path of the index, each once.
template <typename Fail>
std::vector<std::string> EveryPath(const git_tree* tree, git_index* index, const Fail& fail) {
  std::vector<std::string> paths;
  const auto visit = [](const char* root, const git_tree_entry* entry, void* payload) -> int {
    if (git_tree_entry_type(entry) != GIT_OBJECT_TREE)
      static_cast<std::vector<std::string>*>(payload)->push_back(std::string(root) +
                                                                 git_tree_entry_name(entry));
    return 0;
  };
  const int result = git_tree_walk(tree, GIT_TREEWALK_PRE, visit, &paths);
  if (result != 0) throw fail(result);
  const size_t count = git_index_entrycount(index);
  for (size_t i = 0; i < count; ++i) paths.emplace_back(git_index_get_byindex(index, i)->path);
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

// Removes the working files at paths (relative to the working folder) that
// the checkout is to write again as files, so that it writes a new file in
// their place instead of truncating the old one where it is: a reader of the
// old file (a "git status" beside the run hashes files through a memory map)
// must never see it shrink under it, which ends that reader with SIGBUS and
// leaves Git's index lock behind for good. Git's own checkout replaces files
// the same way. Those are the tree's files that the baseline index does not
// hold, or holds as a file of the same kind (executable or not) with other
// content. Links, folders, a change of kind and paths that the tree does not
// hold are left to the checkout, which handles a missing file of those
// differently.
void RemoveBeforeRewriting(git_repository* repository, git_index* baseline, const git_tree* tree,
                           const std::vector<std::string>& paths) {
  const std::string folder = git_repository_workdir(repository);
  const auto isFileMode = [](uint32_t mode) {
    return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE;
  };
  for (const std::string& path : paths) {
    const git_index_entry* staged = git_index_get_bypath(baseline, path.c_str(), 0);
    if (staged != nullptr && !isFileMode(staged->mode)) continue;
    git_tree_entry* raw_entry = nullptr;
    if (git_tree_entry_bypath(&raw_entry, tree, path.c_str()) != 0) continue;
    const std::unique_ptr<git_tree_entry, decltype(&git_tree_entry_free)> entry(
        raw_entry, git_tree_entry_free);
    const uint32_t mode = git_tree_entry_filemode(entry.get());
    if (!isFileMode(mode)) continue;
    if (staged != nullptr &&
        (staged->mode != mode || git_oid_equal(git_tree_entry_id(entry.get()), &staged->id)))
      continue;
    TEntryInfo info;
    if (ReadEntryInfo(folder + path, info) && info.Type == EntryType::File)
      RemoveFile(folder + path);
  }
}

// attempt() (which writes the index), with the error state cleared before
// each try, done again while another Git process holds the index lock, until
// lockWait has passed. Raises the lock's error
// once the wait is over; returns other results.
std::string IndexLockedText(git_repository* repository, std::chrono::milliseconds lockWait) {
  return Format(
      "The Git index is locked: another Git process holds '%s' (waited %g s). When no Git "
      "process runs in the repository any more, delete that file.",
      IndexLockFileName(repository).c_str(), std::chrono::duration<double>(lockWait).count());
}

int WaitingForIndexLock(git_repository* repository, std::chrono::milliseconds lockWait,
                        const std::string& shortId, const std::function<int()>& attempt) {
  const auto deadline = TSteadyClock::now() + lockWait;
  for (;;) {
    git_error_clear();
    errno = 0;
    const int result = attempt();
    // libgit2 gives no reason when it cannot write the index file (its
    // buffered writes fail silently), as on a full disk: the system's does.
    const git_error* error = git_error_last();
    if (result < 0 && errno != 0 &&
        (error == nullptr || error->message == nullptr || *error->message == '\0'))
      git_error_set_str(GIT_ERROR_OS,
                        Format("Git's index or a file of the working folder could not be "
                               "written: %s",
                               std::strerror(errno))
                            .c_str());
    if (result != GIT_ELOCKED) return result;
    if (TSteadyClock::now() >= deadline)
      throw Exception(Format("Cannot check out commit %s. %s", shortId.c_str(),
                             IndexLockedText(repository, lockWait).c_str()));
    SleepFor(std::chrono::milliseconds(50));
  }
}

// git_checkout_tree of the paths (after RemoveBeforeRewriting against
// written, the index of what the folder holds), done again while another
// Git process holds the index lock. The index is written, under its lock,
// once the files are: a checkout that found it locked only has to be
// repeated.
int CheckoutTreeWaiting(git_repository* repository, const git_tree* tree,
                        const git_checkout_options& options, git_index* written,
                        const std::vector<std::string>& paths, std::chrono::milliseconds lockWait,
                        const std::string& shortId) {
  return WaitingForIndexLock(repository, lockWait, shortId, [&] {
    // Again before each try: a try that found the index locked has written
    // the files without recording them there.
    RemoveBeforeRewriting(repository, written, tree, paths);
    return git_checkout_tree(repository, reinterpret_cast<const git_object*>(tree), &options);
  });
}

// What every checkout of a commit starts from: its short id, its tree,
// checkout options of version 1 and the repository's index (its reference
// held until this is destroyed).
struct TCheckoutStart {
  std::string ShortId;
  TGitTree Tree;
  std::unique_ptr<git_index, decltype(&git_index_free)> Index{nullptr, git_index_free};
  git_checkout_options Options{};

  TCheckoutStart(git_repository* repository, const TGitCommitInfo& commit)
      : ShortId(commit.ShortId) {
    git_error_clear();
    int result = git_checkout_init_options(&Options, GIT_CHECKOUT_OPTIONS_VERSION);
    if (result != 0) throw Fail(result);
    git_tree* raw_tree = nullptr;
    result = git_tree_lookup(&raw_tree, repository, &commit.Tree);
    Tree.reset(raw_tree);
    if (result != 0) throw Fail(result);
    git_index* raw_index = nullptr;
    result = git_repository_index(&raw_index, repository);
    Index.reset(raw_index);
    if (result != 0) throw Fail(result);
  }

  // "Cannot check out commit <short id>. <libgit2 text>".
  Exception Fail(int result) const {
    return Exception(
        Format("Cannot check out commit %s. %s", ShortId.c_str(), GitErrorText(result).c_str()));
  }
};

}  // namespace

void LoadGitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    git_libgit2_init();
    // A run looks the same trees up again and again (each commit's checkout,
    // its confirmation, the next commit's comparison): libgit2 keeps only
    // trees of up to 4 KiB by default, so a folder of a few hundred entries
    // was read from the pack and hashed anew each time. Trees of any usual
    // size are kept, within a cache of bounded size. The cache counts an
    // object's stored bytes, and a parsed tree takes about twice as many, so
    // 16 MiB counted hold about 32 MiB: many commits' trees of a large tree,
    // and a run's memory that stops growing early (64 MiB counted held
    // 133 MB by the end of libarchive's history).
    git_libgit2_opts(GIT_OPT_SET_CACHE_OBJECT_LIMIT, GIT_OBJECT_TREE, size_t{1} << 20);
    git_libgit2_opts(GIT_OPT_SET_CACHE_MAX_SIZE, ssize_t{16} << 20);
    // libgit2 maps a pack file in windows of up to 1 GiB, 8 GiB in all, and
    // keeps them: every page of the pack a run read stayed in the process,
    // so its memory grew with the history read, up to the size of the pack
    // (200 MB of curl's). Smaller windows, fewer of them mapped at a time,
    // bound what a run holds of its packs.
    git_libgit2_opts(GIT_OPT_SET_MWINDOW_SIZE, size_t{16} << 20);
    git_libgit2_opts(GIT_OPT_SET_MWINDOW_MAPPED_LIMIT, size_t{64} << 20);
  });
}

std::string GitErrorText(int result) {
  const git_error* error = git_error_last();
  if (error != nullptr && error->message != nullptr && *error->message != '\0')
    return error->message;
  return Format("libgit2 error %d", result);
}

TCommitWalk::TCommitWalk(TGitRepository repository, std::vector<git_oid> commits,
                         size_t hiddenByTags, std::string newestHidingTag)
    : repository_(std::move(repository)),
      commits_(std::move(commits)),
      hiddenByTags_(hiddenByTags),
      newestHidingTag_(std::move(newestHidingTag)) {}

bool TCommitWalk::Next(git_oid& id) {
  if (next_ == commits_.size()) return false;
  id = commits_[next_++];
  return true;
}

std::unique_ptr<TCommitWalk> OpenCommitWalk(const std::string& path, const TWalkStart& start) {
  LoadGitLibrary();
  // A stale message from an earlier call must not be reported for this one.
  git_error_clear();
  git_repository* raw_repository = nullptr;
  int result = git_repository_open_ext(&raw_repository, path.c_str(), 0, nullptr);
  TGitRepository repository(raw_repository);
  if (result != 0)
    throw Exception(Format("Cannot open Git repository \"%s\". %s", path.c_str(),
                           OpenErrorText(result).c_str()));
  const auto fail = [&](const std::string& what, TErrorKind kind = ekGeneral) {
    return Exception(
        Format("Cannot walk the commits of Git repository \"%s\". %s", path.c_str(), what.c_str()),
        kind);
  };
  if (git_repository_is_shallow(repository.get()) == 1)
    throw fail(ShallowCloneText(repository.get()));
  git_oid head;
  if (start.Ref.empty()) {
    const int unborn = git_repository_head_unborn(repository.get());
    if (unborn == 1)
      return std::make_unique<TCommitWalk>(std::move(repository), std::vector<git_oid>());
    result = unborn < 0 ? unborn : git_reference_name_to_id(&head, repository.get(), "HEAD");
    if (result != 0) throw fail("Its HEAD cannot be read. " + GitErrorText(result));
  } else {
    git_object* raw_named = nullptr;
    result = git_revparse_single(&raw_named, repository.get(), start.Ref.c_str());
    const std::unique_ptr<git_object, decltype(&git_object_free)> named(raw_named, git_object_free);
    git_object* raw_commit = nullptr;
    if (result == 0) result = git_object_peel(&raw_commit, named.get(), GIT_OBJECT_COMMIT);
    const std::unique_ptr<git_object, decltype(&git_object_free)> commit(raw_commit,
                                                                         git_object_free);
    if (result != 0)
      throw fail(Format("'%s' names no commit of it (a branch, tag, remote-tracking branch or "
                        "commit id). %s",
                        start.Ref.c_str(), GitErrorText(result).c_str()),
                 ekNotFound);
    head = *git_object_id(commit.get());
  }
  try {
    std::vector<TTaggedCommit> tags;
    if (!start.Tagged) tags = TagCommits(repository.get());
    std::vector<git_oid> hidden;
    for (const TTaggedCommit& tag : tags) hidden.push_back(tag.Commit);
    THeaderWalk walk = WalkCommitHeaders(repository.get(), head, hidden);
    // The tag of the newest commit among those the start reaches.
    std::string newest;
    int64_t newestTime = INT64_MIN;
    for (size_t i = 0; i < tags.size(); ++i) {
      if (!walk.HiddenReached[i]) continue;
      const int64_t time = ReadCommitHeader(repository.get(), tags[i].Commit).CommitTime;
      if (time > newestTime || (time == newestTime && tags[i].Name > newest)) {
        newestTime = time;
        newest = tags[i].Name;
      }
    }
    return std::make_unique<TCommitWalk>(std::move(repository), std::move(walk.Commits),
                                         walk.Hidden, newest);
  } catch (const Exception& e) {
    throw fail(e.what(), e.Kind());
  }
}

TGitCommitInfo ReadCommit(git_repository* repository, const git_oid& id) {
  git_error_clear();
  git_object* object = nullptr;
  const int result =
      git_object_lookup_prefix(&object, repository, &id, kFullIdLength, GIT_OBJECT_COMMIT);
  const TGitCommit commit(reinterpret_cast<git_commit*>(object));
  TGitCommitInfo info;
  info.Id = id;
  info.ShortId = OidToText(id, kShortIdLength);
  if (result == 0) {
    info.Tree = *git_commit_tree_id(commit.get());
    const char* message = git_commit_message(commit.get());
    info.Message = DecodeCommitMessage(message != nullptr ? message : "",
                                       git_commit_message_encoding(commit.get()));
    info.CommitTime = git_commit_time(commit.get());
    info.CommitTimeOffset = git_commit_time_offset(commit.get());
    if (const git_signature* author = git_commit_author(commit.get())) {
      info.AuthorName = author->name != nullptr ? author->name : "";
      info.AuthorEmail = author->email != nullptr ? author->email : "";
    }
  } else {
    // libgit2 refuses the whole commit for a line it cannot parse; the
    // header says what can be read, or why the commit cannot be read at all.
    const TCommitHeader header = ReadCommitHeader(repository, id);
    info.Parsed = false;
    info.Tree = header.Tree;
    info.Message = DecodeCommitMessage(header.Message,
                                       header.Encoding.empty() ? nullptr : header.Encoding.c_str());
    info.CommitTime = header.CommitTime;
    info.CommitTimeOffset = header.CommitTimeOffset;
    info.AuthorName = header.AuthorName;
    info.AuthorEmail = header.AuthorEmail;
  }
  info.DateTime = GitTimeToDateTime(info.CommitTime, info.CommitTimeOffset);
  return info;
}

TGitTree LookupTree(git_repository* repository, const TGitCommitInfo& commit) {
  git_error_clear();
  git_tree* raw = nullptr;
  const int result = git_tree_lookup(&raw, repository, &commit.Tree);
  TGitTree tree(raw);
  if (result != 0)
    throw Exception(Format("Cannot read the tree of commit %s. %s", commit.ShortId.c_str(),
                           GitErrorText(result).c_str()));
  return tree;
}

std::string OidToText(const git_oid& id, int n) {
  char text[GIT_OID_HEXSZ];
  git_oid_fmt(text, &id);
  return std::string(text, static_cast<size_t>(std::clamp(n, 0, kFullIdLength)));
}

double GitTimeToDateTime(int64_t seconds, int offsetMinutes) {
  constexpr double kMinutesPerDay = 1440;
  double value = static_cast<double>(seconds) / kSecondsPerDay + kUnixEpochAsDateTime;
  if (offsetMinutes != 0) value = (value * kMinutesPerDay + offsetMinutes) / kMinutesPerDay;
  return value;
}

std::string IndexLockFileName(git_repository* repository) {
  return std::string(git_repository_path(repository)) + "index.lock";
}

TCheckoutPaths CheckoutCommit(git_repository* repository, TTreeChecker& trees,
                              const TGitCommitInfo& commit, const TGitCommitInfo* previous,
                              std::chrono::milliseconds lockWait, IndexWrite indexWrite) {
  trees.Check(commit);
  TCheckoutStart start(repository, commit);
  const std::string& shortId = start.ShortId;
  const auto fail = [&start](int result) { return start.Fail(result); };
  const TGitTree& tree = start.Tree;
  const auto& index = start.Index;
  git_checkout_options& options = start.Options;
  const unsigned int keepIndex =
      indexWrite == IndexWrite::kWrite ? 0 : GIT_CHECKOUT_DONT_WRITE_INDEX;
  // After a checkout of this repository object the index in memory is the
  // baseline: the file may hold what another Git process wrote since.
  const unsigned int keepBaseline = previous != nullptr ? GIT_CHECKOUT_NO_REFRESH : 0;
  options.checkout_strategy = GIT_CHECKOUT_FORCE | keepIndex | keepBaseline;
  options.progress_cb = [](const char*, size_t, size_t, void*) { CrashPoint("file checked out"); };
  // What is checked out now is what the index records (the previous checkout
  // updated it), not HEAD: with that baseline only the files that differ
  // from the index are written, where HEAD would make every file that HEAD
  // holds in another version look changed and get rewritten.
  options.baseline_index = index.get();
  int result = 0;
  // The index file as another Git process left it, in memory again.
  const auto leaveFile = [&] {
    if (indexWrite != IndexWrite::kLeaveFile) return;
    const int read = git_index_read(index.get(), 1);
    if (read != 0) throw fail(read);
  };
  // The paths the checkout is to write or remove, confirmed afterwards.
  TCheckoutPaths checkout;
  std::vector<std::string>& paths = checkout.Paths;
  std::vector<char*> pathList;
  TGitTree previousTree;
  if (previous != nullptr) {
    git_tree* raw_previous = nullptr;
    result = git_tree_lookup(&raw_previous, repository, &previous->Tree);
    previousTree.reset(raw_previous);
    if (result != 0) throw fail(result);
    paths = ChangedPaths(repository, previousTree.get(), tree.get(), fail);
    if (paths.empty()) {
      // Nothing to write but the index, which earlier checkouts may have
      // kept in memory.
      if (indexWrite == IndexWrite::kWrite) {
        result = WaitingForIndexLock(repository, lockWait, shortId,
                                     [&] { return git_index_write(index.get()); });
        if (result != 0) throw fail(result);
      }
      leaveFile();
      return checkout;
    }
    // Only the paths that differ from the previous commit, as plain names:
    // the rest of the folder already holds this tree, so checking it would
    // only cost a stat of every file. libgit2 reads a backslash in such a
    // name as an escape and would pass the path over: then all are checked.
    if (std::none_of(paths.begin(), paths.end(), [](const std::string& path) {
          return path.find('\\') != std::string::npos;
        })) {
      for (std::string& path : paths) pathList.push_back(path.data());
      options.paths.strings = pathList.data();
      options.paths.count = pathList.size();
      options.checkout_strategy |= GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
      // The previous commit's tree is what the index records there (the
      // previous checkout wrote it in): as the baseline, its folders off the
      // paths are passed over, where the index's every entry would be
      // stepped through, at every commit.
      options.baseline_index = nullptr;
      options.baseline = previousTree.get();
    }
  } else {
    paths = EveryPath(tree.get(), index.get(), fail);
  }
  const std::string folder = git_repository_workdir(repository);
  RefuseLinksInTheWay(folder, tree.get(), paths, shortId);
  result =
      CheckoutTreeWaiting(repository, tree.get(), options, index.get(), paths, lockWait, shortId);
  if (result != 0) throw fail(result);
  // A checkout writes each file as the attribute files (.gitattributes) it
  // finds in the folder and the index ask, which may still be those of the
  // commit before (or, on the first, of the folder as the user left it),
  // and passes over a file whose blob it already holds, whatever attributes
  // wrote it. When the commit's attribute files differ from those, every
  // file is written once more under the commit's own, now in place: with an
  // empty index as its baseline, the checkout takes none of them as written.
  checkout.Whole = previous == nullptr || std::any_of(paths.begin(), paths.end(), IsAttributesPath);
  if (checkout.Whole) {
    git_index* raw_empty = nullptr;
    result = git_index_new(&raw_empty);
    const std::unique_ptr<git_index, decltype(&git_index_free)> empty(raw_empty, git_index_free);
    if (result != 0) throw fail(result);
    options.baseline_index = empty.get();
    options.baseline = nullptr;
    options.paths = {};
    options.checkout_strategy = GIT_CHECKOUT_FORCE | keepIndex | GIT_CHECKOUT_NO_REFRESH;
    result =
        CheckoutTreeWaiting(repository, tree.get(), options, empty.get(), paths, lockWait, shortId);
    if (result != 0) throw fail(result);
  }
  ConfirmCheckout(folder, tree.get(), paths, shortId);
  leaveFile();
  return checkout;
}

void RewritePaths(git_repository* repository, const TGitCommitInfo& commit,
                  const std::vector<std::string>& paths, std::chrono::milliseconds lockWait) {
  TCheckoutStart start(repository, commit);
  const std::string& shortId = start.ShortId;
  const TGitTree& tree = start.Tree;
  git_checkout_options& options = start.Options;
  // The index in memory holds the commit already: what is at paths now is
  // removed, and a forced checkout writes each again as missing (it would
  // pass over a link where the index holds a file of the same bytes).
  options.baseline_index = start.Index.get();
  options.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DONT_WRITE_INDEX |
                              GIT_CHECKOUT_NO_REFRESH | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
  std::vector<std::string> names = paths;
  std::vector<char*> pathList;
  for (std::string& name : names) pathList.push_back(name.data());
  options.paths.strings = pathList.data();
  options.paths.count = pathList.size();
  const std::string folder = git_repository_workdir(repository);
  RefuseLinksInTheWay(folder, tree.get(), paths, shortId);
  TEntryInfo info;
  for (const std::string& path : paths)
    if (ReadEntryInfo(folder + path, info) &&
        (info.Type == EntryType::File || info.Type == EntryType::Link))
      RemoveFile(folder + path);
  const int result = CheckoutTreeWaiting(repository, tree.get(), options, start.Index.get(), paths,
                                         lockWait, shortId);
  if (result != 0) throw start.Fail(result);
  ConfirmCheckout(folder, tree.get(), paths, shortId);
}

void WaitForIndexUnlocked(git_repository* repository, std::chrono::milliseconds lockWait) {
  const auto deadline = TSteadyClock::now() + lockWait;
  const std::string lock = IndexLockFileName(repository);
  TEntryInfo info;
  while (ReadEntryInfo(lock, info)) {
    if (TSteadyClock::now() >= deadline) throw Exception(IndexLockedText(repository, lockWait));
    SleepFor(std::chrono::milliseconds(50));
  }
}

}  // namespace pellmor
