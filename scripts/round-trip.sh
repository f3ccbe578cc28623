#!/usr/bin/env bash
# The round trip a user can run to see what a store gives back to Git: converts
# the Git working folder FOLDER (unless it holds a store already, which is then
# taken as it stands), exports the store with `quarv export`, imports the stream
# into a fresh repository with `git fast-import`, and holds the tree of each
# exported commit against the tree of the commit its revision was recorded from
# (the one .Quarv/Commits.txt names). Prints every revision whose tree differs,
# with the paths that differ (git diff --name-status, from the commit's tree to
# the exported one), then the counts. Exit status: 0 when every tree is equal,
# 1 when one differs, 2 when the round trip could not be made.
#
#   scripts/round-trip.sh FOLDER
#
# quarv is $QUARV, else the build's (build/bin/quarv, or $PELLMOR_BUILD_DIR's),
# else the one on PATH.
set -euo pipefail
fail() { echo "round-trip.sh: $*" >&2; exit 2; }
trap 'exit 2' ERR

[ $# -eq 1 ] || fail "usage: scripts/round-trip.sh FOLDER"
folder="$(realpath "$1")"
[ -d "$folder/.git" ] || fail "'$folder' is not the working folder of a Git repository"
quarv="${QUARV:-}"
if [ -z "$quarv" ]; then
  quarv="$(dirname "$0")/../${PELLMOR_BUILD_DIR:-build}/bin/quarv"
  [ -x "$quarv" ] || quarv=quarv
fi

if [ ! -d "$folder/.Quarv" ]; then
  "$quarv" convert "$folder" >&2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/round-trip.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
# join takes its files in sort's order of the same locale.
export LC_ALL=C
exported="$work/export.git"
git init -q --bare "$exported"
"$quarv" export "$folder" |
  git -C "$exported" fast-import --quiet --export-marks="$work/marks" ||
  fail "the export did not import"

# revision, the commit it was recorded from (Commits.txt: '<commit> <revision>'
# or '<commit> -' for a commit that recorded nothing, lines ending in CR LF).
tr -d '\r' <"$folder/.Quarv/Commits.txt" 2>/dev/null | awk '$2 != "-" { print $2, $1 }' |
  sort -k1,1 >"$work/recorded" || true
# revision, its exported commit: the export marks each commit with its
# revision's number, and the contents with numbers above the newest.
cut -d' ' -f2 "$work/marks" | git -C "$exported" cat-file --batch-check='%(objecttype)' |
  paste -d' ' "$work/marks" - | awk '$3 == "commit" { print substr($1, 2), $2 }' |
  sort -k1,1 >"$work/exported"

# revision, commit, exported commit, for the revisions the record names.
join "$work/recorded" "$work/exported" | sort -n >"$work/pairs"
join -v 2 "$work/recorded" "$work/exported" | cut -d' ' -f1 | sort -n >"$work/unnamed"
# The trees, the commit's looked up in FOLDER's repository ("missing" when it
# does not hold the commit).
awk '{ print $2 "^{tree}" }' "$work/pairs" |
  git -C "$folder" cat-file --batch-check='%(objectname)' | awk '{ print $1 }' >"$work/trees"
awk '{ print $3 "^{tree}" }' "$work/pairs" |
  git -C "$exported" cat-file --batch-check='%(objectname)' >"$work/exported-trees"

# The exported repository sees FOLDER's objects too, for the diffs.
echo "$folder/.git/objects" >"$exported/objects/info/alternates"
equal=0
differ=0
while read -r revision commit export_commit tree export_tree; do
  if [ "$tree" = "$export_tree" ]; then
    equal=$((equal + 1))
    continue
  fi
  differ=$((differ + 1))
  if [ "$tree" = "${commit}^{tree}" ]; then
    echo "revision $revision: commit $commit is not in the repository of $folder"
    continue
  fi
  echo "revision $revision: the tree of commit $commit differs from the export's:"
  git -C "$exported" diff --name-status --no-renames "$tree" "$export_tree" | sed 's/^/    /'
done < <(paste -d' ' "$work/pairs" "$work/trees" "$work/exported-trees")

revisions=$(wc -l <"$work/exported")
summary="Round trip of $revisions revisions: $equal equal to their commits' trees, $differ differ"
unnamed=$(wc -l <"$work/unnamed")
if [ "$unnamed" -gt 0 ]; then
  listed="$(head -5 "$work/unnamed" | paste -sd' ')"
  if [ "$unnamed" -gt 5 ]; then listed+=" ..."; fi
  summary+=", $unnamed not compared (the commit record names no commit for them: $listed)"
fi
echo "$summary"
if [ "$differ" -gt 0 ]; then exit 1; fi
