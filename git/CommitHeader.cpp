/*
 * Reads a commit object's raw bytes from the object database and parses its header line by line,
 * without libgit2's commit parser. ReadCommitHeader fetches the object and checks its type, then
 * hands the bytes to ParseHeader. ParseHeader walks the header lines up to the first empty one and
 * sends person lines to ReadPerson, which uses TakeTime to strip the trailing seconds and zone.
 * Parse failures come back as a reason string, which ReadCommitHeader raises together with the
 * full hex id.
 */
#include "git/CommitHeader.h"

#include <memory>
#include <optional>
#include <string_view>

#include "foundation/AsciiText.h"
#include "foundation/Exception.h"
#include "git/uGitLibrary.h"

namespace pellmor {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The id that text starts with, when its first 40 characters are hex digits.
std::optional<git_oid> LeadingId(std::string_view text) {
  git_oid id;
  // Only the first 40 characters are converted, so any text after them is ignored.
  if (text.size() < GIT_OID_HEXSZ || git_oid_fromstrn(&id, text.data(), GIT_OID_HEXSZ) != 0)
    return std::nullopt;
  return id;
}

// A person line's time: "<seconds> <zone>" at the end of text (the zone
// "+hhmm" or "-hhmm" may be missing). On success text loses them.
struct TPersonTime {
  int64_t Seconds = 0;
  int OffsetMinutes = 0;
};
std::optional<TPersonTime> TakeTime(std::string_view& text) {
  // Works on a copy, so text is left unchanged when no time is found.
  std::string_view rest = text;
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  TPersonTime time;
  const size_t zoneAt = rest.rfind(' ');
  // The zone is the last space-separated word, or the whole of rest when it has no space.
  const std::string_view zone = rest.substr(zoneAt == std::string_view::npos ? 0 : zoneAt + 1);
  if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-') && IsDigit(zone[1]) &&
      IsDigit(zone[2]) && IsDigit(zone[3]) && IsDigit(zone[4])) {
    // For example, "+0130" gives 90 minutes and "-0500" gives -300.
    const int minutes =
        ((zone[1] - '0') * 10 + (zone[2] - '0')) * 60 + (zone[3] - '0') * 10 + (zone[4] - '0');
    time.OffsetMinutes = zone[0] == '-' ? -minutes : minutes;
    // With no space, rest becomes empty and the seconds check below fails.
    rest = rest.substr(0, zoneAt == std::string_view::npos ? 0 : zoneAt);
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  }
  // Counts back over trailing digits: "x 12 +0100" gives seconds "12".
  size_t digits = rest.size();
  while (digits > 0 && IsDigit(rest[digits - 1])) --digits;
  const std::string_view seconds = rest.substr(digits);
  // The digits must start rest or follow a space, so "x12" fails. At most 18 digits keeps the
  // int64 accumulation below overflow. An invalid zone such as "12 zz" leaves "zz" at the end, so
  // no digits are found.
  if (seconds.empty() || seconds.size() > 18 || (digits > 0 && rest[digits - 1] != ' '))
    return std::nullopt;
  for (const char c : seconds) time.Seconds = time.Seconds * 10 + (c - '0');
  // Keeps the space before the seconds; callers trim it.
  text = rest.substr(0, digits);
  return time;
}

// What can be read of a person line ("Name <e-mail> <seconds> <zone>").
struct TPerson {
  std::string Name;
  std::string Email;
  std::optional<TPersonTime> Time;
};
TPerson ReadPerson(std::string_view text) {
  TPerson person;
  // Uses the last '<' and the last '>', so an earlier bracket stays in the name.
  const size_t open = text.rfind('<');
  const size_t close = text.rfind('>');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    person.Name = TrimBlanks(std::string(text.substr(0, open)));
    person.Email = TrimBlanks(std::string(text.substr(open + 1, close - open - 1)));
    std::string_view rest = text.substr(close + 1);
    person.Time = TakeTime(rest);
    return person;
  }
  if (open != std::string_view::npos) {
    // "<e-mail" without its closing bracket: the e-mail runs up to the time.
    std::string_view rest = text.substr(open + 1);
    person.Time = TakeTime(rest);
    person.Name = TrimBlanks(std::string(text.substr(0, open)));
    person.Email = TrimBlanks(std::string(rest));
    return person;
  }
  // Without a '<', the e-mail stays empty; when no time is found, the whole line becomes the name.
  person.Time = TakeTime(text);
  person.Name = TrimBlanks(std::string(text));
  return person;
}

