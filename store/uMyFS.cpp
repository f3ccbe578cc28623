#include "store/uMyFS.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "foundation/AsciiText.h"
#include "foundation/Platform.h"
#include "foundation/ShownText.h"
#include "foundation/uMyFileTypes.h"
#include "foundation/uMyStreamUtils.h"
#include "store/BufferedFileReader.h"
#include "store/StoreLayout.h"
#include "store/uMyHistory.h"

namespace pellmor {

namespace {

// A compressed block that could expand to more than this is measured before
// it is expanded into memory (TMyFile::ReadContent).
constexpr int64_t kCountBeforeHolding = 64 << 20;

// The fewest bytes an entry record can take (empty name, no link name); an
// entry count that would need more than the rest of the file is damage.
constexpr int64_t kMinRecordSize = 4 + kRecordFixedBytes + 8;

[[noreturn]] void ThrowTooLarge(const std::string& name, int64_t size, const char* what) {
  throw Exception(Format("File '%s' is too large to store: %s has %lld bytes (at most %lld)",
                         QuoteName(name).c_str(), what, static_cast<long long>(size),
                         static_cast<long long>(kMaxContentSize)));
}

// A content block starts with its 4-byte length, which must lie inside the file.
void CheckContentOffset(const TMyFile& entry, const TStream& stream) {
  if (entry.ContentOffset < 0 || entry.ContentOffset > stream.Size() - 4)
    throw Exception(Format("the content of '%s' lies outside the file (offset %lld)",
                           QuoteName(entry.Name()).c_str(),
                           static_cast<long long>(entry.ContentOffset)));
}

// Whether the entry's bytes are its container's own (DataRevision is its
// Number), so that its block holds them.
bool HoldsOwnBytes(const TMyFile& entry) {
  const TMyContaner* container = entry.Container();
  return entry.DataRevision == (container ? container->Number : 0);
}

// A compressed content expands to more than kMaxUncompressedContent bytes.
void CheckExpandedSize(const TMyFile& entry, int64_t size) {
  if (entry.Compressed && size <= kMaxUncompressedContent)
    throw Exception(
        Format("the content of '%s' is stored compressed, though it has only %lld bytes",
               QuoteName(entry.Name()).c_str(), static_cast<long long>(size)));
}

}  // namespace

void ThrowDamagedContainer(const std::string& path, const std::string& reason) {
  throw EDamagedContainer(Format("Container '%s' is damaged: %s", path.c_str(), reason.c_str()));
}

void RaiseContainerReadFailure(const std::string& path, const Exception& failure) {
  if (failure.Kind() == ekInputOutput) throw;
  ThrowDamagedContainer(path, failure.what());
}

// ---- TMyFile ----

TMyContaner* TMyFile::Container() const { return owner_ ? owner_->Owner() : nullptr; }

void TMyFile::SetName(const std::string& name) {
  if (owner_ && owner_->IndexOf(this) >= 0) {
    owner_->Rename(this, name);
    return;
  }
  name_ = name;
}

void TMyFile::SetContent(TStream& stream) { CopyToMemoryStream(Content, stream); }

void TMyFile::TakeContent(TMemoryStream& bytes) {
  Content.Swap(bytes);
  bytes.Clear();
  Content.SetPosition(0);
}

bool TMyFile::IsText() const { return FileTypes.IsTextFile(name_); }

void TMyFile::ComputeHash() { ContentDigest(Content, Hash); }

void CheckContentSize(const std::string& name, int64_t size) {
  if (size > kMaxContentSize) ThrowTooLarge(name, size, "its content");
}

void TMyFile::CheckContentSize() const { pellmor::CheckContentSize(name_, Content.Size()); }

void TMyFile::AssignTo(TPersistent& dest) const {
  auto* file = dynamic_cast<TMyFile*>(&dest);
  if (file == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  file->SetName(name_);
  file->LastWriteTime = LastWriteTime;
  file->CreationTime = CreationTime;
  file->LastAccessTime = LastAccessTime;
  file->Deleted = Deleted;
  file->Untouched = Untouched;
  file->Seen = Seen;
  file->Attributes = Attributes;
  file->Hash = Hash;
  file->DataRevision = DataRevision;
  file->Version = Version;
  file->ChangeKind = ChangeKind;
  file->OffsetSlotPos = 0;
  file->ContentOffset = 0;
}

int64_t TMyFile::RecordSize() const {
  return 4 + static_cast<int64_t>(name_.size()) + kRecordFixedBytes +
         (IsLink ? 4 + static_cast<int64_t>(LinkName.size()) : 0) + 8;
}

uint8_t* TMyFile::PutRecord(uint8_t* at, int64_t position) {
  const uint8_t* const begin = at;
  const auto put32 = [&at](int32_t value) {  // as WriteInt32 writes it
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<uint8_t>(bits >> shift);
  };
  const auto putBytes = [&at](const void* bytes, size_t count) {
    if (count != 0) std::memcpy(at, bytes, count);
    at += count;
  };
  const auto putRaw8 = [&](uint64_t value) { putBytes(&value, sizeof value); };  // as WriteRaw8
  put32(static_cast<int32_t>(name_.size()));
  putBytes(name_.data(), name_.size());
  put32(Version);
  *at++ = Deleted ? 1 : 0;
  *at++ = IsLink ? 1 : 0;
  *at++ = Compressed ? 1 : 0;
  *at++ = ChangeKind;
  put32(DataRevision);
  putBytes(Hash.data(), Hash.size());
  put32(static_cast<int32_t>(Attributes));
  putRaw8(LastWriteTime);
  putRaw8(CreationTime);
  putRaw8(LastAccessTime);
  if (IsLink) {
    put32(static_cast<int32_t>(LinkName.size()));
    putBytes(LinkName.data(), LinkName.size());
  }
  OffsetSlotPos = position + (at - begin);
  const auto offset = static_cast<uint64_t>(ContentOffset);
  put32(static_cast<int32_t>(static_cast<uint32_t>(offset)));
  put32(static_cast<int32_t>(static_cast<uint32_t>(offset >> 32)));
  return at;
}

void TMyFile::ReadHeader(TStream& stream) {
  SetName(ReadString(stream));
  Version = ReadInt32(stream);
  Deleted = ReadByte(stream) != 0;
  IsLink = ReadByte(stream) != 0;
  Compressed = ReadByte(stream) != 0;
  ChangeKind = ReadByte(stream);
  DataRevision = ReadInt32(stream);
  ReadDigest(stream, Hash);
  Attributes = static_cast<uint32_t>(ReadInt32(stream));
  ReadRaw8(stream, LastWriteTime);
  ReadRaw8(stream, CreationTime);
  ReadRaw8(stream, LastAccessTime);
  if (IsLink)
    LinkName = ReadString(stream);
  else
    LinkName.clear();
  ContentOffset = ReadInt64(stream);
}

bool TMyFile::StoresCompressed() const {
  const TMyContaner* container = Container();
  return Content.Size() > kMaxUncompressedContent &&
         DataRevision == (container ? container->Number : 0);
}

bool TMyFile::StreamsCompressed() const {
  return Content.Size() > kStreamedContent && StoresCompressed();
}

const TMemoryStream* TMyFile::BlockBytes(const TMemoryStream* packed) const {
  const TMyContaner* container = Container();
  if (DataRevision != (container ? container->Number : 0)) return nullptr;
  CheckContentSize();
  if (!Compressed || StreamsCompressed()) return &Content;
  if (packed == nullptr)
    throw Exception(Format("Internal error: the compressed bytes of '%s' are missing",
                           QuoteName(name_).c_str()));
  // Data that does not compress grows a little; it must still fit the length field.
  if (packed->Size() > kMaxContentSize)
    ThrowTooLarge(name_, packed->Size(), "its compressed content");
  return packed;
}

int64_t TMyFile::ContentBound(int32_t blockLength) {
  return std::min(MaxInflatedSize(blockLength), kMaxContentSize);
}

int32_t TMyFile::ReadBlockLength(TStream& stream) const {
  CheckContentOffset(*this, stream);
  stream.SetPosition(ContentOffset);
  const int32_t length = std::max(ReadInt32(stream), 0);
  const std::string name = QuoteName(name_);
  if (length != 0 && !HoldsOwnBytes(*this))
    throw Exception(
        Format("'%s' has a content block of %d bytes, though its bytes are in revision %d",
               name.c_str(), length, DataRevision));
  if (length > stream.Remaining())
    throw Exception(
        Format("the content block of '%s' (%d bytes at offset %lld) runs past the end of the file",
               name.c_str(), length, static_cast<long long>(ContentOffset)));
  if (Compressed && length == 0)
    throw Exception(
        Format("the content of '%s' is marked compressed, but its block is empty", name.c_str()));
  if (!Compressed && length > kMaxUncompressedContent)
    throw Exception(
        Format("the content of '%s' (%d bytes) is stored as it is, though more than "
               "%lld bytes are stored compressed",
               name.c_str(), length, static_cast<long long>(kMaxUncompressedContent)));
  return length;
}

void TMyFile::ThrowBadCompressedData(int32_t blockLength, const EDecompressionError& error) const {
  const std::string name = QuoteName(name_);
  const auto* tooLarge = dynamic_cast<const EDecompressionTooLarge*>(&error);
  if (tooLarge == nullptr)
    throw Exception(Format("the content of '%s' is not valid compressed data", name.c_str()));
  const auto limit = static_cast<long long>(tooLarge->Limit());
  if (tooLarge->Limit() == kMaxContentSize)
    throw Exception(
        Format("the content of '%s' expands to more than %lld bytes, more than a "
               "stored content can hold",
               name.c_str(), limit));
  throw Exception(
      Format("the content of '%s' expands to more than %lld bytes, more than its "
             "%d compressed bytes can hold",
             name.c_str(), limit, blockLength));
}

void TMyFile::ReadContent(TStream& stream) {
  const int32_t length = ReadBlockLength(stream);
  if (length == 0) return;
  stream.SetPosition(ContentOffset);
  if (!Compressed) {
    ReadBlock(Content, stream);
    return;
  }
  TMemoryStream packed;
  ReadBlock(packed, stream);
  // Expanded no further than the block can justify. A block that could
  // expand to a lot is first expanded without keeping anything, to learn its
  // size: data that expands past what a content can hold is then refused
  // before it takes that memory, and the content is held in exactly its size.
  try {
    int64_t bound = ContentBound(length);
    if (bound > kCountBeforeHolding) {
      int64_t size = 0;
      packed.SetPosition(0);
      InflateToSink(packed, packed.Size(), bound,
                    [&](const uint8_t*, size_t count) { size += static_cast<int64_t>(count); });
      bound = size;
    }
    DecompressMemoryStream(packed, Content, bound);
  } catch (const EDecompressionError& e) {
    ThrowBadCompressedData(length, e);
  }
  CheckExpandedSize(*this, Content.Size());
}

void TMyFile::StreamContent(TStream& stream, const TByteSink& sink) const {
  const int32_t length = ReadBlockLength(stream);
  if (length == 0) return;
  if (!Compressed) {
    constexpr int64_t kPiece = 256 * 1024;
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<int64_t>(length, kPiece)));
    for (int64_t left = length; left > 0;) {
      const auto n = static_cast<size_t>(std::min<int64_t>(left, kPiece));
      stream.ReadBuffer(piece.data(), n);
      sink(piece.data(), n);
      left -= static_cast<int64_t>(n);
    }
    return;
  }
  int64_t size = 0;
  try {
    InflateToSink(stream, length, ContentBound(length), [&](const uint8_t* bytes, size_t count) {
      size += static_cast<int64_t>(count);
      sink(bytes, count);
    });
  } catch (const EDecompressionError& e) {
    ThrowBadCompressedData(length, e);
  }
  CheckExpandedSize(*this, size);
}

