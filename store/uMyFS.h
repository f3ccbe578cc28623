// The store's containers: one file per revision (.Quarv/Objects/N.dat) and the
// staging index (.Quarv/Index.dat), both in the container format described in
// docs/store-format.md. A container lists every file of its revision and
// carries the bytes of the files written in that revision; an entry whose
// bytes were written earlier names the revision that holds them
// (DataRevision).
//
// Ownership: TMyFS_Engine owns its TMyContanerList, the list owns its
// containers, a container owns its TMyFileList, the list owns its entries,
// an entry owns its Content. Every back pointer (Owner, Engine) is borrowed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AsciiText.h"
#include "foundation/Exception.h"
#include "foundation/Streams.h"
#include "foundation/uMyClasses.h"
#include "foundation/uMyHash.h"
#include "foundation/uMyStreamUtils.h"
#include "store/NameIndex.h"

namespace pellmor {

class TMyContaner;
class TMyContanerList;
class TMyFileList;
class TMyFS_Engine;
class TMyHistoryData;

// Compressed content blocks of a container's entries, made ahead of saving it
// (TContentPacking), in the order of its Files. Shared with the cache of
// recent compressed contents (TPackedContentCache), and never changed once
// made.
using TPackedContents = std::vector<std::shared_ptr<TMemoryStream>>;

// Constants of the container format (docs/store-format.md).
inline constexpr char kContainerMagic[] = "Quarv";
inline constexpr int32_t kContainerFormatVersion = 1;
inline constexpr int64_t kContainerNumberOffset = 13;      // Number, 4 bytes
inline constexpr int64_t kContainerNextNumberOffset = 21;  // NextNumber, 4 bytes
// The bytes of an entry record between its name and its rename link (or
// its block's offset): Version to LastAccessTime.
inline constexpr int64_t kRecordFixedBytes = 72;
// Contents up to this many bytes are stored as they are, larger ones compressed.
inline constexpr int64_t kMaxUncompressedContent = 255;
// The largest content (and compressed content) a 4-byte block length can hold.
inline constexpr int64_t kMaxContentSize = 2147483647;
// Contents larger than this are compressed piece by piece as their block is
// written (DeflateToStream), not beforehand: their compressed bytes are
// never held whole beside them.
inline constexpr int64_t kStreamedContent = int64_t{64} << 20;

// Raises "File '<name>' is too large to store: its content has <size> bytes
// (at most 2147483647)" for a size beyond kMaxContentSize.
void CheckContentSize(const std::string& name, int64_t size);

// ChangeKind values the program writes.
inline constexpr uint8_t ckNone = 0;  // only marked deleted
inline constexpr uint8_t ckModified = 1;
inline constexpr uint8_t ckAdded = 2;
inline constexpr uint8_t ckUnchanged = 3;  // carried over from the previous revision
// Values the program never writes, which Commit reads as ckModified all the
// same: a change to a file that the previous revision holds.
inline constexpr uint8_t ckReadAsModified4 = 4;
inline constexpr uint8_t ckReadAsModified5 = 5;

// Whether a staged entry's ChangeKind says it changes a file that the
// previous revision holds (ckModified and the two read as it).
inline bool IsModificationKind(uint8_t kind) {
  return kind == ckModified || kind == ckReadAsModified4 || kind == ckReadAsModified5;
}

// A container file (or stream) that cannot be read as a container: cut
// short, offsets or lengths outside the file, bad compressed data. The
// message names the file: "Container '<path>' is damaged: <reason>". Its
// kind is ekDamaged. A failure of the system to read the file is not
// damage: it is raised as the file layer's own error (ekInputOutput).
class EDamagedContainer : public Exception {
 public:
  explicit EDamagedContainer(const std::string& message) : Exception(message, ekDamaged) {}
};

// Raises EDamagedContainer "Container '<path>' is damaged: <reason>".
[[noreturn]] void ThrowDamagedContainer(const std::string& path, const std::string& reason);
// For a failure met while reading the container at path; call it inside the
// handler that caught failure. The system's failure to read (ekInputOutput)
// is raised again as it is, since the file may well be whole; any other
// failure is raised as the container's damage (ThrowDamagedContainer).
[[noreturn]] void RaiseContainerReadFailure(const std::string& path, const Exception& failure);

// What LoadFromFile / LoadFromStream read.
enum TLoadParts {
  lpHeader,      // the header alone: number, links, author, e-mail, comment, date
  lpRecords,     // header and entry records; every Content stays empty
  lpEverything,  // header, entry records and content blocks
};

// One stored-file entry of a container. Created by its TMyFileList (Add,
// AddCopy, FindOrAdd), which owns it; Owner() is that list.
class TMyFile : public TPersistent {
 public:
  explicit TMyFile(TMyFileList* owner) : owner_(owner) {}
  const char* ClassName() const override { return "TMyFile"; }

