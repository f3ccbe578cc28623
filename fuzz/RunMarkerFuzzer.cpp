// Fuzz target: Run.txt, the marker whose commits decide which files of the
// folder the next run removes. A marker that reads names a well-formed HEAD
// and well-formed held commits, each once and none of them HEAD, and writes
// back (in place over the longer file, or anew) into a file that reads as
// the same marker.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "convert/RunMarker.h"
#include "foundation/Exception.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/InputFile.h"
#include "store/CommitRecord.h"

using namespace pellmor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WriteInputFile("Run.txt", data, size);
  std::optional<TRunMarker> marker;
  try {
    marker = TRunMarker::Read(path);
  } catch (const Exception&) {
    return 0;  // "The run marker ... is damaged: ..."
  }
  FUZZ_CHECK(marker.has_value());
  FUZZ_CHECK(IsRecordedCommitId(marker->Head));
  const auto& held = marker->Holds;
  for (size_t i = 0; i < held.size(); ++i) {
    FUZZ_CHECK(IsRecordedCommitId(held[i]));
    FUZZ_CHECK(held[i] != marker->Head);
    FUZZ_CHECK(std::count(held.begin(), held.end(), held[i]) == 1);
  }

  // Over the fuzzed file (rewritten in place when it is long enough), then anew.
  for (int round = 0; round < 2; ++round) {
    marker->Write(path);
    const std::optional<TRunMarker> again = TRunMarker::Read(path);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->Head == marker->Head);
    FUZZ_CHECK(again->Holds == marker->Holds);
    std::remove(path.c_str());
  }
  return 0;
}