// ---- TMyFileList ----

TMyFileList::~TMyFileList() { Clear(); }

int TMyFileList::IndexOf(const TMyFile* entry) const {
  if (entry == nullptr || entry->owner_ != this) return -1;
  const int position = entry->position_;
  if (position < 0 || position >= Count() || Items(position) != entry) return -1;
  return position;
}

TMyFile* TMyFileList::Add() { return Add(std::make_unique<TMyFile>(this)); }

TMyFile* TMyFileList::Add(std::unique_ptr<TMyFile> entry) {
  entry->owner_ = this;
  entry->position_ = Count();
  TMyFile* added = Base::Add(std::move(entry));
  IndexAdd(added);
  AppendedUnordered();
  return added;
}

TMyFile* TMyFileList::AddCopy(const TMyFile& entry) {
  TMyFile* copy = Add();
  copy->Assign(entry);
  return copy;
}

TMyFile* TMyFileList::AddCopyUnlessPresent(const TMyFile& entry) {
  if (entry.name_.empty()) return FindByName(entry.name_) != nullptr ? nullptr : AddCopy(entry);
  EnsureIndexed();
  const TNameIndex::Place place = index_.Locate(entry.name_);
  if (place.found) return nullptr;
  // Filled before it joins the list, so that naming it leaves the index alone.
  auto copy = std::make_unique<TMyFile>(this);
  copy->Assign(entry);
  copy->position_ = Count();
  TMyFile* added = Base::Add(std::move(copy));
  index_.Fill(place, added);
  AppendedUnordered();
  return added;
}