  // Relative name with '\' between folders, letter case as recorded.
  const std::string& Name() const { return name_; }
  // Name with ASCII a-z upper-cased: the key of every lookup and of the
  // sort. Made from Name when asked for, so that an entry holds its name once.
  std::string UpperName() const { return UpperCaseAscii(name_); }
  // Sets Name (and with it UpperName); the owning list's name index follows.
  void SetName(const std::string& name);

  TMyFileList* Owner() const { return owner_; }
  // The container whose list holds this entry, or nullptr.
  TMyContaner* Container() const;

  // Content := the whole of stream, positioned at 0.
  void SetContent(TStream& stream);
  // Content := bytes, moved, not copied: bytes are left empty.
  void TakeContent(TMemoryStream& bytes);
  // Whether Name carries a text extension (FileTypes.IsTextFile).
  bool IsText() const;
  // Hash := the content digest of Content (all zeros when empty).
  void ComputeHash();
  // Raises "File '<Name>' is too large to store: ..." when Content holds more
  // than kMaxContentSize bytes, the most a content block can carry.
  void CheckContentSize() const;

  // Puts the entry record at `at`, which lies at `position` of the
  // container, and returns the byte after it: remembers OffsetSlotPos and
  // puts Compressed and ContentOffset as they stand. The caller has decided
  // Compressed (StoresCompressed) and checked that the names fit their
  // 4-byte lengths.
  uint8_t* PutRecord(uint8_t* at, int64_t position);
  // How many bytes PutRecord puts.
  int64_t RecordSize() const;
  void ReadHeader(TStream& stream);
  // Whether the record is to mark the bytes compressed: they are this
  // container's own (DataRevision is its Number) and longer than
  // kMaxUncompressedContent.
  bool StoresCompressed() const;
  // Whether the bytes stored compressed are compressed as the block is
  // written, not beforehand: more than kStreamedContent of them.
  bool StreamsCompressed() const;
  // The bytes of the entry's content block, as Compressed says:
  // packed (Content compressed already) when Compressed, Content when the
  // bytes are the container's own and stored as they are (or compressed as
  // they are written: StreamsCompressed), nullptr for an empty block (the
  // bytes live in revision DataRevision). Raises "File '%s' is too large to
  // store..." for bytes that a block's 4-byte length cannot hold.
  const TMemoryStream* BlockBytes(const TMemoryStream* packed) const;
  // Reads the block at ContentOffset into Content (decompressed when
  // Compressed); a length of 0 or below leaves Content as it is. Never reads
  // outside the stream: a block that ReadBlockLength refuses, bad compressed
  // data, data that expands beyond ContentBound, or compressed data of no
  // more than kMaxUncompressedContent bytes raises an Exception whose
  // message says which entry and what was wrong, and takes no more memory
  // than the content really has (a block that could expand to more than 64
  // MiB is measured, piece by piece, before it is expanded into Content).
  void ReadContent(TStream& stream);
  // The same bytes handed to sink piece by piece as they are expanded, never
  // held whole (Content is left alone); nothing is handed on for an empty
  // block. Raises as ReadContent does; what sink raises passes through.
  void StreamContent(TStream& stream, const TByteSink& sink) const;
  // Reads the length of the block at ContentOffset and leaves stream after
  // it; returns the count of its bytes (0 for a length of 0 or below).
  // Raises when the block does not fit the file, or breaks the format's rules
  // on its length: it holds bytes though DataRevision names another revision
  // than its container's, none though Compressed, or more than
  // kMaxUncompressedContent though not Compressed.
  int32_t ReadBlockLength(TStream& stream) const;
  // The most bytes a compressed block of blockLength bytes may expand to:
  // what deflate can code in that many bytes (MaxInflatedSize), and never
  // more than a content can hold (kMaxContentSize).
  static int64_t ContentBound(int32_t blockLength);

