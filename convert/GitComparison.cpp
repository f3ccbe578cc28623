#include "convert/GitComparison.h"

#include <git2/sys/repository.h>

#include <algorithm>
#include <exception>

#include "foundation/AsciiText.h"
#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "foundation/uMyFileTypes.h"
#include "store/StoreLayout.h"
#include "store/uMyFS.h"

namespace pellmor {

namespace {

std::string OidKey(const git_oid& id) { return OidToText(id, 40); }

// Ascending revision numbers as "revision 3", "revisions 1 to 4 and 7",
// "revisions 1, 3 and 5 to 9".
std::string RevisionsText(const std::vector<int32_t>& numbers) {
  std::vector<std::string> runs;
  for (size_t i = 0; i < numbers.size();) {
    size_t last = i;
    while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
    runs.push_back(last == i ? std::to_string(numbers[i])
                             : Format("%d to %d", numbers[i], numbers[last]));
    i = last + 1;
  }
  std::string text = numbers.size() == 1 ? "revision " : "revisions ";
  for (size_t i = 0; i < runs.size(); ++i)
    text += (i == 0 ? "" : i + 1 == runs.size() ? " and " : ", ") + runs[i];
  return text;
}

// A path of the tree ('/' between folders) as the store names it.
std::string StoreName(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace

TGitComparison::TGitComparison(const std::string& folder, TProblemSink sink, TProblemSink notes)
    : sink_(std::move(sink)), notes_(std::move(notes)), walk_(OpenCommitWalk(folder)) {
  leftOut_.AddTopPattern(kStoreFolderName);
  leftOut_.AddPattern(".git");
  const std::string ignoreFile = TStoreLayout(folder).IgnoreFileName();
  if (FileExists(ignoreFile)) ignored_.LoadFromFile(ignoreFile);
  record_ = TCommitRecord::Load(TStoreLayout(folder).CommitRecordFileName());
  authors_ = TAuthorMap::OfStore(folder);
  files_ = TFileMap::OfStore(folder);
  OpenAttributesRepository();
  commits_ = ReadWalkedCommits(*walk_, authors_);
  for (size_t i = 0; i < commits_.size(); ++i) positions_.emplace(OidKey(commits_[i].Id), i);
  stillToConvert_.assign(commits_.size(), false);
  // A line of a commit that recorded nothing, and that HEAD no longer
  // reaches, must still name a commit (the others are held against their
  // revisions, or compared as commits of the walk).
  const std::vector<TCommitRecordLine>& lines = record_.Lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].Revision != 0 || positions_.count(lines[i].Commit) != 0) continue;
    git_oid id;
    git_oid_fromstr(&id, lines[i].Commit.c_str());  // a record holds well-formed ids only
    try {
      ReadCommit(walk_->Repository(), id);
    } catch (const Exception& e) {
      sink_(TStoreLayout(folder).CommitRecordFileName(), UnreadableCommitText(i + 1, lines[i], e));
    }
  }
  TStanding empty;
  empty.File = TStoreLayout(folder).HistoryFileName();
  standing_ = std::move(empty);
}

TGitComparison::~TGitComparison() = default;

void TGitComparison::OpenAttributesRepository() {
  const std::string gitFolder = git_repository_path(walk_->Repository());
  const auto fail = [&](int result) {
    return Exception(Format("Cannot open Git repository \"%s\". %s", gitFolder.c_str(),
                            GitErrorText(result).c_str()));
  };
  git_repository* raw = nullptr;
  int result = git_repository_open_bare(&raw, gitFolder.c_str());
  attributesRepository_.reset(raw);
  if (result != 0) throw fail(result);
  git_index* rawIndex = nullptr;
  result = git_index_new(&rawIndex);
  const std::unique_ptr<git_index, decltype(&git_index_free)> empty(rawIndex, git_index_free);
  if (result != 0) throw fail(result);
  result = git_repository_set_index(attributesRepository_.get(), empty.get());
  if (result != 0) throw fail(result);
}