int TMyFileList::AddCopiesUnlessPresent(const TMyFileList& source,
                                        const std::function<void(TMyFile&)>& finish) {
  const int first = Count();
  source.EnsureIndexed();
  if (source.index_.Repeats() > 0) {
    // A name twice in source: the copy of the first keeps out the second.
    for (const auto& entry : source) {
      TMyFile* copy = AddCopyUnlessPresent(*entry);
      if (copy != nullptr && finish) finish(*copy);
    }
    return first;
  }
  // Each source entry is read once, to look its name up and to copy it: the
  // index answers as it was before any copy joined (no copy can hold a name
  // that another copy has), and the copies join it when it is next needed.
  EnsureIndexed();
  bool emptyName = FindByName(std::string()) != nullptr;  // empty names are not indexed
  for (const auto& entry : source) {
    if (entry->name_.empty() ? emptyName : index_.Find(entry->name_) != nullptr) continue;
    emptyName = emptyName || entry->name_.empty();
    // Filled before it joins the list, so that naming it leaves the index alone.
    auto copy = std::make_unique<TMyFile>(this);
    copy->Assign(*entry);
    copy->position_ = Count();
    if (finish) finish(*copy);
    Base::Add(std::move(copy));
  }
  indexStale_ = indexStale_ || Count() > first;
  AppendedInOrderOf(source.sortedFrom_ == 0, first);
  return first;
}