  uint64_t LastWriteTime = 0;   // FILETIME, UTC
  uint64_t CreationTime = 0;    // FILETIME, UTC
  uint64_t LastAccessTime = 0;  // FILETIME, UTC
  uint32_t Attributes = 0;      // Windows attribute bits (foundation/Platform.h)
  TMemoryStream Content;        // the file's bytes, uncompressed
  bool Untouched = true;        // working state of the change staging
  int64_t OffsetSlotPos = 0;    // while saving: where ContentOffset is written
  int64_t ContentOffset = 0;    // position of the content block in the file
  bool Seen = false;            // working state of the change loader
  bool Deleted = false;         // the file does not exist in this revision
  int32_t DataRevision = 0;     // the container that holds the bytes; 0 while staged
  TContentDigest Hash{};        // SHA-256 of Content, all zeros when empty
  int32_t Version = 0;          // 1 when first recorded, +1 at every recorded change
  uint8_t ChangeKind = ckNone;  // what happened in this revision (ck* values)
  std::string LinkName;         // the other side of a rename pair (only when IsLink)
  bool IsLink = false;          // one side of a rename pair
  bool Compressed = false;      // the content block in this file is zlib data

 protected:
  // Copies Name, the times, Deleted, Untouched, Seen, Attributes, Hash,
  // DataRevision, Version and ChangeKind into another TMyFile and zeroes its
  // offsets; not IsLink, LinkName, Compressed nor Content.
  void AssignTo(TPersistent& dest) const override;

 private:
  friend class TMyFileList;

  // Says what was wrong with a compressed block of blockLength bytes.
  [[noreturn]] void ThrowBadCompressedData(int32_t blockLength,
                                           const EDecompressionError& error) const;

  TMyFileList* owner_;
  int position_ = -1;  // position in owner_, kept by the list
  std::string name_;
};

// Asks the processor ahead for the entries that follow entry i of a pass over
// count entries (entryAt(k) gives the k-th): the fields of the one 16 on and
// the name of the one 8 on, whose fields are in by then. A pass over a large
// revision (a tree's worth of entries, every revision) otherwise waits on
// memory at each entry in turn.
template <typename EntryAt>
[[gnu::always_inline]] inline void PrefetchEntriesAfter(size_t i, size_t count,
                                                        const EntryAt& entryAt) {
  constexpr size_t kFarAhead = 16;
  constexpr size_t kNearAhead = 8;
  if (i + kFarAhead < count) {
    const char* fields = reinterpret_cast<const char*>(entryAt(i + kFarAhead));
    for (size_t line = 0; line < sizeof(TMyFile); line += 64) __builtin_prefetch(fields + line);
  }
  if (i + kNearAhead < count) __builtin_prefetch(entryAt(i + kNearAhead)->Name().data());
}

// The entries of one container, in insertion order until sorted. Built on
// TObjectList; only the operations below change it, so that the name index
// (upper-case name -> first entry in list order) stays in step and lookups by
// name take constant time. An entry's SetName updates the index too.
class TMyFileList : private TObjectList<TMyFile> {
  using Base = TObjectList<TMyFile>;

