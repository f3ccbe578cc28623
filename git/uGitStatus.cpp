#include "git/uGitStatus.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "foundation/Exception.h"
#include "foundation/FileCalls.h"
#include "foundation/FolderListing.h"
#include "git/uGitLibrary.h"

namespace pellmor {

namespace {

// Hands add each entry below folder + path (path ending in '/') that is not
// a folder, links included and never followed, as path + its name below; a
// folder that cannot be read is passed over, as Git passes it over.
void AddFilesBelow(const std::string& folder, const std::string& path,
                   const std::function<void(const std::string&)>& add) {
  TFolderListing listing(AT_FDCWD, (folder + path).c_str(), O_NOFOLLOW);
  while (const char* name = listing.Next()) {
    struct statx st;
    if (FileCalls().Stat(listing.Fd(), name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &st) == 0 &&
        S_ISDIR(st.stx_mode))
      AddFilesBelow(folder, path + name + '/', add);
    else
      add(path + name);
  }
}

}  // namespace

std::string StatusErrorText(git_repository* repository, int result) {
  const char* workdir = git_repository_workdir(repository);
  return Format("Cannot read the status of Git repository \"%s\". %s",
                workdir != nullptr ? workdir : git_repository_path(repository),
                GitErrorText(result).c_str());
}

std::string StatusEntryPath(const git_status_entry& entry) {
  const git_diff_delta* delta =
      entry.index_to_workdir != nullptr ? entry.index_to_workdir : entry.head_to_index;
  return delta->old_file.path != nullptr ? delta->old_file.path : delta->new_file.path;
}

std::vector<std::string> UncommittedChanges(git_repository* repository) {
  git_error_clear();
  git_status_options options;
  int result = git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
  options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  // Neither untracked nor ignored files: a checkout leaves them alone.
  options.flags = GIT_STATUS_OPT_EXCLUDE_SUBMODULES;
  git_status_list* raw_list = nullptr;
  if (result == 0) result = git_status_list_new(&raw_list, repository, &options);
  const TGitStatusList list(raw_list);
  if (result != 0) throw Exception(StatusErrorText(repository, result));
  std::vector<std::string> files;
  const size_t count = git_status_list_entrycount(list.get());
  for (size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = git_status_byindex(list.get(), i);
    if ((entry->status & kUncommittedStatus) != 0) files.push_back(StatusEntryPath(*entry));
  }
  return files;
}

TUntrackedFiles UntrackedFiles(git_repository* repository, const std::string& leaveOut,
                               size_t named,
                               const std::function<bool(const std::string&)>& recorded) {
  git_error_clear();
  git_status_options options;
  int result = git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
  options.show = GIT_STATUS_SHOW_WORKDIR_ONLY;
  // An ignored folder comes as one entry: its files are counted here, so
  // that the store's own folder is never walked.
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
                  GIT_STATUS_OPT_INCLUDE_IGNORED | GIT_STATUS_OPT_EXCLUDE_SUBMODULES;
  git_status_list* raw_list = nullptr;
  if (result == 0) result = git_status_list_new(&raw_list, repository, &options);
  const TGitStatusList list(raw_list);
  if (result != 0) throw Exception(StatusErrorText(repository, result));
  const std::string folder = git_repository_workdir(repository);
  TUntrackedFiles files;
  const auto add = [&](const std::string& path) {
    if (recorded && !recorded(path)) return;
    ++files.Count;
    if (files.Named.size() < named) files.Named.push_back(path);
  };
  const size_t count = git_status_list_entrycount(list.get());
  for (size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = git_status_byindex(list.get(), i);
    if ((entry->status & (GIT_STATUS_WT_NEW | GIT_STATUS_IGNORED)) == 0) continue;
    const std::string path = StatusEntryPath(*entry);
    // The store's folder, ignored (as Prepare has Git do) or not.
    if (path.compare(0, leaveOut.size() + 1, leaveOut + "/") == 0) continue;
    if (path.empty() || path.back() != '/') {
      add(path);
      continue;
    }
    AddFilesBelow(folder, path, add);
  }
  return files;
}

}  // namespace pellmor
