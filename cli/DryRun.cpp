/*
 * Shows what `quarv convert` would do without writing anything: it builds the conversion plan with
 * the file map given, if any, and picks the authors map to show. It counts the authors of the
 * commits still to convert, most frequent first, and sizes the newest commit's tree as the file
 * map filters it. One report follows, either a single JSON object or lines of text, from the same
 * figures.
 */
#include "cli/DryRun.h"

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "cli/JsonWriter.h"
#include "convert/ConversionPlan.h"
#include "foundation/Exception.h"
#include "foundation/ShownText.h"
#include "git/TreeSize.h"
#include "git/uGitWorkingFolder.h"
#include "scan/FileMap.h"

namespace pellmor {

namespace {

struct TAuthor {
  std::string Name;
  std::string Email;
  int Commits = 0;
};

// The authors of the commits to convert, the most frequent first (then by name).
std::vector<TAuthor> AuthorsToConvert(const TConversionPlan& plan) {
  // Keyed by name and e-mail, so the same name with two e-mails counts as two authors, and the
  // map's order sorts them by name, then e-mail.
  std::map<std::pair<std::string, std::string>, int> counts;
  for (const TPlannedCommit& commit : plan.Commits)
    if (!commit.Converted()) ++counts[{commit.Info.AuthorName, commit.Info.AuthorEmail}];
  std::vector<TAuthor> authors;
  for (const auto& [who, count] : counts) authors.push_back({who.first, who.second, count});
  // Stable, so authors with equal counts keep the map's name order: Ann 2, Bob 5, Cy 2 becomes
  // Bob, Ann, Cy.
  std::stable_sort(authors.begin(), authors.end(),
                   [](const TAuthor& a, const TAuthor& b) { return a.Commits > b.Commits; });
  return authors;
}

}  // namespace

void DryRunConversion(const std::string& pathText, const TWalkStart& start,
                      const std::string& authorsFile, const std::string& fileMapFile, bool json,
                      std::ostream& out) {
  const std::string folder = RepositoryFolder(pathText);
  if (!HasGitFolder(folder)) throw Exception(NoRepositoryText(folder), ekNotFound);
  // The file map is only read here, given to the plan; nothing saves it.
  const std::optional<TFileMap> given =
      fileMapFile.empty() ? std::nullopt : std::optional(TFileMap::Load(fileMapFile));
  const TConversionPlan plan(folder, start, given ? &*given : nullptr);
  // A file given is used alone, in place of the store's map, for the mapped and recorded-as
  // columns.
  const TAuthorMap map = authorsFile.empty() ? plan.Authors : TAuthorMap::Load(authorsFile);
  const int total = plan.CommitCount();
  const int toConvert = plan.ToConvert();
  const std::vector<TAuthor> authors = AuthorsToConvert(plan);
  // An empty history gives zero files and bytes; otherwise the last commit's tree is sized,
  // counting every path when the file map is empty and only the paths it maps otherwise.
  const TTreeSize tip = plan.Commits.empty()
                            ? TTreeSize{}
                            : TreeSize(plan.Repository(), plan.Commits.back().Info.Tree,
                                       [&plan](const std::string& path) {
                                         return plan.Files.Empty() || plan.Files.Map(path);
                                       });
  // The JSON form returns before any text is written, so the two forms never mix.
  if (json) {
    TJsonWriter writer(out);
    writer.BeginObject();
    writer.StringMember("folder", folder);
    writer.NumberMember("commits", total);
    writer.NumberMember("in_store", total - toConvert);
    writer.NumberMember("to_convert", toConvert);
    writer.NumberMember("left_out_by_tags", static_cast<int64_t>(plan.HiddenByTags()));
    writer.StringMember("newest_tag_left_out", plan.NewestHidingTag());
    writer.Key("authors");
    writer.BeginArray();
    for (const TAuthor& author : authors) {
      writer.BeginObject();
      writer.StringMember("name", author.Name);
      writer.StringMember("email", author.Email);
      writer.NumberMember("commits", author.Commits);
      // Without a map the mapped and recorded_as members are left out rather than written empty.
      if (!map.Empty()) {
        writer.BoolMember("mapped", map.Names(author.Name, author.Email));
        const TAuthorMap::TPerson as = map.Apply(author.Name, author.Email);
        writer.StringMember("recorded_as", PersonText(as.Name, as.Email));
      }
      writer.EndObject();
    }
    writer.EndArray();
    writer.NumberMember("untracked_files", static_cast<int64_t>(plan.Untracked.Count));
    writer.Key("untracked_named");
    writer.BeginArray();
    for (const std::string& name : plan.Untracked.Named) writer.String(name);
    writer.EndArray();
    writer.NumberMember("files_at_newest", tip.Files);
    writer.NumberMember("bytes_at_newest", tip.Bytes);
    writer.EndObject();
    writer.Finish();
    return;
  }
  out << "Dry run: nothing is written.\n"
      << Format("%d commit%s in the history, %d in the store already, %d to convert.\n", total,
                Plural(total), total - toConvert, toConvert);
  if (const std::string tags = plan.TagsText(); !tags.empty()) out << tags << '\n';
  if (!authors.empty()) {
    out << Format("%zu author%s of the commits to convert:\n", authors.size(),
                  Plural(static_cast<int64_t>(authors.size())));
    for (const TAuthor& author : authors) {
      out << Format("  %5d  ", author.Commits)
          << EscapeControls(PersonText(author.Name, author.Email));
      if (!map.Empty()) {
        const TAuthorMap::TPerson as = map.Apply(author.Name, author.Email);
        // An author the map does not name shows a note instead of an arrow.
        out << (map.Names(author.Name, author.Email)
                    ? " -> " + EscapeControls(PersonText(as.Name, as.Email))
                    : std::string("  (not in the authors map)"));
      }
      out << '\n';
    }
  }
  const std::string untracked = plan.UntrackedText();
  // An empty untracked text still gets a sentence, so the report always says where it stands on
  // files Git does not track.
  out << (untracked.empty() ? "The working folder holds no file that Git does not track."
                            : untracked)
      << '\n';
  // The casts match %lld whatever integer type the tree size uses.
  out << Format("The newest commit holds %lld file%s, %lld bytes.\n",
                static_cast<long long>(tip.Files), Plural(tip.Files),
                static_cast<long long>(tip.Bytes));
  out.flush();
}

}  // namespace pellmor
