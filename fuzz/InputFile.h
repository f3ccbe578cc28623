// For the targets whose reader takes a file path, not bytes: the fuzzed input
// written as a file of the given name in a folder of the process's own.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

inline std::string WriteInputFile(const std::string& name, const uint8_t* data, size_t size) {
  static const pellmor::test::TempDir dir;
  const std::string path = dir / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}
