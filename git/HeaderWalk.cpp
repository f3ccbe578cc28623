#include "git/HeaderWalk.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "foundation/Exception.h"
#include "git/CommitHeader.h"
#include "git/uGitLibrary.h"

namespace pellmor {

namespace {

std::string Key(const git_oid& id) {
  return std::string(reinterpret_cast<const char*>(id.id), GIT_OID_RAWSZ);
}

// The parents of every commit read so far, by Key.
class TParents {
 public:
  explicit TParents(git_repository* repository) : repository_(repository) {}

  // The commit's parents. For the error: child is the commit that names
  // it, or nullptr when start ("HEAD", "A tag") names it.
  const std::vector<git_oid>& Of(const git_oid& id, const git_oid* child,
                                 const char* start = "HEAD") {
    const std::string key = Key(id);
    if (const auto known = parents_.find(key); known != parents_.end()) return known->second;
    try {
      return parents_.emplace(key, ReadCommitHeader(repository_, id).Parents).first->second;
    } catch (const Exception& e) {
      const std::string hex = OidToText(id, GIT_OID_HEXSZ);
      throw Exception(child == nullptr
                          ? Format("%s names commit %s. %s", start, hex.c_str(), e.what())
                          : Format("Commit %s names parent %s. %s",
                                   OidToText(*child, GIT_OID_HEXSZ).c_str(), hex.c_str(), e.what()),
                      e.Kind());
    }
  }

 private:
  git_repository* repository_;
  std::unordered_map<std::string, std::vector<git_oid>> parents_;
};

// Every commit reachable from the starts that stop does not hold, added to
// reached (by Key), reading each once.
void Reach(TParents& parents, const std::vector<git_oid>& starts, const char* start,
           const std::unordered_set<std::string>& stop, std::unordered_set<std::string>& reached) {
  struct TPending {
    git_oid Id;
    std::optional<git_oid> Child;  // the commit that names it as its parent
  };
  std::vector<TPending> pending;
  for (const git_oid& start : starts) pending.push_back({start, std::nullopt});
  while (!pending.empty()) {
    const TPending next = pending.back();
    pending.pop_back();
    const std::string key = Key(next.Id);
    if (stop.count(key) != 0 || !reached.insert(key).second) continue;
    for (const git_oid& parent : parents.Of(next.Id, next.Child ? &*next.Child : nullptr, start))
      pending.push_back({parent, next.Id});
  }
}

}  // namespace

THeaderWalk WalkCommitHeaders(git_repository* repository, const git_oid& head,
                              const std::vector<git_oid>& hidden) {
  TParents parents(repository);
  std::unordered_set<std::string> hiddenSet, walked;
  Reach(parents, hidden, "A tag", {}, hiddenSet);
  Reach(parents, {head}, "HEAD", hiddenSet, walked);
  THeaderWalk result;
  if (!hidden.empty()) {
    // What the hidden starts leave out of head's history.
    std::unordered_set<std::string> all;
    Reach(parents, {head}, "HEAD", {}, all);
    for (const std::string& key : all) result.Hidden += hiddenSet.count(key);
    for (const git_oid& start : hidden) result.HiddenReached.push_back(all.count(Key(start)) != 0);
  }
  if (walked.empty()) return result;

  // How many children of the walk each commit has.
  std::unordered_map<std::string, int> children;
  for (const std::string& key : walked) {
    git_oid id;
    git_oid_fromraw(&id, reinterpret_cast<const unsigned char*>(key.data()));
    for (const git_oid& parent : parents.Of(id, nullptr))
      if (walked.count(Key(parent)) != 0) ++children[Key(parent)];
  }
  std::vector<git_oid> order;
  order.reserve(walked.size());
  std::vector<git_oid> ready = {head};
  while (!ready.empty()) {
    const git_oid id = ready.back();
    ready.pop_back();
    order.push_back(id);
    for (const git_oid& parent : parents.Of(id, nullptr)) {
      const auto count = children.find(Key(parent));
      if (count != children.end() && --count->second == 0) ready.push_back(parent);
    }
  }
  std::reverse(order.begin(), order.end());
  result.Commits = std::move(order);
  return result;
}

}  // namespace pellmor
