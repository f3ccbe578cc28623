// Fuzz target: Commits.txt. A record that loads names a well-formed commit
// and no negative revision on every line, finds each commit and revision at
// its first line, judges itself against a history without failing, and
// saves into a file that loads as the same record.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/InputFile.h"
#include "store/CommitRecord.h"

using namespace pellmor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WriteInputFile("Commits.txt", data, size);
  TCommitRecord record;
  try {
    record = TCommitRecord::Load(path);
  } catch (const Exception&) {
    return 0;  // "The commit record ... is damaged: line N ..."
  }
  const std::vector<TCommitRecordLine>& lines = record.Lines();
  int32_t newest = 0;
  for (const TCommitRecordLine& line : lines) {
    FUZZ_CHECK(IsRecordedCommitId(line.Commit));
    FUZZ_CHECK(line.Revision >= 0);
    if (line.Revision > newest) newest = line.Revision;
    const TCommitRecordLine* first = record.FindCommit(line.Commit);
    FUZZ_CHECK(first != nullptr && first->Commit == line.Commit && first <= &line);
    if (line.Revision > 0) {
      const TCommitRecordLine* named = record.FindRevision(line.Revision);
      FUZZ_CHECK(named != nullptr && named->Revision == line.Revision && named <= &line);
    }
  }
  FUZZ_CHECK(record.NewestRevision() == newest);
  // Judged against a history of the revisions 1 to 3: each problem names its
  // line, and a line has three at most (its commit again, its revision again
  // or out of order, and a revision the history does not list).
  const std::vector<std::string> problems = record.Problems({1, 2, 3});
  FUZZ_CHECK(problems.size() <= 3 * lines.size());
  for (const std::string& problem : problems) FUZZ_CHECK(problem.rfind("line ", 0) == 0);

  record.Save(path);
  const TCommitRecord again = TCommitRecord::Load(path);
  FUZZ_CHECK(again.Lines().size() == lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    FUZZ_CHECK(again.Lines()[i].Commit == lines[i].Commit);
    FUZZ_CHECK(again.Lines()[i].Revision == lines[i].Revision);
  }
  return 0;
}