int TMyFileList::MoveEntriesUnlessPresent(TMyFileList& source,
                                          const std::function<void(TMyFile&)>& finish) {
  source.EnsureIndexed();
  // A name twice in source: the first keeps out the second, as copies do.
  if (source.index_.Repeats() > 0) return AddCopiesUnlessPresent(source, finish);
  const int first = Count();
  EnsureIndexed();
  bool emptyName = FindByName(std::string()) != nullptr;  // empty names are not indexed
  // This list's names, looked up in source's index: this list is the small
  // one (a revision's changes), so nothing looks up, or hashes, the name of
  // every entry that moves.
  struct THeld {
    TMyFile* entry;                // the first of its name in this list
    TNameIndex::Slot* fromSource;  // source's slot of the name, or nullptr
  };
  std::vector<THeld> held;
  std::vector<TMyFile*> repeated;    // this list's entries after the first of their names
  std::vector<const TMyFile*> kept;  // the source entries those names keep out, sorted
  for (const auto& entry : *this) {
    if (entry->name_.empty()) continue;
    if (index_.Find(entry->name_)->first != entry.get()) {
      repeated.push_back(entry.get());
      continue;
    }
    TNameIndex::Slot* slot = source.index_.Find(entry->name_);
    if (slot != nullptr) kept.push_back(slot->first);
    held.push_back({entry.get(), slot});
  }
  // Looked up once for every entry of source: a binary search of a few
  // addresses costs less than hashing each.
  std::sort(kept.begin(), kept.end(), std::less<>());
  // Every entry leaves source (from its end, which costs nothing) and either
  // comes back in its order or joins this list.
  std::vector<std::unique_ptr<TMyFile>> entries(static_cast<size_t>(source.Count()));
  for (int i = source.Count() - 1; i >= 0; --i)
    entries[static_cast<size_t>(i)] = source.Base::Detach(i);
  for (size_t i = 0; i < entries.size(); ++i) {
    auto& entry = entries[i];
    PrefetchEntriesAfter(i, entries.size(), [&entries](size_t k) { return entries[k].get(); });
    if (entry->name_.empty()
            ? emptyName
            : std::binary_search(kept.begin(), kept.end(), entry.get(), std::less<>())) {
      entry->position_ = source.Count();
      source.Base::Add(std::move(entry));
      continue;
    }
    emptyName = emptyName || entry->name_.empty();
    entry->Content.Clear();
    entry->IsLink = false;
    entry->LinkName.clear();
    entry->Compressed = false;
    entry->OffsetSlotPos = 0;
    entry->ContentOffset = 0;
    entry->owner_ = this;
    entry->position_ = Count();
    if (finish) finish(*entry);
    Base::Add(std::move(entry));
  }
  // Source's index becomes this list's, since every name it holds is here
  // now: under the moved entry, or under this list's own entry that kept
  // the moved one out. This list's other names join it; source's index is
  // rebuilt when next needed.
  for (const THeld& name : held)
    if (name.fromSource != nullptr) name.fromSource->first = name.entry;
  index_ = std::move(source.index_);
  source.index_.Clear();
  source.indexStale_ = true;
  for (const THeld& name : held)
    if (name.fromSource == nullptr) index_.Fill(index_.Locate(name.entry->name_), name.entry);
  for (TMyFile* entry : repeated) index_.Add(entry);
  // Both lists keep source's order: its entries are in order still when
  // they were before.
  const bool sourceInOrder = source.sortedFrom_ == 0;
  source.sortedFrom_ = sourceInOrder ? 0 : source.Count();
  AppendedInOrderOf(sourceInOrder, first);
  return first;
}

void TMyFileList::EnsureIndexed() const {
  if (!indexStale_) return;
  indexStale_ = false;
  index_.Clear();
  index_.Reserve(static_cast<size_t>(Count()));
  for (const auto& entry : *this) IndexAdd(entry.get());
}

TMyFile* TMyFileList::FindByName(const std::string& name, int* position) const {
  TMyFile* found = nullptr;
  if (name.empty()) {
    for (const auto& entry : *this)
      if (entry->name_.empty()) {
        found = entry.get();
        break;
      }
  } else {
    EnsureIndexed();
    if (const TNameIndex::Slot* slot = index_.Find(name)) found = slot->first;
  }
  if (position) *position = found ? found->position_ : -1;
  return found;
}

TMyFile* TMyFileList::FindOrAdd(const std::string& name) {
  if (TMyFile* found = FindByName(name)) return found;
  TMyFile* added = Add();
  added->SetName(name);
  return added;
}

TMyFile* TMyFileList::FindLink(const std::string& name, bool deleted, int* position) const {
  int remaining = Count();  // entries of this name still to look at
  int start = 0;
  if (!name.empty()) {
    EnsureIndexed();
    const TNameIndex::Slot* slot = index_.Find(name);
    if (slot == nullptr) {
      remaining = 0;
    } else {
      remaining = slot->count;
      start = slot->first->position_;
    }
  }
  TMyFile* found = nullptr;
  for (int i = start; i < Count() && remaining > 0; ++i) {
    TMyFile* entry = Items(i);
    if (!SameNameAscii(entry->name_, name)) continue;
    --remaining;
    if (entry->IsLink && entry->Deleted == deleted) {
      found = entry;
      break;
    }
  }
  if (position) *position = found ? found->position_ : -1;
  return found;
}

void TMyFileList::Delete(int i) { Detach(i).reset(); }

std::unique_ptr<TMyFile> TMyFileList::Detach(int i) {
  IndexRemove(Items(i));
  std::unique_ptr<TMyFile> entry = Base::Detach(i);
  Renumber(i);
  // An entry taken out of the ordered tail leaves it in order.
  if (i < sortedFrom_) --sortedFrom_;
  entry->owner_ = nullptr;
  entry->position_ = -1;
  return entry;
}