void TGitComparison::IndexTree(const TWalkedCommit* commit) {
  if (commit == nullptr ? !indexedTree_
                        : indexedTree_ && git_oid_equal(&*indexedTree_, &commit->Tree))
    return;
  const auto fail = [&](int result) {
    return Exception(Format("Cannot read the attributes of commit %s. %s",
                            commit != nullptr ? commit->ShortId.c_str() : "",
                            GitErrorText(result).c_str()));
  };
  git_index* rawIndex = nullptr;
  int result = git_repository_index(&rawIndex, attributesRepository_.get());
  const std::unique_ptr<git_index, decltype(&git_index_free)> index(rawIndex, git_index_free);
  if (result != 0) throw fail(result);
  indexedTree_.reset();
  if (commit == nullptr) {
    result = git_index_clear(index.get());
    if (result != 0) throw fail(result);
    return;
  }
  git_tree* rawTree = nullptr;
  result = git_tree_lookup(&rawTree, attributesRepository_.get(), &commit->Tree);
  const TGitTree tree(rawTree);
  if (result == 0) result = git_index_read_tree(index.get(), tree.get());
  if (result != 0) throw fail(result);
  indexedTree_ = commit->Tree;
}

void TGitComparison::CompareRecorded(TMyContaner& revision, const std::string& file,
                                     const TCommitRecordLine& line) {
  const auto walked = positions_.find(line.Commit);
  std::optional<TWalkedCommit> unreachable;  // a commit HEAD no longer reaches
  if (walked == positions_.end()) {
    git_oid id;
    git_oid_fromstr(&id, line.Commit.c_str());  // a record holds well-formed ids only
    try {
      unreachable = WalkedCommitOf(walk_->Repository(), id, authors_);
    } catch (const Exception& e) {
      sink_(file, e.Kind() == ekNotFound
                      ? Format("revision %d was recorded from commit %s, which the Git "
                               "repository does not hold",
                               revision.Number, line.Commit.c_str())
                      : Format("revision %d was recorded from commit %s: %s", revision.Number,
                               line.Commit.c_str(), e.what()));
      // Which commits recorded nothing after it cannot be told.
      standing_.reset();
      return;
    }
  }
  const TWalkedCommit& commit = unreachable ? *unreachable : commits_[walked->second];
  if (!commit.Recorded.Matches(revision))
    sink_(file, Format("no commit of the Git repository matches revision %d (message, author, "
                       "e-mail and date): those of commit %s, which the commit record names, "
                       "differ",
                       revision.Number, line.Commit.c_str()));
  if (!unreachable) {
    CompareUnchanged(walked->second, false);
    nextCommit_ = walked->second + 1;
  }
  Stand(revision, file);
  CompareCommit(commit, *standing_, "");
}