 public:
  // owner may be nullptr for a list that belongs to no container.
  explicit TMyFileList(TMyContaner* owner) : owner_(owner) {}
  ~TMyFileList() override;

  TMyContaner* Owner() const { return owner_; }

  using Base::begin;
  using Base::Count;
  using Base::Empty;
  using Base::end;
  using Base::First;
  using Base::Items;
  using Base::Last;
  using Base::operator[];
  // Position of this entry in the list, or -1. Constant time.
  int IndexOf(const TMyFile* entry) const;
  // PrefetchEntriesAfter for a pass over the list in its order, at entry i.
  void PrefetchAhead(int i) const {
    PrefetchEntriesAfter(static_cast<size_t>(i), static_cast<size_t>(Count()), [this](size_t k) {
      return begin()[static_cast<std::ptrdiff_t>(k)].get();
    });
  }

  // Appends a new empty entry owned by this list.
  TMyFile* Add();
  // Appends an entry taken from another list (Detach); it becomes this list's.
  TMyFile* Add(std::unique_ptr<TMyFile> entry);
  // Add(), then Assign(entry) into it (no content, no rename link).
  TMyFile* AddCopy(const TMyFile& entry);
  // AddCopy(entry) unless FindByName(entry.Name()) finds an entry, with one
  // search of the name index for both. Returns the copy, or nullptr.
  TMyFile* AddCopyUnlessPresent(const TMyFile& entry);
  // AddCopyUnlessPresent for every entry of source (another list), in source
  // order, each copy handed to finish (when given) as it is made; returns the
  // position of the first copy (the copies fill the list from there).
  // The copies join the name index when it is next needed, so that a list
  // that is only sorted, written and dropped afterwards (a revision being
  // recorded) never spends the time to index them.
  int AddCopiesUnlessPresent(const TMyFileList& source,
                             const std::function<void(TMyFile&)>& finish = nullptr);
  // What AddCopiesUnlessPresent adds, with the entries themselves taken out of
  // source instead of copies made: each moved entry is left as a copy would
  // be (no content, no rename link, offsets zero). source keeps, in its
  // order, the entries whose names this list held. Cheaper than copying
  // when source is dropped afterwards, and the name index comes along with
  // the entries: the cost is a lookup per entry of this list (a revision's
  // changes), not per entry moved.
  int MoveEntriesUnlessPresent(TMyFileList& source,
                               const std::function<void(TMyFile&)>& finish = nullptr);
  // The first entry, in list order, whose UpperName equals the upper case of
  // name; nullptr when none. position (when given) receives its position or -1.
  TMyFile* FindByName(const std::string& name, int* position = nullptr) const;
  // FindByName, or a new entry with that name appended.
  TMyFile* FindOrAdd(const std::string& name);
  // The first entry, in list order, with IsLink set, Deleted equal to deleted
  // and the name (compared as FindByName does); nullptr when none.
  TMyFile* FindLink(const std::string& name, bool deleted, int* position = nullptr) const;

  // Removes and frees the entry at position i.
  void Delete(int i);
  // Removes the entry at position i and hands it to the caller (Owner() becomes nullptr).
  std::unique_ptr<TMyFile> Detach(int i);
  void Clear();
  // Makes room in the name index for count entries in all, so that adding
  // them does not rebuild it as it grows.
  void Reserve(int count);
  // Ascending ordinal order of UpperName; entries with equal names keep their order.
  void SortByName();

 private:
  friend class TMyFile;

  // Brings the index up to date after AddCopiesUnlessPresent left it stale.
  void EnsureIndexed() const;
  // Do nothing while the index is stale: its rebuild will see the change.
  void IndexAdd(TMyFile* entry) const;
  void IndexRemove(TMyFile* entry) const;
  void Renumber(int from);
  // SortByName by merging the entries before sortedFrom_ into the tail.
  void MergeIntoSortedTail();
  // sortedFrom_ after an entry was appended, or entries in an order the list
  // does not know.
  void AppendedUnordered();
  // sortedFrom_ after the entries from first on were appended in the order
  // of another list, which was in order or not.
  void AppendedInOrderOf(bool sourceInOrder, int first);
  void Rename(TMyFile* entry, const std::string& name);