void TMyFileList::Reserve(int count) {
  if (!indexStale_) index_.Reserve(static_cast<size_t>(std::max(count, 0)));
}

void TMyFileList::Clear() {
  index_.Clear();
  indexStale_ = false;
  Base::Clear();
  sortedFrom_ = 0;
}

void TMyFileList::SortByName() {
  // A revision's few changes before the carried-over entries, which the
  // list knows to be in order: each change finds its place among them by a
  // binary search, and nothing else is compared.
  if (sortedFrom_ <= Count() / 8) {
    MergeIntoSortedTail();
    return;
  }
  // The keys side by side in one buffer: comparing them then reads one block
  // of memory instead of chasing every entry's name across the heap, which
  // is what a sort of 100,000 entries would spend most of its time on.
  const int count = Count();
  struct Key {
    size_t offset;    // in keys
    uint32_t length;  // names are far shorter than 4 GiB: a stored string's length is 31 bits
    int position;
  };
  std::vector<Key> order;
  order.reserve(static_cast<size_t>(count));
  std::string keys;
  for (const auto& entry : *this) {  // one pass over the entries
    order.push_back({keys.size(), static_cast<uint32_t>(entry->name_.size()), entry->position_});
    keys += entry->name_;
  }
  for (char& c : keys) c = UpperCaseAscii(c);
  const char* const base = keys.data();
  // Equal names keep their order (the position decides), so the first entry
  // of every name stays the first and the name index stays valid.
  const auto less = [base](const Key& a, const Key& b) {
    const int c = std::memcmp(base + a.offset, base + b.offset, std::min(a.length, b.length));
    if (c != 0) return c < 0;
    if (a.length != b.length) return a.length < b.length;
    return a.position < b.position;
  };
  // A committed revision's list is its few changed entries followed by the
  // carried-over ones, already in order: only the entries before the sorted
  // run at the end are sorted, and then merged into it.
  size_t run = order.empty() ? 0 : order.size() - 1;  // where the sorted run at the end starts
  while (run > 0 && less(order[run - 1], order[run])) --run;
  const auto middle = order.begin() + static_cast<std::ptrdiff_t>(run);
  std::sort(order.begin(), middle, less);
  std::inplace_merge(order.begin(), middle, order.end(), less);

  std::vector<std::unique_ptr<TMyFile>> entries(static_cast<size_t>(count));
  for (int i = count - 1; i >= 0; --i) entries[static_cast<size_t>(i)] = Base::Detach(i);
  for (const Key& key : order) Base::Add(std::move(entries[static_cast<size_t>(key.position)]));
  Renumber(0);
  sortedFrom_ = 0;
}

void TMyFileList::MergeIntoSortedTail() {
  // In ascending order of the upper-case name, then of the position.
  const auto less = [](const std::unique_ptr<TMyFile>& a, const std::unique_ptr<TMyFile>& b) {
    const int c = CompareNamesAscii(a->name_, b->name_);
    return c != 0 ? c < 0 : a->position_ < b->position_;
  };
  const int count = Count();
  std::vector<std::unique_ptr<TMyFile>> entries(static_cast<size_t>(count));
  for (int i = count - 1; i >= 0; --i) entries[static_cast<size_t>(i)] = Base::Detach(i);
  const auto middle = entries.begin() + sortedFrom_;
  std::sort(entries.begin(), middle, less);
  auto from = middle;
  for (auto head = entries.begin(); head != middle; ++head) {
    const auto at = std::lower_bound(from, entries.end(), *head, less);
    for (; from != at; ++from) Base::Add(std::move(*from));
    Base::Add(std::move(*head));
  }
  for (; from != entries.end(); ++from) Base::Add(std::move(*from));
  Renumber(0);
  sortedFrom_ = 0;
}

void TMyFileList::IndexAdd(TMyFile* entry) const {
  if (indexStale_ || entry->name_.empty()) return;
  TNameIndex::Slot& slot = index_.Add(entry);
  if (entry->position_ < slot.first->position_) slot.first = entry;
}

void TMyFileList::IndexRemove(TMyFile* entry) const {
  if (indexStale_ || entry->name_.empty()) return;
  TNameIndex::Slot* slot = index_.Find(entry->name_);
  if (slot == nullptr) return;
  const bool wasFirst = slot->first == entry;
  if (!index_.Drop(slot) || !wasFirst) return;
  // Names shared by several entries only come from odd input; a scan for the
  // next one in list order is fine there.
  for (int i = entry->position_ + 1; i < Count(); ++i) {
    TMyFile* other = Items(i);
    if (SameNameAscii(other->name_, entry->name_)) {
      slot->first = other;
      return;
    }
  }
}

void TMyFileList::Renumber(int from) {
  for (int i = from; i < Count(); ++i) Items(i)->position_ = i;
}

void TMyFileList::Rename(TMyFile* entry, const std::string& name) {
  IndexRemove(entry);
  entry->name_ = name;
  IndexAdd(entry);
  if (entry->position_ >= sortedFrom_) sortedFrom_ = entry->position_ + 1;
}

void TMyFileList::AppendedUnordered() { sortedFrom_ = Count(); }

void TMyFileList::AppendedInOrderOf(bool sourceInOrder, int first) {
  // Appended after this list's own entries, the tail is source's alone.
  sortedFrom_ = sourceInOrder ? first : Count();
}

