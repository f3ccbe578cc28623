/*
 * Replays a fixed sequence of working-file revisions through the store engine and checks what
 * reached disk. RunCommitSequence opens a fresh engine for each revision, stages the difference
 * between kStates[k - 1] and kStates[k] with StageRevision, and commits it. It can also hold
 * writes in a shared batch and reports each revision only once that batch is flushed.
 * RecordedRevisions reads the history's containers back. CheckRecordedRevisionsAndGoOn compares
 * them with kStates, checks the forward links and pending rename records, and then commits one
 * more revision to show the store still works after a stop.
 */
#include "tests/support/CommitSequence.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/Platform.h"
#include "store/RecordBatch.h"
#include "store/uQuarvEngine.h"
#include "tests/support/TempDir.h"

namespace pellmor::test {

namespace {

// A 400-byte payload computed from each byte's index, so b.bin carries bytes beyond plain text,
// starting with a zero byte, and stays unchanged from revision 1 to revision 2.
const std::string kBinary = [] {
  std::string bytes(400, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 256);
  return bytes;
}();

// The working files at each revision, and the renames that lead to it.
const std::vector<CommitFiles> kStates = {
    {},
    {{"a.txt", "alpha"}, {"b.bin", kBinary}, {"c.txt", "gamma"}, {"keep.txt", "keep"}},
    {{"a.txt", "alpha 2"},
     {"b.bin", kBinary},
     {"c.txt", "gamma"},
     {"d.txt", "delta"},
     {"keep.txt", "keep"}},
    {{"a.txt", "alpha 2"}, {"c2.txt", "gamma"}, {"d.txt", "delta"}, {"keep.txt", "keep"}},
    {{"a.txt", "alpha 4"}, {"c2.txt", "gamma"}, {"d2.txt", "delta"}, {"keep.txt", "keep"}},
};
// Indexed like kStates: entry k holds the renames, old name to new, that produce revision k.
// Revision 3 turns c.txt into c2.txt and revision 4 turns d.txt into d2.txt, matching the records
// PrepareSequence writes.
const std::vector<std::map<std::string, std::string>> kRenames = {
    {}, {}, {}, {{"c.txt", "c2.txt"}}, {{"d.txt", "d2.txt"}}};

// Copies exactly Size() bytes, so embedded zero bytes such as those of b.bin survive.
std::string Text(const TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()), stream.Size());
}

void SetBytes(TMyFile& entry, const std::string& bytes) {
  entry.Content.Assign(bytes.data(), bytes.size());
}

// Stages the step from revision k - 1 to k as the change loader would.
void StageRevision(TQuarv_Engine& engine, int k) {
  TMyFileList& index = engine.Index->Files;
  const CommitFiles& before = kStates[static_cast<size_t>(k - 1)];
  const CommitFiles& after = kStates[static_cast<size_t>(k)];
  const auto& renames = kRenames[static_cast<size_t>(k)];
  std::map<std::string, std::string> renamedTo;
  // A rename stages two entries that point at each other through LinkName: the new name as an
  // added file carrying the new bytes, and the old name marked deleted.
  for (const auto& [from, to] : renames) {
    TMyFile* added = index.FindOrAdd(to);
    SetBytes(*added, after.at(to));
    added->ChangeKind = ckAdded;
    added->IsLink = true;
    added->LinkName = from;
    TMyFile* removed = index.FindOrAdd(from);
    removed->IsLink = true;
    removed->Deleted = true;
    removed->LinkName = to;
    // Recorded so the plain pass below does not stage the new name a second time as an ordinary
    // add.
    renamedTo[to] = from;
  }
  // Unchanged files stay out of the index: for k = 3, a.txt keeps "alpha 2" and is skipped, while
  // for k = 4 it becomes "alpha 4" and is staged as ckModified.
  for (const auto& [name, bytes] : after) {
    if (renamedTo.count(name)) continue;
    const auto old = before.find(name);
    if (old != before.end() && old->second == bytes) continue;
    TMyFile* entry = index.FindOrAdd(name);
    SetBytes(*entry, bytes);
    entry->ChangeKind = old == before.end() ? ckAdded : ckModified;
  }
  // Files that vanish without being a rename source are marked deleted: at k = 3 that is b.bin,
  // while c.txt is skipped because its rename already staged it.
  for (const auto& [name, bytes] : before)
    if (!after.count(name) && !renames.count(name)) index.FindOrAdd(name)->Deleted = true;
}

}  // namespace

const CommitFiles& SequenceState(int k) { return kStates.at(static_cast<size_t>(k)); }

void PrepareSequence(const std::string& root) {
  // One record per rename, CRLF-terminated, in the form that CheckRecordedRevisionsAndGoOn
  // searches for.
  WriteFile(root + ".Quarv/Rename.txt", "\"c.txt\"->\"c2.txt\"\r\n\"d.txt\"->\"d2.txt\"\r\n");
}