  TMyContaner* owner_;
  // Entries with an empty name are not indexed; they are found by a scan.
  // Lookups may rebuild a stale index, hence mutable.
  mutable TNameIndex index_;
  mutable bool indexStale_ = false;
  // The entries from this position on are known to be in SortByName's
  // order; the ones before it may be in any. A revision recorded from its
  // changes and the entries carried over from a sorted one is sorted by
  // merging the few into the many.
  int sortedFrom_ = 0;
};

// One container: a revision's header and its entries, or the index.
class TMyContaner : public TPersistent {
 public:
  // owner: the list that holds the container, or nullptr for a container
  // owned elsewhere (the engine's index, a merged view).
  explicit TMyContaner(TMyContanerList* owner = nullptr) : Files(this), owner_(owner) {}
  const char* ClassName() const override { return "TMyContaner"; }

  TMyContanerList* Owner() const { return owner_; }

  // The path of this revision's file (RootPath/.Quarv/Objects/<Number>.dat)
  // when Number is not 0 and the container belongs to a TMyContanerList with
  // an engine; otherwise "".
  std::string GetFileName() const;

  // Reads the container from a file. Files is cleared first (entries obtained
  // earlier are freed). A FormatVersion below 1 leaves the container empty.
  // Loaded is set once everything was read (lpEverything). Raises the file
  // layer's open and read errors as they are, or EDamagedContainer naming
  // path when the bytes are not a whole container; never reads outside the
  // file, and allocates no more than the file's size for a length the file
  // claims. number, when not 0, is the revision the file must hold: a
  // header of another Number raises "it holds revision N where number was
  // expected" before any record is read.
  void LoadFromFile(const std::string& path, TLoadParts parts = lpEverything, int32_t number = 0);
  void LoadFromStream(TStream& stream, TLoadParts parts = lpEverything, int32_t number = 0);
  // Reads one entry's content block from this container's file (entry's
  // ContentOffset and Compressed as its record gave them), for readers that
  // loaded lpRecords. Raises as LoadFromFile does.
  void LoadContentFromFile(const std::string& path, TMyFile& entry);
  // Streams the content blocks of several entries through one open file, in
  // ascending ContentOffset: each entry's bytes go, piece by piece as they
  // are expanded (TMyFile::StreamContent), to the sink that begin(entry)
  // returns, and end(entry) follows its last piece. No content is held whole.
  // Raises as LoadFromFile does for the file's faults; what the sinks, begin
  // and end raise passes through unchanged.
  void StreamContentsFromFile(const std::string& path, std::vector<TMyFile*> entries,
                              const std::function<TByteSink(TMyFile&)>& begin,
                              const std::function<void(TMyFile&)>& end);

  // Writes the container: header, entry records (each with its block's
  // offset), content blocks. SaveToFile builds the image in memory
  // and replaces the file atomically (WriteFileAtomically), so a failure
  // (such as a content too large to store) leaves the file as it was.
  void SaveToFile(const std::string& path);
  // packed, when given, holds what TContentPacking made of these entries;
  // else the entries are compressed here.
  void SaveToStream(TStream& stream, TPackedContents* packed = nullptr);
  // The two halves of SaveToStream, for a writer that holds the small part
  // in memory and writes the blocks straight to the file: WriteRecords
  // writes the header and the entry records, each ContentOffset where its
  // block lies when WriteBlocks writes the blocks right after them (a block
  // compressed as it is written counts as empty until then: WriteBlocks
  // then writes the offsets that follow it into the records again). packed
  // holds the bytes of every entry stored compressed but streamed. A
  // content too large to store is refused before anything is written.
  // WriteRecords returns the positions of the entries whose blocks hold
  // bytes, which WriteBlocks takes: the other blocks are empty, and their
  // entries (a revision's carried-over ones) are not visited again.
  [[nodiscard]] std::vector<int> WriteRecords(TStream& stream, const TPackedContents& packed);
  void WriteBlocks(TStream& stream, const TPackedContents& packed,
                   const std::vector<int>& withBytes);