// ---- TMyContaner ----

std::string TMyContaner::GetFileName() const {
  if (Number == 0 || owner_ == nullptr || owner_->Engine == nullptr) return "";
  return owner_->Engine->ContainerFileName(Number);
}

void TMyContaner::LoadFromFile(const std::string& path, TLoadParts parts, int32_t number) {
  // A header takes a few hundred bytes, seldom more.
  constexpr size_t kHeaderReadAhead = 4096;
  TBufferedFileReader reader(
      path, parts == lpHeader ? kHeaderReadAhead : TBufferedFileReader::kReadAhead);
  LoadFromStream(reader, parts, number);
}

void TMyContaner::LoadFromStream(TStream& stream, TLoadParts parts, int32_t number) {
  try {
    ReadFrom(stream, parts, number);
  } catch (const EDamagedContainer&) {
    throw;
  } catch (const Exception& e) {
    RaiseContainerReadFailure(stream.FileName(), e);
  }
}

void TMyContaner::ReadFrom(TStream& stream, TLoadParts parts, int32_t number) {
  Files.Clear();
  Loaded = false;
  RecordsLoaded = false;
  stream.SetPosition(0);
  int32_t count = 0;
  try {
    ReadString(stream);  // the magic; its value is not checked
    FormatVersion = ReadInt32(stream);
    if (FormatVersion < 1) {
      RecordsLoaded = true;
      return;
    }
    Number = ReadInt32(stream);
    PreviousNumber = ReadInt32(stream);
    NextNumber = ReadInt32(stream);
    Author = ReadString(stream);
    Email = ReadString(stream);
    Comment = ReadUtf8String(stream);
    ReadRaw8(stream, Date);
    count = ReadInt32(stream);
  } catch (const Exception& e) {
    if (e.Kind() == ekInputOutput) throw;
    throw Exception(Format("cannot read its header (%s)", e.what()));
  }
  // Before any record: the entries' bytes are judged by this Number.
  if (number != 0 && Number != number)
    throw Exception(Format("it holds revision %d where %d was expected", Number, number));
  if (count < 0 || count > stream.Remaining() / kMinRecordSize)
    throw Exception(Format("its entry count %d does not fit the file", count));
  if (parts == lpHeader) return;
  Files.Reserve(count);

  for (int32_t i = 0; i < count; ++i) {
    TMyFile* entry = Files.Add();
    try {
      entry->ReadHeader(stream);
    } catch (const Exception& e) {
      if (e.Kind() == ekInputOutput) throw;
      throw Exception(
          Format("cannot read the record of entry %d of %d (%s)", i + 1, count, e.what()));
    }
    CheckContentOffset(*entry, stream);
  }
  RecordsLoaded = true;
  if (parts == lpRecords) return;
  for (const auto& entry : Files) entry->ReadContent(stream);
  Loaded = true;
}

void TMyContaner::Unload() {
  if (!RecordsLoaded && Files.Empty()) return;
  Files.Clear();
  // Assigned anew, not cleared, so that they give back their memory too.
  Author = std::string();
  Email = std::string();
  Comment = std::string();
  Date = 0;
  Loaded = false;
  RecordsLoaded = false;
  NextNumber = 0;
  PreviousNumber = 0;
  FormatVersion = kContainerFormatVersion;
}

void TMyContaner::LoadContentFromFile(const std::string& path, TMyFile& entry) {
  TBufferedFileReader reader(path);
  try {
    entry.ReadContent(reader);
  } catch (const Exception& e) {
    RaiseContainerReadFailure(path, e);
  }
}

void TMyContaner::StreamContentsFromFile(const std::string& path, std::vector<TMyFile*> entries,
                                         const std::function<TByteSink(TMyFile&)>& begin,
                                         const std::function<void(TMyFile&)>& end) {
  // Blocks lie in the file in the order of their offsets: read that way, the
  // reader's look-ahead serves neighbouring blocks without seeking back.
  std::stable_sort(entries.begin(), entries.end(), [](const TMyFile* a, const TMyFile* b) {
    return a->ContentOffset < b->ContentOffset;
  });
  TBufferedFileReader reader(path);
  for (TMyFile* entry : entries) {
    const TByteSink sink = begin(*entry);
    // Only the file's own faults make the container damaged.
    bool inSink = false;
    const TByteSink guarded = [&](const uint8_t* bytes, size_t count) {
      inSink = true;
      sink(bytes, count);
      inSink = false;
    };
    try {
      entry->StreamContent(reader, guarded);
    } catch (const Exception& e) {
      if (inSink) throw;
      RaiseContainerReadFailure(path, e);
    }
    end(*entry);
  }
}

void TMyContaner::SaveToFile(const std::string& path) {
  TMemoryStream image;
  SaveToStream(image);
  WriteFileAtomically(path, [&](TStream& file) {
    file.WriteBuffer(image.Memory(), static_cast<size_t>(image.Size()));
  });
}