// The header of a commit object's bytes; "" in reason when it can be read,
// else why not.
TCommitHeader ParseHeader(std::string_view object, std::string& reason) {
  TCommitHeader header;
  std::optional<TPerson> author, committer;
  bool tree = false;
  size_t at = 0;
  // Stops at the empty line that ends the header, or at the end of the bytes.
  while (at < object.size() && object[at] != '\n') {
    size_t end = object.find('\n', at);
    if (end == std::string_view::npos) end = object.size();
    const std::string_view line = object.substr(at, end - at);
    // When the last line has no newline, at passes the size, so no message is read.
    at = end + 1;
    const auto value = [&](std::string_view key) -> std::optional<std::string_view> {
      if (line.substr(0, key.size()) != key) return std::nullopt;
      return line.substr(key.size());
    };
    // Any first line other than a valid tree line fails at once; a later "tree " line matches no
    // key and is ignored.
    if (!tree) {
      const auto id = value("tree ");
      if (!id || !LeadingId(*id)) {
        reason = "Its first line names no tree";
        return header;
      }
      header.Tree = *LeadingId(*id);
      tree = true;
    } else if (const auto parent = value("parent ")) {
      if (!LeadingId(*parent)) {
        reason = Format("Its parent line '%s' names no commit id", std::string(line).c_str());
        return header;
      }
      header.Parents.push_back(*LeadingId(*parent));
    } else if (const auto text = value("author ")) {
      // Only the first author and the first committer lines count; for encoding, the last one
      // wins.
      if (!author) author = ReadPerson(*text);
    } else if (const auto text = value("committer ")) {
      if (!committer) committer = ReadPerson(*text);
    } else if (const auto encoding = value("encoding ")) {
      header.Encoding = std::string(*encoding);
    }
  }
  if (!tree) {
    reason = "Its first line names no tree";
    return header;
  }
  if (author) {
    header.AuthorName = author->Name;
    header.AuthorEmail = author->Email;
  }
  // A committer line without a time falls back to the author's time, if the author line has one.
  const std::optional<TPersonTime>& time = committer && committer->Time ? committer->Time
                                           : author                     ? author->Time
                                                                        : std::nullopt;
  if (!time) {
    reason = "Neither its committer nor its author line holds a time";
    return header;
  }
  header.CommitTime = time->Seconds;
  header.CommitTimeOffset = time->OffsetMinutes;
  if (at < object.size()) {
    // at points at the blank line's '\n'; the +1 skips it.
    std::string_view message = object.substr(at + 1);
    while (!message.empty() && message.front() == '\n') message.remove_prefix(1);
    header.Message = std::string(message.substr(0, message.find('\0')));
  }
  return header;
}

}  // namespace

TCommitHeader ReadCommitHeader(git_repository* repository, const git_oid& id) {
  const std::string hex = OidToText(id, GIT_OID_HEXSZ);
  const auto fail = [&](const std::string& reason, TErrorKind kind = ekGeneral) {
    return Exception(Format("Cannot read commit %s. %s", hex.c_str(), reason.c_str()), kind);
  };
  // Clears any earlier libgit2 error before the calls below report theirs.
  git_error_clear();
  git_odb* rawOdb = nullptr;
  int result = git_repository_odb(&rawOdb, repository);
  const std::unique_ptr<git_odb, decltype(&git_odb_free)> odb(rawOdb, git_odb_free);
  if (result != 0) throw fail(GitErrorText(result));
  git_odb_object* rawObject = nullptr;
  result = git_odb_read(&rawObject, odb.get(), &id);
  const std::unique_ptr<git_odb_object, decltype(&git_odb_object_free)> object(rawObject,
                                                                               git_odb_object_free);
  // ekNotFound lets callers tell a missing commit apart from one that is unreadable.
  if (result == GIT_ENOTFOUND) throw fail("The Git repository does not hold it", ekNotFound);
  if (result != 0) throw fail(GitErrorText(result));
  const git_object_t type = git_odb_object_type(object.get());
  // For example, an id naming a tree or a blob.
  if (type != GIT_OBJECT_COMMIT)
    throw fail(Format("It is a %s, not a commit", git_object_type2string(type)));
  std::string reason;
  // The view spans the object's stated size rather than stopping at a NUL.
  TCommitHeader header =
      ParseHeader(std::string_view(static_cast<const char*>(git_odb_object_data(object.get())),
                                   git_odb_object_size(object.get())),
                  reason);
  if (!reason.empty()) throw fail(reason);
  return header;
}

}  // namespace pellmor