std::vector<TGitComparison::TTreeFile> TGitComparison::TreeFiles(const TWalkedCommit& commit,
                                                                 std::string& attributesKey) {
  git_tree* raw = nullptr;
  const int result = git_tree_lookup(&raw, walk_->Repository(), &commit.Tree);
  const TGitTree tree(raw);
  if (result != 0)
    throw Exception(Format("Cannot read the tree of commit %s. %s", commit.ShortId.c_str(),
                           GitErrorText(result).c_str()));

  struct TWalk {
    const TFileIgnoreList* leftOut;
    const TFileMap* map;  // or none
    std::vector<TTreeFile> files;
    std::string attributesKey;
    std::exception_ptr failure;
  } walk{&leftOut_, files_.Empty() ? nullptr : &files_, {}, {}, {}};
  const auto visit = [](const char* root, const git_tree_entry* entry, void* payload) -> int {
    auto* state = static_cast<TWalk*>(payload);
    const std::string name = git_tree_entry_name(entry);
    // What the scan never sees: ".git" at any depth, ".Quarv" at the top.
    if (state->leftOut->MatchesAny(name, *root == '\0')) return 1;
    const git_filemode_t mode = git_tree_entry_filemode(entry);
    if (mode != GIT_FILEMODE_BLOB && mode != GIT_FILEMODE_BLOB_EXECUTABLE &&
        mode != GIT_FILEMODE_LINK)
      return 0;
    std::string path = std::string(root) + name;
    if (name == ".gitattributes") {
      state->attributesKey += path;
      state->attributesKey += '\0';
      state->attributesKey += OidKey(*git_tree_entry_id(entry));
      state->attributesKey += '\0';
    }
    if (state->map == nullptr) {
      state->files.push_back({path, StoreName(path), *git_tree_entry_id(entry), mode});
      return 0;
    }
    // The checkout writes what the map leaves out too (its attribute files
    // count above); the revision holds the rest under the map's names. An
    // error of the map must not pass through libgit2: it ends the walk and
    // is raised after it.
    try {
      if (const std::optional<std::string> name = state->map->Map(path))
        state->files.push_back({path, StoreName(*name), *git_tree_entry_id(entry), mode});
    } catch (...) {
      state->failure = std::current_exception();
      return -1;
    }
    return 0;
  };
  const int walked = git_tree_walk(tree.get(), GIT_TREEWALK_PRE, visit, &walk);
  if (walk.failure) std::rethrow_exception(walk.failure);
  if (walked != 0)
    throw Exception(Format("Cannot read the tree of commit %s. %s", commit.ShortId.c_str(),
                           GitErrorText(walked).c_str()));
  attributesKey = std::move(walk.attributesKey);
  return std::move(walk.files);
}

TGitComparison::TBlob TGitComparison::LoadBlob(const git_oid& blob) const {
  git_blob* raw = nullptr;
  const int result = git_blob_lookup(&raw, walk_->Repository(), &blob);
  if (result != 0)
    throw Exception(
        Format("Cannot read blob %s. %s", OidKey(blob).c_str(), GitErrorText(result).c_str()));
  return TBlob(raw);
}

const TContentDigest& TGitComparison::BlobDigest(const git_oid& blob) {
  const auto [it, added] = blobDigests_.try_emplace(OidKey(blob));
  if (added) {
    const TBlob object = LoadBlob(blob);
    ContentDigest(git_blob_rawcontent(object.get()),
                  static_cast<size_t>(git_blob_rawsize(object.get())), it->second);
  }
  return it->second;
}

const TContentDigest& TGitComparison::CheckoutDigest(const TTreeFile& file,
                                                     const TWalkedCommit& commit,
                                                     const std::string& attributesKey) {
  // A link's target is written as it is.
  if (file.Mode == GIT_FILEMODE_LINK) return BlobDigest(file.Blob);
  // Whether filters apply at all depends on the path and the attributes
  // alone: mostly they do not, and the blob is written as it is.
  if (attributesKey != filteredAttributes_) {
    filteredPaths_.clear();
    filteredAttributes_ = attributesKey;
  }
  const auto known = filteredPaths_.find(file.Path);
  if (known != filteredPaths_.end() && !known->second) return BlobDigest(file.Blob);
  const std::string key = OidKey(file.Blob) + '\0' + file.Path + '\0' + attributesKey;
  const auto found = checkoutDigests_.find(key);
  if (found != checkoutDigests_.end()) return found->second;

  const auto fail = [&](int result) {
    return Exception(Format("Cannot apply the attributes of commit %s to '%s'. %s",
                            commit.ShortId.c_str(), file.Path.c_str(),
                            GitErrorText(result).c_str()));
  };
  const TBlob blob = LoadBlob(file.Blob);
  // The attributes of the commit itself, as its checkout finds them in the
  // folder, with the repository's own (info/attributes) and its configuration.
  // libgit2 reads a commit's attribute files only from a commit it can
  // parse; another one's are read from its tree, put in the index.
  git_filter_options options{};
  options.version = GIT_FILTER_OPTIONS_VERSION;
  IndexTree(commit.Parsed ? nullptr : &commit);
  if (commit.Parsed) {
    options.flags = GIT_FILTER_ATTRIBUTES_FROM_COMMIT;
    options.attr_commit_id = commit.Id;
  }
  git_filter_list* raw = nullptr;
  int result = git_filter_list_load_ext(&raw, attributesRepository_.get(), blob.get(),
                                        file.Path.c_str(), GIT_FILTER_TO_WORKTREE, &options);
  const std::unique_ptr<git_filter_list, decltype(&git_filter_list_free)> filters(
      raw, git_filter_list_free);
  if (result != 0) throw fail(result);
  filteredPaths_[file.Path] = filters != nullptr;
  if (filters == nullptr) return BlobDigest(file.Blob);
  git_buf written = GIT_BUF_INIT;
  result = git_filter_list_apply_to_blob(&written, filters.get(), blob.get());
  const std::unique_ptr<git_buf, decltype(&git_buf_dispose)> owned(&written, git_buf_dispose);
  if (result != 0) throw fail(result);
  TContentDigest& digest = checkoutDigests_[key];
  ContentDigest(written.ptr, written.size, digest);
  return digest;
}