void TMyContaner::SaveToStream(TStream& stream, TPackedContents* packed) {
  TPackedContents own;
  if (packed == nullptr) {
    own.resize(static_cast<size_t>(Files.Count()));
    for (int i = 0; i < Files.Count(); ++i) {
      TMyFile* entry = Files[i];
      if (!entry->StoresCompressed() || entry->StreamsCompressed()) continue;
      entry->CheckContentSize();
      own[static_cast<size_t>(i)] = std::make_unique<TMemoryStream>();
      CompressMemoryStream(entry->Content, *own[static_cast<size_t>(i)]);
    }
    packed = &own;
  }
  const std::vector<int> withBytes = WriteRecords(stream, *packed);
  WriteBlocks(stream, *packed, withBytes);
}

std::vector<int> TMyContaner::WriteRecords(TStream& stream, const TPackedContents& packed) {
  // One pass before the first byte is written refuses an oversize content
  // and sizes the records and the blocks: the blocks follow the records in
  // record order, each a 4-byte length and its bytes, so that where each
  // lies is known before its record is written, and each record is written
  // once, with its block's offset. A revision has a record for every file
  // of its tree: each entry is visited twice, no more.
  std::vector<int64_t> blockSizes(static_cast<size_t>(Files.Count()));
  std::vector<int> withBytes;
  int64_t recordBytes = 0;
  for (int i = 0; i < Files.Count(); ++i) {
    Files.PrefetchAhead(i);
    TMyFile* entry = Files[i];
    entry->Compressed = entry->StoresCompressed();
    CheckPrefixedLength(static_cast<int64_t>(entry->Name().size()), "A string");
    if (entry->IsLink)
      CheckPrefixedLength(static_cast<int64_t>(entry->LinkName.size()), "A string");
    recordBytes += entry->RecordSize();
    const TMemoryStream* bytes = entry->BlockBytes(packed[static_cast<size_t>(i)].get());
    if (bytes != nullptr) withBytes.push_back(i);
    blockSizes[static_cast<size_t>(i)] =
        4 + (bytes != nullptr && !entry->StreamsCompressed() ? bytes->Size() : 0);
  }

  WriteString(stream, kContainerMagic);
  WriteInt32(stream, kContainerFormatVersion);
  WriteInt32(stream, Number);
  WriteInt32(stream, PreviousNumber);
  WriteInt32(stream, NextNumber);
  WriteString(stream, Author);
  WriteString(stream, Email);
  WriteUtf8String(stream, Comment);
  WriteRaw8(stream, Date);
  WriteInt32(stream, Files.Count());
  // The records are put straight into a memory stream's buffer (the
  // revision writer's), else gathered and written at once.
  const int64_t start = stream.Position();
  auto* memory = dynamic_cast<TMemoryStream*>(&stream);
  const bool direct = memory != nullptr && start == memory->Size();
  std::vector<uint8_t> gathered;
  uint8_t* at = nullptr;
  if (direct) {
    memory->SetSize(start + recordBytes);
    at = memory->Memory() + start;
  } else {
    gathered.resize(static_cast<size_t>(recordBytes));
    at = gathered.data();
  }
  const uint8_t* const first = at;
  int64_t offset = start + recordBytes;
  for (int i = 0; i < Files.Count(); ++i) {
    Files.PrefetchAhead(i);
    TMyFile* entry = Files[i];
    entry->ContentOffset = offset;
    offset += blockSizes[static_cast<size_t>(i)];
    at = entry->PutRecord(at, start + (at - first));
  }
  if (direct)
    memory->SetPosition(start + recordBytes);
  else
    stream.WriteBuffer(gathered.data(), gathered.size());
  return withBytes;
}

void TMyContaner::WriteBlocks(TStream& stream, const TPackedContents& packed,
                              const std::vector<int>& withBytes) {
  // Small blocks (an empty one is a 4-byte length) are gathered into one
  // write, large ones written as they are: a file stream is not buffered.
  constexpr int64_t kGathered = 1 << 20;
  TMemoryStream gathered;
  const auto flush = [&] {
    stream.WriteBuffer(gathered.Memory(), static_cast<size_t>(gathered.Size()));
    gathered.Clear();
  };
  // The first entry whose block lies elsewhere than WriteRecords wrote:
  // after one compressed as it was written.
  int moved = Files.Count();
  // The empty blocks of the entries from up to to (those without bytes):
  // their lengths of 0, written without visiting the entries unless an
  // earlier block moved them.
  const auto writeEmpty = [&](int from, int to) {
    static constexpr uint8_t kZeros[4096] = {};
    if (moved < from)
      for (int k = from; k < to; ++k)
        Files[k]->ContentOffset = stream.Position() + gathered.Size() + 4 * int64_t{k - from};
    for (int64_t left = int64_t{to - from} * 4; left > 0;) {
      const int64_t n = std::min<int64_t>(left, sizeof kZeros);
      gathered.WriteBuffer(kZeros, static_cast<size_t>(n));
      left -= n;
      if (gathered.Size() >= kGathered) flush();
    }
  };
  int next = 0;  // the first entry whose block is not written yet
  for (const int own : withBytes) {
    writeEmpty(next, own);
    next = own + 1;
    TMyFile* entry = Files[own];
    const TMemoryStream* bytes = entry->BlockBytes(packed[static_cast<size_t>(own)].get());
    if (moved < own) entry->ContentOffset = stream.Position() + gathered.Size();
    if (entry->StreamsCompressed()) {
      flush();
      const int64_t start = stream.Position();
      WriteInt32(stream, 0);
      const int64_t length =
          DeflateToStream(bytes->Memory(), bytes->Size(), stream, kMaxContentSize);
      if (length > kMaxContentSize) ThrowTooLarge(entry->Name(), length, "its compressed content");
      stream.SetPosition(start);
      WriteInt32(stream, static_cast<int32_t>(length));
      stream.SetPosition(start + 4 + length);
      moved = std::min(moved, own);
      continue;
    }
    const int64_t length = bytes != nullptr ? bytes->Size() : 0;
    WriteInt32(gathered, static_cast<int32_t>(length));
    if (length < kGathered) {
      if (length != 0) gathered.WriteBuffer(bytes->Memory(), static_cast<size_t>(length));
      if (gathered.Size() >= kGathered) flush();
      continue;
    }
    flush();
    stream.WriteBuffer(bytes->Memory(), static_cast<size_t>(length));
  }
  writeEmpty(next, Files.Count());
  flush();
  if (moved == Files.Count()) return;
  const int64_t end = stream.Position();
  for (int i = moved + 1; i < Files.Count(); ++i) {
    stream.SetPosition(Files[i]->OffsetSlotPos);
    WriteInt64(stream, Files[i]->ContentOffset);
  }
  stream.SetPosition(end);
}