  // Back to what a container list holds of a revision it has not read: its
  // Number only (no entries, no header fields, not loaded).
  void Unload();

  // Files in ascending ordinal order of UpperName.
  void SortFiles() { Files.SortByName(); }

  uint64_t Date = 0;   // FILETIME of the revision, UTC
  int32_t Number = 0;  // revision number; 0 for the index
  TMyFileList Files;
  std::string Author;
  std::string Email;
  std::string Comment;  // stored as UTF-8
  bool Loaded = false;  // read in full from a file or stream
  // The header and entry records are read (by either load); Contents may be empty.
  bool RecordsLoaded = false;
  int32_t NextNumber = 0;
  int32_t PreviousNumber = 0;
  int32_t FormatVersion = kContainerFormatVersion;

 protected:
  // Into another TMyContaner: clears its Files, copies FormatVersion and
  // appends a copy (AddCopy plus content) of every entry. Header fields are
  // not copied.
  void AssignTo(TPersistent& dest) const override;

 private:
  friend class TMyContanerList;

  void ReadFrom(TStream& stream, TLoadParts parts, int32_t number);

  TMyContanerList* owner_;
};

// The known containers of a store, sorted by Number after LoadContainers.
class TMyContanerList : public TObjectList<TMyContaner> {
 public:
  explicit TMyContanerList(TMyFS_Engine* engine) : Engine(engine) {}

  // Appends a new empty container owned by this list.
  TMyContaner* Add();
  // Appends a container made elsewhere (the engine's index once recorded),
  // owned by this list from now on.
  TMyContaner* Adopt(std::unique_ptr<TMyContaner> container);
  // The container numbered container.PreviousNumber, searched from position
  // Number - 1 (or the last) down to 0; nullptr when PreviousNumber is 0 or
  // no container matches.
  TMyContaner* FindPrevious(const TMyContaner& container) const;
  // Ascending Number.
  void SortByNumber();

  TMyFS_Engine* Engine;  // borrowed
};

// The containers of the store under RootPath.
class TMyFS_Engine {
 public:
  // rootPath: the working root folder, ending in '/'.
  explicit TMyFS_Engine(std::string rootPath) : RootPath(std::move(rootPath)), Containers(this) {}

  // RootPath/.Quarv/Objects/ and RootPath/.Quarv/Objects/<number>.dat.
  std::string ObjectsFolder() const;
  std::string ContainerFileName(int32_t number) const;

  // The first container with this Number, or nullptr.
  TMyContaner* FindByNumber(int32_t number) const;
  // The newest container's Number + 1, or 1 for an empty store.
  int32_t NextFreeNumber() const;
  // The Number in a container file's header, reading nothing else. Raises the
  // file layer's open error, or EDamagedContainer when the file is too short.
  static int32_t ReadContainerNumber(const std::string& path);
  // Rebuilds Containers from the history: one container (Number only) per
  // history line whose file exists, sorted by Number; the newest is then read
  // in full from ContainerFileName(its Number).
  void LoadContainers(const TMyHistoryData& history);
  // Reads a container (in full, or its records only) from
  // ContainerFileName(its Number). Raises as LoadFromFile does, and
  // EDamagedContainer when the file holds another revision: a revision is
  // never mistaken for another.
  void LoadNumbered(TMyContaner& container, TLoadParts parts = lpEverything) const;

  std::string RootPath;
  TMyContanerList Containers;
};

}  // namespace pellmor
