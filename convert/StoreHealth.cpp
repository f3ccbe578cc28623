#include "convert/StoreHealth.h"

#include <unordered_map>

#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "store/CheckedContainers.h"
#include "store/QuarvReader.h"
#include "store/StoreVerifier.h"

namespace pellmor {

namespace {

// Lines of Checked.txt a revision may account for: its container's, and
// the one written again when the next revision set its NextNumber.
constexpr size_t kStampsPerRevision = 2;

}  // namespace

int32_t RefuseDamagedStore(const std::string& folder) {
  const TStoreLayout layout(folder);
  if (!DirectoryExists(layout.Folder())) return 0;
  std::string first;
  int problems = 0;
  int32_t newest = 0;
  try {
    const TQuarvReader reader(folder);
    if (!reader.Revisions().empty()) newest = reader.Newest();
    const std::string checkedFile = layout.CheckedContainersFileName();
    TCheckedContainers checked =
        TCheckedContainers::Load(checkedFile, kStampsPerRevision * reader.Revisions().size());
    // The stamp of each container taken before it is read; those that are
    // not held, the containers whose bytes are to be checked.
    std::unordered_map<int32_t, TFileStamp> unchecked;
    for (const int32_t number : reader.SortedRevisions()) {
      TFileStamp stamp;
      if (!StampOf(reader.ContainerFileName(number), stamp) || !checked.Holds(number, stamp))
        unchecked[number] = stamp;
    }
    TStoreVerifier verifier(
        reader,
        [&](const std::string& file, const std::string& text) {
          if (first.empty()) first = file + ": " + text;
        },
        [&](int32_t number) { return unchecked.count(number) != 0; });
    // Containers that are as they were when checked, the references between
    // them included, need not be read again; one that changed may break
    // what any other refers to, so then every container's records are.
    if (unchecked.empty())
      verifier.RunBesideContainers();
    else
      verifier.Run();
    problems = verifier.Problems();
    if (problems == 0 && !unchecked.empty()) {
      for (const auto& [number, stamp] : unchecked) checked.Set(number, stamp);
      checked.Save(checkedFile);
    }
  } catch (const Exception& e) {
    first = e.what();
    problems = 1;
  }
  if (problems == 0) return newest;
  std::string root = layout.Root();
  if (root.size() > 1) root.pop_back();
  throw Exception(Format(
      "The store '%s' is damaged, so nothing is added to it: %s%s. 'quarv verify %s' lists every "
      "problem.",
      layout.Folder().c_str(), first.c_str(),
      problems > 1
          ? Format(" (and %d more problem%s)", problems - 1, problems > 2 ? "s" : "").c_str()
          : "",
      root.c_str()));
}

void MarkContainersChecked(const std::string& folder, int32_t from) {
  try {
    const TQuarvReader reader(folder);
    const std::string checkedFile = reader.Layout().CheckedContainersFileName();
    TCheckedContainers checked =
        TCheckedContainers::Load(checkedFile, kStampsPerRevision * reader.Revisions().size());
    bool changed = false;
    for (const int32_t number : reader.SortedRevisions()) {
      TFileStamp stamp;
      if (number >= from && StampOf(reader.ContainerFileName(number), stamp) &&
          !checked.Holds(number, stamp)) {
        checked.Set(number, stamp);
        changed = true;
      }
    }
    if (changed) checked.Save(checkedFile);
  } catch (const Exception&) {
    // Only a cache: the next run checks those containers' bytes instead.
  }
}

}  // namespace pellmor