void TGitComparison::Stand(const TMyContaner& revision, const std::string& file) {
  TStanding standing;
  standing.Number = revision.Number;
  standing.File = file;
  for (const auto& entry : revision.Files)
    if (!entry->Deleted) standing.Files.push_back({entry->Name(), entry->Hash, entry->Attributes});
  // Views of the names, which stay where they are while Files is left alone
  // (a move of the whole vector keeps them).
  standing.ByName.reserve(standing.Files.size());
  for (size_t i = 0; i < standing.Files.size(); ++i)
    standing.ByName.emplace(standing.Files[i].Name, i);
  standing_ = std::move(standing);
}

void TGitComparison::Compare(TMyContaner& revision, const std::string& file) {
  if (const TCommitRecordLine* line = record_.FindRevision(revision.Number)) {
    CompareRecorded(revision, file, *line);
    return;
  }
  const int match = MatchRevision(commits_, revision, nextCommit_);
  if (match < 0) {
    sink_(file, Format("no commit of the Git repository matches revision %d (message, author, "
                       "e-mail and date)",
                       revision.Number));
    // Which commits recorded nothing after it cannot be told.
    standing_.reset();
    return;
  }
  CompareUnchanged(static_cast<size_t>(match), true);
  Stand(revision, file);
  nextCommit_ = static_cast<size_t>(match) + 1;
  CompareCommit(commits_[static_cast<size_t>(match)], *standing_, "");
}

void TGitComparison::Finish() {
  CompareUnchanged(commits_.size(), false);
  for (TUntracked& files : untracked_) {
    if (tracked_.count(files.Name) == 0) {
      std::vector<int32_t>& numbers = files.Revisions;
      std::sort(numbers.begin(), numbers.end());
      numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
      notes_(files.File, Format("'%s' is recorded from the working folder, not tracked by the "
                                "commit, in %s",
                                files.Name.c_str(), RevisionsText(numbers).c_str()));
      continue;
    }
    for (const auto& [file, text] : files.Problems) sink_(file, text);
  }
  untracked_.clear();
  untrackedByName_.clear();
}

int TGitComparison::StillToConvert() const {
  return static_cast<int>(std::count(stillToConvert_.begin(), stillToConvert_.end(), true));
}

void TGitComparison::CompareUnchanged(size_t end, bool fieldsMatched) {
  if (!standing_) return;
  // From the first commit not compared, going round past the last at most
  // once (a second conversion run walked the history again).
  for (size_t i = nextCommit_; i != end;) {
    if (i == commits_.size()) {
      i = 0;
      continue;
    }
    const size_t position = i++;
    const TWalkedCommit& commit = commits_[position];
    // A commit named with a revision is compared with that one. One the
    // record does not name recorded nothing only where the revisions are
    // matched by their fields, as the conversion takes them; else the
    // conversion has not come to it yet.
    const TCommitRecordLine* line = record_.FindCommit(OidKey(commit.Id));
    stillToConvert_[position] = line == nullptr && !fieldsMatched;
    if (line != nullptr ? line->Revision != 0 : !fieldsMatched) continue;
    CompareCommit(commit, *standing_,
                  Format("commit %s recorded no revision: ", commit.ShortId.c_str()));
  }
}