void RunCommitSequence(const std::string& root, const std::function<void(int)>& recorded,
                       int batchEvery) {
  TRecordBatch batch;
  // Counts the revisions already reported, so each number reaches recorded once and in order.
  int flushed = 0;
  for (int k = 1; k <= kSequenceRevisions; ++k) {
    // A fresh engine per revision makes each commit start from what the previous one left behind.
    TQuarv_Engine engine(root);
    if (batchEvery > 0) engine.Batch = &batch;
    engine.Load();
    StageRevision(engine, k);
    engine.SaveIndex();
    engine.CommitUtc("revision " + std::to_string(k), "ann", 133000000000000000ULL + k, "a@b");
    // With batchEvery = 3, the first two commits stay in the batch, k = 3 flushes and reports 1, 2
    // and 3, and the final revision always flushes. With batchEvery <= 0, every revision is
    // flushed and reported at once.
    if (batchEvery > 0 && k % batchEvery != 0 && k != kSequenceRevisions) continue;
    batch.Flush();
    for (; flushed < k; ++flushed)
      if (recorded) recorded(flushed + 1);
  }
}

// Maps each revision in the loaded history to its non-deleted files and their contents. A revision
// without a container is reported as a test failure and left out of the map.
std::map<int, CommitFiles> RecordedRevisions(const std::string& root) {
  TQuarv_Engine engine(root);
  engine.Load();
  std::map<int, CommitFiles> revisions;
  for (const auto& item : engine.History.Items) {
    TMyContaner* container = engine.FileSystem->FindByNumber(item->Revision);
    if (container == nullptr) {
      ADD_FAILURE() << "revision " << item->Revision << " has no container";
      continue;
    }
    // A container found by number may not have its entries in memory yet, so it is loaded before
    // Files is read.
    if (!container->Loaded)
      container->LoadFromFile(engine.FileSystem->ContainerFileName(container->Number));
    CommitFiles& files = revisions[item->Revision];
    for (const auto& entry : container->Files) {
      if (entry->Deleted) continue;
      engine.LoadContent(*entry);
      files[entry->Name()] = Text(entry->Content);
    }
  }
  return revisions;
}

int CheckRecordedRevisionsAndGoOn(const std::string& root) {
  const std::map<int, CommitFiles> recorded = RecordedRevisions(root);
  const int count = static_cast<int>(recorded.size());
  // Assumes the surviving revisions are numbered 1..count, so each must equal its kStates entry
  // and all but the newest must link to the next.
  for (const auto& [number, files] : recorded) {
    EXPECT_EQ(files, SequenceState(number)) << "revision " << number;
    // Linked to the next one that the history lists.
    if (number < count) {
      TMyContaner container;
      container.LoadFromFile(root + ".Quarv/Objects/" + std::to_string(number) + ".dat", lpRecords);
      EXPECT_EQ(container.NextNumber, number + 1) << "revision " << number;
    }
  }

  // The rename records that the revisions not recorded consume are still in
  // the log: a revision lost with its batch did not take them along.
  const std::string renameFile = root + ".Quarv/Rename.txt";
  // A missing log reads as empty, so every expected record then fails.
  const std::string log = FileExists(renameFile) ? ReadFile(renameFile) : "";
  // For count = 2, revisions 3 and 4 were lost, so both the c.txt and the d.txt records must still
  // be present.
  for (int k = count + 1; k <= kSequenceRevisions; ++k)
    for (const auto& [from, to] : kRenames[static_cast<size_t>(k)])
      EXPECT_NE(log.find("\"" + from + "\"->\"" + to + "\""), std::string::npos)
          << "the record that revision " << k << " consumes was lost";

  // What the next revision should hold: the newest one's files with what
  // Index.dat stages applied to them.
  CommitFiles want = count > 0 ? SequenceState(count) : CommitFiles{};
  // Deleted staged entries drop out of the expected files, and the rest replace or add contents.
  if (FileExists(root + ".Quarv/Index.dat")) {
    TMyContaner staged;
    staged.LoadFromFile(root + ".Quarv/Index.dat");
    for (const auto& entry : staged.Files) {
      if (entry->Deleted)
        want.erase(entry->Name());
      else
        want[entry->Name()] = Text(entry->Content);
    }
  }
  want["after.txt"] = "written after the stop";
  {
    // Scoped so the engine is destroyed before the history is read back.
    TQuarv_Engine engine(root);
    engine.Load();
    TMyFile* added = engine.Index->Files.FindOrAdd("after.txt");
    SetBytes(*added, "written after the stop");
    added->ChangeKind = ckAdded;
    engine.CommitUtc("after the stop", "", 1, "");
  }
  const std::map<int, CommitFiles> after = RecordedRevisions(root);
  // Exactly one new revision, numbered right after the newest survivor, while every earlier
  // revision stays unchanged.
  EXPECT_EQ(static_cast<int>(after.size()), count + 1);
  if (after.count(count + 1)) {
    EXPECT_EQ(after.at(count + 1), want);
  }
  for (const auto& [number, files] : recorded) {
    if (after.count(number)) {
      EXPECT_EQ(after.at(number), files);
    }
  }
  if (count > 0) {
    TMyContaner previous;
    // The former newest container must now link forward to the revision just committed.
    previous.LoadFromFile(root + ".Quarv/Objects/" + std::to_string(count) + ".dat");
    EXPECT_EQ(previous.NextNumber, count + 1);
  }
  return count;
}

}  // namespace pellmor::test
