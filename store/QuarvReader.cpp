/*
 * Opens a store folder, loads its history list of revisions and reads revision containers on
 * demand. Content reads go through VisitHolders. It groups the asked entries by DataRevision, the
 * revision whose container holds their bytes, and loads that container's records when it is
 * another revision. It then pairs each stored entry with every entry asking for it. StreamContents
 * hashes each stored entry's bytes once and feeds them to every asker's sink; ReadStoredSizes
 * reads only block lengths. Both first run CheckCarriedBlocks on the asking revision's own
 * container.
 */
#include "store/QuarvReader.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "foundation/ShownText.h"
#include "foundation/uMyHash.h"
#include "foundation/uMyStreamUtils.h"
#include "store/BufferedFileReader.h"

namespace pellmor {

namespace {

[[noreturn]] void ThrowNowhere(const TMyFile& entry, const TMyContaner& revision,
                               const std::string& reason) {
  throw Exception(Format("The bytes of '%s' in revision %d are nowhere: %s",
                         QuoteName(entry.Name()).c_str(), revision.Number, reason.c_str()),
                  ekDamaged);
}

}  // namespace

TQuarvReader::TQuarvReader(const std::string& folder) : layout_(folder), files_(layout_.Root()) {
  // A missing store folder is refused, but a missing history file leaves an empty reader that
  // RefuseLostHistory can refuse later.
  if (!DirectoryExists(layout_.Folder()))
    throw Exception(Format("No Quarv store in '%s'", RootPath().c_str()), ekNotFound);
  const std::string history = HistoryFileName();
  if (!FileExists(history)) return;
  TMyHistoryData items;
  try {
    items.LoadFromFile(history);
  } catch (const Exception& e) {
    // Rewraps the error with the history's path, keeping its kind.
    throw Exception(Format("Cannot read the history '%s': %s", history.c_str(), e.what()),
                    e.Kind());
  }
  for (const auto& item : items.Items) {
    // history_ and revisions_ follow the file's order; repeated numbers are kept, so
    // SortedRevisions turns {5, 3, 5} into {3, 5}.
    history_.push_back(*item);
    revisions_.push_back(item->Revision);
  }
  passedOver_ = std::move(items.PassedOver);
}

std::vector<int32_t> TQuarvReader::SortedRevisions() const {
  std::vector<int32_t> numbers = revisions_;
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

bool TQuarvReader::HasRevision(int32_t number) const {
  return std::find(revisions_.begin(), revisions_.end(), number) != revisions_.end();
}

std::vector<int32_t> TQuarvReader::ContainerFilesOnDisk() const {
  std::vector<TFolderEntry> entries;
  std::vector<int32_t> numbers;
  if (!ListFolder(layout_.ObjectsFolder(), entries)) return numbers;
  for (const TFolderEntry& entry : entries) {
    // The name must equal the canonical leaf name of the number read from it, so any other name
    // that yields the same number is skipped.
    const int32_t number = HistoryLineNumber(entry.Name);
    if (entry.Info.Type == EntryType::File && number >= 1 &&
        entry.Name == TStoreLayout::ContainerLeafName(number))
      numbers.push_back(number);
  }
  return numbers;
}

void TQuarvReader::RefuseLostHistory() const {
  // Only an empty history with container files on disk is refused; an empty history and an empty
  // Objects folder pass.
  if (!revisions_.empty()) return;
  if (const size_t unlisted = ContainerFilesOnDisk().size(); unlisted > 0)
    throw Exception(Format("History.txt of the store in '%s' lists no revision, but its Objects "
                           "folder holds %zu container files: the history was lost, or the "
                           "store's first recording was cut short. Run 'quarv verify' to check "
                           "the store.",
                           RootPath().c_str(), unlisted),
                    ekDamaged);
}

int32_t TQuarvReader::Newest() const {
  if (revisions_.empty())
    throw Exception(Format("The store in '%s' holds no revision", RootPath().c_str()), ekNotFound);
  // The largest number, not the last one listed.
  return *std::max_element(revisions_.begin(), revisions_.end());
}

std::unique_ptr<TMyContaner> TQuarvReader::ReadRevision(int32_t number, TLoadParts parts) const {
  if (!HasRevision(number))
    throw Exception(
        Format("Revision %d does not exist in the store '%s'", number, RootPath().c_str()),
        ekNotFound);
  const std::string path = ContainerFileName(number);
  auto container = std::make_unique<TMyContaner>();
  container->LoadFromFile(path, parts, number);
  if (container->FormatVersion < 1)
    ThrowDamagedContainer(
        path, Format("its format version %d holds no revision", container->FormatVersion));
  return container;
}

void TQuarvReader::VisitHolders(TMyContaner& revision, const std::vector<TMyFile*>& entries,
                                const THolderVisit& visit) const {
  std::map<int32_t, std::vector<TMyFile*>> byHolder;
  for (TMyFile* entry : entries) {
    // Bytes can come only from this revision or an earlier one.
    if (entry->DataRevision < 1 || entry->DataRevision > revision.Number)
      ThrowNowhere(*entry, revision,
                   Format("its record names revision %d as their holder", entry->DataRevision));
    // std::map orders the holders ascending, so each holder's container is visited once, oldest
    // first.
    byHolder[entry->DataRevision].push_back(entry);
  }
  for (const auto& [number, wanted] : byHolder) {
    std::unique_ptr<TMyContaner> records;
    TMyContaner* holder = &revision;
    // This revision's own records are already in memory; another holder's records are loaded
    // without their bytes.
    if (number != revision.Number) {
      if (!HasRevision(number))
        ThrowNowhere(*wanted.front(), revision,
                     Format("revision %d, which should hold them, is not in the history", number));
      records = ReadRevision(number, lpRecords);
      holder = records.get();
    }
    const std::string path = ContainerFileName(number);
    std::vector<THeldEntry> held;
    std::unordered_map<const TMyFile*, size_t> position;
    for (TMyFile* entry : wanted) {
      // In another revision the entry is found by name, and that stored entry must hold the bytes
      // itself: a DataRevision pointing elsewhere again is refused.
      TMyFile* stored = holder == &revision ? entry : holder->Files.FindByName(entry->Name());
      if (stored == nullptr || stored->DataRevision != number)
        ThrowNowhere(*entry, revision,
                     Format("container '%s' holds no bytes under that name", path.c_str()));
      // Askers that resolve to the same stored entry share one THeldEntry, so its bytes are read
      // once.
      const auto [it, added] = position.emplace(stored, held.size());
      if (added) held.push_back({stored, {}});
      held[it->second].Askers.push_back(entry);
    }
    visit(*holder, path, held);
  }
}

void TQuarvReader::CheckCarriedBlocks(const TMyContaner& revision,
                                      const std::vector<TMyFile*>& entries) const {
  std::vector<const TMyFile*> carried;
  // Only entries whose bytes live in another container are checked here, in this revision's own
  // container file.
  for (const TMyFile* entry : entries)
    if (entry->DataRevision != revision.Number) carried.push_back(entry);
  if (carried.empty()) return;
  // In the order of the file, so that the reader's look-ahead serves them.
  std::sort(carried.begin(), carried.end(),
            [](const TMyFile* a, const TMyFile* b) { return a->ContentOffset < b->ContentOffset; });
  const std::string path = ContainerFileName(revision.Number);
  TBufferedFileReader file(path);
  try {
    // Each carried entry's block length is read at its offset in this revision's file; any read
    // failure is raised with this container's path.
    for (const TMyFile* entry : carried) entry->ReadBlockLength(file);
  } catch (const Exception& e) {
    RaiseContainerReadFailure(path, e);
  }
}

void TQuarvReader::StreamContents(
    TMyContaner& revision, const std::vector<TMyFile*>& entries,
    const std::function<TByteSink(const TMyFile&)>& begin,
    const std::function<void(const TMyFile&, bool matches)>& end) const {
  CheckCarriedBlocks(revision, entries);
  VisitHolders(
      revision, entries,
      [&](TMyContaner& holder, const std::string& path, std::vector<THeldEntry>& held) {
        std::unordered_map<const TMyFile*, const THeldEntry*> askersOf;
        std::vector<TMyFile*> stored;
        for (const THeldEntry& item : held) {
          askersOf[item.Stored] = &item;
          stored.push_back(item.Stored);
        }
        // The bytes of one stored entry, hashed once and handed to the sinks of
        // all the entries that ask for them.
        TContentHasher hasher;
        std::vector<TByteSink> sinks;
        holder.StreamContentsFromFile(
            path, stored,
            [&](TMyFile& source) {
              // hasher and sinks live outside the callbacks and are reset for each stored entry as
              // its bytes begin.
              hasher = TContentHasher();
              sinks.clear();
              for (const TMyFile* entry : askersOf[&source]->Askers) sinks.push_back(begin(*entry));
              return [&](const uint8_t* bytes, size_t count) {
                hasher.Update(bytes, count);
                for (const TByteSink& sink : sinks)
                  if (sink) sink(bytes, count);
              };
            },
            [&](TMyFile& source) {
              TContentDigest digest;
              hasher.Finish(digest);
              for (const TMyFile* entry : askersOf[&source]->Askers) {
                // Each asker is checked against its own Hash, and end is called before the throw,
                // so the caller learns of the mismatch first.
                const bool matches = DigestsEqual(digest, entry->Hash);
                end(*entry, matches);
                if (!matches)
                  throw Exception(
                      Format("The bytes of '%s' in revision %d do not match its "
                             "digest (container '%s')",
                             QuoteName(entry->Name()).c_str(), revision.Number, path.c_str()),
                      ekDamaged);
              }
            });
      });
}

std::vector<TQuarvReader::TStoredSize> TQuarvReader::ReadStoredSizes(
    TMyContaner& revision, const std::vector<TMyFile*>& entries) const {
  CheckCarriedBlocks(revision, entries);
  std::unordered_map<const TMyFile*, TStoredSize> sizes;
  VisitHolders(revision, entries,
               [&](TMyContaner&, const std::string& path, std::vector<THeldEntry>& held) {
                 TFileStream file(path, TFileStream::Mode::OpenRead);
                 for (const THeldEntry& item : held) {
                   TStoredSize size;
                   size.Compressed = item.Stored->Compressed;
                   try {
                     size.Size = item.Stored->ReadBlockLength(file);
                   } catch (const Exception& e) {
                     RaiseContainerReadFailure(path, e);
                   }
                   // Every asker of one stored entry gets that entry's stored size and compression
                   // flag.
                   for (const TMyFile* entry : item.Askers) sizes[entry] = size;
                 }
               });
  std::vector<TStoredSize> result;
  // Results follow the order of entries; each one has a size, since VisitHolders raises for any
  // entry it cannot place.
  for (const TMyFile* entry : entries) result.push_back(sizes[entry]);
  return result;
}

}  // namespace pellmor