void TGitComparison::CompareCommit(const TWalkedCommit& commit, TStanding& revision,
                                   const std::string& prefix) {
  if (revision.ComparedTree && git_oid_equal(&*revision.ComparedTree, &commit.Tree)) return;
  revision.ComparedTree = commit.Tree;
  const std::string inCommit = "commit " + commit.ShortId;
  const std::string inRevision =
      revision.Number == 0 ? "the empty store" : "revision " + std::to_string(revision.Number);
  const auto report = [&](const std::string& text) { sink_(revision.File, prefix + text); };
  std::string attributesKey;
  std::vector<bool> seen(revision.Files.size(), false);
  for (const TTreeFile& treeFile : TreeFiles(commit, attributesKey)) {
    const char* name = treeFile.Name.c_str();
    if (tracked_.find(treeFile.Name) == tracked_.end()) tracked_.insert(treeFile.Name);
    if (treeFile.Path.find('\\') != std::string::npos) {
      report(Format("'%s' of %s holds a backslash in its name, which the store cannot record",
                    treeFile.Path.c_str(), inCommit.c_str()));
      continue;
    }
    const auto found = revision.ByName.find(treeFile.Name);
    if (found == revision.ByName.end()) {
      if (!ignored_.IsIgnored(treeFile.Name))
        report(Format("'%s' of %s is missing from %s", name, inCommit.c_str(), inRevision.c_str()));
      continue;
    }
    seen[found->second] = true;
    const TStoredFile& entry = revision.Files[found->second];
    if (entry.Name != treeFile.Name)
      report(Format("'%s' of %s is named '%s' in %s", name, inCommit.c_str(), entry.Name.c_str(),
                    inRevision.c_str()));
    // Which side has the property, which lacks it.
    const auto sides = [&](bool commitHasIt) {
      return std::make_pair((commitHasIt ? inCommit : inRevision).c_str(),
                            (commitHasIt ? inRevision : inCommit).c_str());
    };
    const bool link = treeFile.Mode == GIT_FILEMODE_LINK;
    if (link != ((entry.Attributes & kAttrReparsePoint) != 0)) {
      const auto [has, lacks] = sides(link);
      report(Format("'%s' is a symbolic link in %s but not in %s", name, has, lacks));
      continue;
    }
    const bool executable = treeFile.Mode == GIT_FILEMODE_BLOB_EXECUTABLE;
    if (!link && executable != ((entry.Attributes & kAttrArchive) != 0)) {
      const auto [has, lacks] = sides(executable);
      report(Format("'%s' is executable in %s but not in %s", name, has, lacks));
    }
    if (!DigestsEqual(CheckoutDigest(treeFile, commit, attributesKey), entry.Hash))
      report(Format("the bytes of '%s' differ between %s and %s", name, inRevision.c_str(),
                    inCommit.c_str()));
  }
  for (size_t i = 0; i < revision.Files.size(); ++i) {
    if (seen[i]) continue;
    const std::string& name = revision.Files[i].Name;
    const std::string text = prefix + Format("'%s' of %s is not in %s", name.c_str(),
                                             inRevision.c_str(), inCommit.c_str());
    if (tracked_.count(name) != 0) {
      sink_(revision.File, text);
      continue;
    }
    // Held back until every commit is compared: a name no commit tracks is
    // a file the conversion recorded from the working folder.
    const auto [at, added] = untrackedByName_.try_emplace(name, untracked_.size());
    if (added) untracked_.push_back({name, revision.File, {}, {}});
    TUntracked& files = untracked_[at->second];
    if (files.Revisions.empty() || files.Revisions.back() != revision.Number)
      files.Revisions.push_back(revision.Number);
    files.Problems.emplace_back(revision.File, text);
  }
}

}  // namespace pellmor
