/*
 * Writes the small history through the builder's file, link, move and commit calls, then leaves
 * one untracked file and readies the folder for the store.
 */
#include "tests/support/SmallHistory.h"

#include <string>

#include "convert/StoreFolder.h"

namespace pellmor::test {

void BuildSmallHistory(GitRepoBuilder& repo) {
  std::string bytes(3000, 'x');
  // Byte i is i*13 mod 251, so byte 20 is 260 % 251 = 9, and big.bin is not one repeated byte.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 % 251);
  repo.WriteFile("a.txt", "alpha\n");
  repo.WriteFile("keep.txt", "keep\n");
  repo.WriteFile("src/main.c", "int main() { return 0; }\n");
  repo.WriteFile("tools/run.sh", "#!/bin/sh\n");
  repo.SetExecutable("tools/run.sh", true);
  repo.Symlink("link", "a.txt");
  repo.WriteFile("big.bin", bytes);
  repo.Commit("Start\n");
  repo.WriteFile("a.txt", "alpha 2\n");
  repo.WriteFile("dir/deep/x.txt", "deep\n");
  repo.WriteFile("b.txt", "beta\n");
  repo.Commit("Grow\n");
  repo.RemoveFile("dir/deep/x.txt");
  // One changed byte lets Prune change big.bin while its size stays 3000.
  bytes[100] = 'y';
  repo.WriteFile("big.bin", bytes);
  repo.Commit("Prune\n");
  // Nothing changed since Prune, so this commit is empty.
  repo.Commit("Nothing\n");
  repo.Move("b.txt", "moved/b.txt");
  repo.RemoveFile("link");
  repo.Symlink("link", "keep.txt");
  repo.Commit("Move\n");
  repo.WriteFile("keep.txt", "keep 2\n");
  repo.WriteFile("c.txt", "gamma\n");
  repo.Commit("Last\n");
  // Written after the last commit, so notes.txt stays untracked.
  repo.WriteFile("notes.txt", "my own notes\n");
  PrepareStoreFolder(repo.Folder());
}

}  // namespace pellmor::test
