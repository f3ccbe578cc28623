/*
 * Builds Git repositories for tests by editing the working folder directly (files, links, modes)
 * or by running git through Git and TryGit, which add an isolating environment and run it with
 * RunProgram. Commits, merges and annotated tags take their author and committer from
 * SignatureEnvironment, which moves the builder's clock one minute on each call, so commits
 * without set times get rising times. Raw objects reach git through one scratch file inside .git
 * that each ScratchFile call overwrites, so git must read it before the next call.
 */
#include "tests/support/GitRepoBuilder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/RunProgram.h"

namespace pellmor::test {

namespace {

// Git's raw date form, "@seconds ±hhmm": seconds 1500000060 with offset -90 gives magnitude 90 and
// "@1500000060 -0130".
std::string GitDate(int64_t seconds, int offset_minutes) {
  const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char text[64];
  std::snprintf(text, sizeof text, "@%lld %c%02d%02d", static_cast<long long>(seconds),
                offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

}  // namespace

GitRepoBuilder::GitRepoBuilder(std::string folder) : folder_(std::move(folder)) {
  // The trailing '/' lets every later path be built as folder_ + relative.
  if (folder_.empty() || folder_.back() != '/') folder_ += '/';
  std::filesystem::create_directories(folder_);
  Git({"init", "-q", "-b", "main", "."});
}

void GitRepoBuilder::WriteFile(const std::string& relative, const std::string& bytes) {
  const std::filesystem::path path = folder_ + relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A file that could not be opened leaves the stream failed, so the flush reports that too.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void GitRepoBuilder::RemoveFile(const std::string& relative) {
  if (::unlink((folder_ + relative).c_str()) != 0)
    throw std::runtime_error("cannot delete " + relative + ": " + std::strerror(errno));
}

void GitRepoBuilder::Symlink(const std::string& relative, const std::string& target) {
  const std::filesystem::path path = folder_ + relative;
  std::filesystem::create_directories(path.parent_path());
  if (::symlink(target.c_str(), path.c_str()) != 0)
    throw std::runtime_error("cannot link " + relative + ": " + std::strerror(errno));
}

void GitRepoBuilder::SetExecutable(const std::string& relative, bool executable) {
  const std::string path = folder_ + relative;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + relative);
  // Sets or clears all three execute bits and keeps the rest: 0644 becomes 0755, and 0755 becomes
  // 0644.
  const mode_t mode = executable ? (st.st_mode | 0111) : (st.st_mode & ~mode_t{0111});
  if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + relative);
}

void GitRepoBuilder::Move(const std::string& from, const std::string& to) {
  // git mv does not create the destination's folders, so they are made first.
  std::filesystem::create_directories(std::filesystem::path(folder_ + to).parent_path());
  Git({"mv", from, to});
}

std::vector<std::string> GitRepoBuilder::SignatureEnvironment(const CommitOptions& options) {
  // The clock moves on every call, even when every time is given, so the first default time is
  // 1500000060.
  clock_ += 60;
  const int64_t author_time = options.Author.Seconds.value_or(clock_);
  const GitSignature& committer = options.Committer ? *options.Committer : options.Author;
  // An unset committer time follows the author's time, not the clock.
  const int64_t committer_time = committer.Seconds.value_or(author_time);
  return {"GIT_AUTHOR_NAME=" + options.Author.Name,
          "GIT_AUTHOR_EMAIL=" + options.Author.Email,
          "GIT_AUTHOR_DATE=" + GitDate(author_time, options.Author.OffsetMinutes),
          "GIT_COMMITTER_NAME=" + committer.Name,
          "GIT_COMMITTER_EMAIL=" + committer.Email,
          "GIT_COMMITTER_DATE=" + GitDate(committer_time, committer.OffsetMinutes)};
}

std::string GitRepoBuilder::Commit(const std::string& message, const CommitOptions& options) {
  Git({"add", "-A"});
  const std::string message_file = ScratchFile(message);
  std::vector<std::string> args = {
      "-c",
      "i18n.commitEncoding=" + (options.Encoding.empty() ? "UTF-8" : options.Encoding),
      "commit",
      "-q",
      "--allow-empty",
      "--allow-empty-message",
      "--no-verify",
      "--cleanup=verbatim",
      "-F",
      message_file};
  Git(args, SignatureEnvironment(options));
  std::filesystem::remove(message_file);
  return RevParse("HEAD");
}

std::string GitRepoBuilder::CommitRawMessage(const std::string& message,
                                             const CommitOptions& options) {
  std::string object = "tree " + StageTree() + "\n";
  // An empty repository has no HEAD commit yet: the first commit has no parent.
  std::string parent;
  // In an empty repository the check fails without throwing, and the commit gets no parent; substr
  // drops the newline after the id.
  if (TryGit({"rev-parse", "-q", "--verify", "HEAD"}, parent))
    object += "parent " + parent.substr(0, 40) + "\n";
  const std::vector<std::string> env = SignatureEnvironment(options);
  // env holds NAME, EMAIL and "@seconds zone" for the author, then the committer.
  const auto value = [&](size_t i) { return env[i].substr(env[i].find('=') + 1); };
  object += "author " + value(0) + " <" + value(1) + "> " + value(2).substr(1) + "\n";
  object += "committer " + value(3) + " <" + value(4) + "> " + value(5).substr(1) + "\n";
  if (!options.Encoding.empty()) object += "encoding " + options.Encoding + "\n";
  object += "\n" + message;
  return WriteCommitObject(object);
}

std::string GitRepoBuilder::StageTree() {
  Git({"add", "-A"});
  std::string tree = Git({"write-tree"});
  // Cuts the output to the 40-digit id, dropping its newline.
  tree.resize(40);
  return tree;
}

std::string GitRepoBuilder::WriteCommitObject(const std::string& text) {
  // --literally writes the object without checking its form; update-ref then moves the ref HEAD
  // names.
  std::string id = Git({"hash-object", "-t", "commit", "-w", "--literally", ScratchFile(text)});
  id.resize(40);
  Git({"update-ref", "HEAD", id});
  std::filesystem::remove(folder_ + ".git/TEST_SCRATCH");
  return id;
}

void GitRepoBuilder::Tag(const std::string& name, const std::string& revision, bool annotated) {
  if (annotated)
    Git({"tag", "-a", "-m", "Tag " + name, name, revision}, SignatureEnvironment({}));
  else
    Git({"tag", name, revision});
}

void GitRepoBuilder::Branch(const std::string& name) { Git({"branch", name}); }

void GitRepoBuilder::Switch(const std::string& name) { Git({"checkout", "-q", name}); }

std::string GitRepoBuilder::Merge(const std::string& branch, const std::string& message,
                                  const CommitOptions& options) {
  // --no-ff forces a merge commit, and --no-edit keeps git from asking for a message.
  Git({"merge", "-q", "--no-ff", "--no-edit", "-m", message, branch},
      SignatureEnvironment(options));
  return RevParse("HEAD");
}

std::string GitRepoBuilder::WriteBlob(const std::string& bytes) {
  std::string id = Git({"hash-object", "-w", ScratchFile(bytes)});
  id.resize(40);
  return id;
}

std::string GitRepoBuilder::MakeTree(const std::string& listing) {
  // mktree reads its listing from standard input, so the scratch file goes in as inputFile.
  std::string id = Git({"mktree"}, {}, ScratchFile(listing));
  id.resize(40);
  return id;
}

std::string GitRepoBuilder::WriteTree(const std::vector<RawTreeEntry>& entries) {
  std::string object;
  for (const RawTreeEntry& entry : entries) {
    // Each entry is the mode, a space, the name, a NUL byte, then the id as raw bytes: each pair
    // of hex digits becomes one byte, "1f" becoming 0x1F.
    object += entry.Mode + " " + entry.Name + '\0';
    for (size_t i = 0; i + 1 < entry.Id.size(); i += 2)
      object += static_cast<char>(std::stoi(entry.Id.substr(i, 2), nullptr, 16));
  }
  std::string id = Git({"hash-object", "-t", "tree", "-w", "--literally", ScratchFile(object)});
  id.resize(40);
  return id;
}

std::string GitRepoBuilder::CommitTree(const std::string& tree, const std::string& message,
                                       const CommitOptions& options) {
  std::vector<std::string> args = {"commit-tree", tree, "-m", message};
  std::string parent;
  // As in CommitRawMessage, HEAD's commit becomes the parent only when it exists.
  if (TryGit({"rev-parse", "-q", "--verify", "HEAD"}, parent))
    args.insert(args.end(), {"-p", parent.substr(0, 40)});
  std::string id = Git(args, SignatureEnvironment(options));
  id.resize(40);
  Git({"update-ref", "HEAD", id});
  return id;
}

std::string GitRepoBuilder::ScratchFile(const std::string& bytes) {
  // Inside .git: no byte passes the command line, and the working tree stays clean.
  const std::string path = folder_ + ".git/TEST_SCRATCH";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string GitRepoBuilder::RevParse(const std::string& revision) {
  // ^{commit} peels a tag to the commit it names; the loop then drops the line ending.
  std::string id = Git({"rev-parse", "--verify", revision + "^{commit}"});
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  return id;
}

bool GitRepoBuilder::TryGit(const std::vector<std::string>& args, std::string& out,
                            const std::vector<std::string>& environment, std::string* err,
                            const std::string& inputFile) {
  // Standard input is /dev/null unless a shell redirects it from inputFile.
  std::vector<std::string> argv = {"git"};
  // The shell gets inputFile as $0 and args as "$@"; exec replaces it with git, so the status seen
  // is git's own.
  if (!inputFile.empty()) argv = {"sh", "-c", "exec git \"$@\" < \"$0\"", inputFile};
  argv.insert(argv.end(), args.begin(), args.end());
  // Ignores the system and global configuration, never prompts for credentials, and keeps git's
  // messages in the C locale; the caller's entries follow.
  std::vector<std::string> env = {"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null",
                                  "GIT_TERMINAL_PROMPT=0", "LC_ALL=C"};
  env.insert(env.end(), environment.begin(), environment.end());
  std::string errors;
  out.clear();
  const int status = RunProgram(argv, folder_, env, out, errors);
  // *err gets the errors even when git succeeds.
  if (err != nullptr) *err = errors;
  return status == 0;
}

std::string GitRepoBuilder::Git(const std::vector<std::string>& args,
                                const std::vector<std::string>& environment,
                                const std::string& inputFile) {
  std::string out, err;
  if (!TryGit(args, out, environment, &err, inputFile)) {
    std::string command = "git";
    for (const std::string& a : args) command += " " + a;
    // Both streams go into the message, since git may report a failure on either.
    throw std::runtime_error("'" + command + "' in " + folder_ + " failed: " + err + out);
  }
  return out;
}

}  // namespace pellmor::test