void TMyContaner::AssignTo(TPersistent& dest) const {
  auto* container = dynamic_cast<TMyContaner*>(&dest);
  if (container == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  if (container == this) return;
  container->Files.Clear();
  container->FormatVersion = FormatVersion;
  for (const auto& entry : Files) {
    TMyFile* copy = container->Files.AddCopy(*entry);
    copy->Content.Assign(entry->Content.Memory(), static_cast<size_t>(entry->Content.Size()));
  }
}

// ---- TMyContanerList ----

TMyContaner* TMyContanerList::Add() {
  return TObjectList<TMyContaner>::Add(std::make_unique<TMyContaner>(this));
}

TMyContaner* TMyContanerList::Adopt(std::unique_ptr<TMyContaner> container) {
  container->owner_ = this;
  return TObjectList<TMyContaner>::Add(std::move(container));
}

TMyContaner* TMyContanerList::FindPrevious(const TMyContaner& container) const {
  if (container.PreviousNumber == 0) return nullptr;
  const int start = std::min(container.Number - 1, Count() - 1);
  for (int i = start; i >= 0; --i)
    if (Items(i)->Number == container.PreviousNumber) return Items(i);
  return nullptr;
}

void TMyContanerList::SortByNumber() {
  Sort([](const TMyContaner& a, const TMyContaner& b) { return a.Number < b.Number; });
}

// ---- TMyFS_Engine ----

std::string TMyFS_Engine::ObjectsFolder() const { return TStoreLayout(RootPath).ObjectsFolder(); }

std::string TMyFS_Engine::ContainerFileName(int32_t number) const {
  return TStoreLayout(RootPath).ContainerFileName(number);
}

TMyContaner* TMyFS_Engine::FindByNumber(int32_t number) const {
  // Sorted by LoadContainers, and each adopted revision's number follows the
  // last one: a run looks bytes up in a history of thousands of containers.
  const auto found = std::lower_bound(
      Containers.begin(), Containers.end(), number,
      [](const auto& container, int32_t wanted) { return container->Number < wanted; });
  return found != Containers.end() && (*found)->Number == number ? found->get() : nullptr;
}

int32_t TMyFS_Engine::NextFreeNumber() const {
  const TMyContaner* last = Containers.Last();
  if (last == nullptr) return 1;
  if (last->Number == std::numeric_limits<int32_t>::max())
    throw Exception(Format("No revision number is left after %d", last->Number));
  return last->Number + 1;
}

int32_t TMyFS_Engine::ReadContainerNumber(const std::string& path) {
  // Runs for every listed container each time a store is loaded, so it reads
  // the four bytes alone (ReadFileAt: open, one read, close).
  uint8_t bytes[4];
  if (ReadFileAt(path, kContainerNumberOffset, bytes, sizeof bytes) < sizeof bytes)
    ThrowDamagedContainer(path, "it is too short to hold a container header");
  TMemoryStream number;
  number.Assign(bytes, sizeof bytes);
  return ReadInt32(number);
}

void TMyFS_Engine::LoadContainers(const TMyHistoryData& history) {
  Containers.Clear();
  const std::string folder = ObjectsFolder();
  for (const auto& item : history.Items) {
    const std::string path = folder + item->FileName;
    if (!FileExists(path)) continue;
    Containers.Add()->Number = ReadContainerNumber(path);
  }
  Containers.SortByNumber();
  if (TMyContaner* last = Containers.Last()) LoadNumbered(*last);
}

void TMyFS_Engine::LoadNumbered(TMyContaner& container, TLoadParts parts) const {
  const int32_t number = container.Number;
  const std::string path = ContainerFileName(number);
  // The next Commit patches and numbers files by this Number, and entries
  // fetch their bytes by it.
  container.LoadFromFile(path, parts, number);
}

}  // namespace pellmor
