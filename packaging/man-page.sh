#!/usr/bin/env bash
# Writes a program's manual page from its own --version and --help, so that the
# page says what the program does; a program with subcommands (a "Subcommands:"
# section in its help) gets each subcommand's --help as a section of its own.
# PAGE, when given, is hand-written man(7) markup for what --help does not
# tell: its text before the first .SH opens DESCRIPTION, above the help, and
# its sections (examples, exit status, files) follow the subcommands'.
#
#   man-page.sh PROGRAM NAME SUMMARY OUTPUT [PAGE]
set -euo pipefail
program="$1" name="$2" summary="$3" output="$4" page="${5:-/dev/null}"
to_roff=(awk -v name="$name" -f "$(dirname "$0")/help-to-roff.awk")

help="$("$program" --help)"
subcommands="$(printf '%s\n' "$help" |
  awk '/^[^ \t].*:$/ { listed = ($0 == "Subcommands:"); next } listed && /^  [^ ]/ { print $1 }')"
{
  printf '.TH %s 1 "" "%s" "User Commands"\n' "${name^^}" "$("$program" --version)"
  printf '.SH NAME\n%s \\- %s\n' "$name" "$summary"
  printf '.SH DESCRIPTION\n'
  description="$(sed '/^\.SH/,$d' "$page")"
  if [[ -n "$description" ]]; then printf '%s\n.PP\n' "$description"; fi
  printf '%s\n' "$help" | "${to_roff[@]}"
  for subcommand in $subcommands; do
    printf '.SH "%s %s"\n' "${name^^}" "${subcommand^^}"
    "$program" "$subcommand" --help | "${to_roff[@]}"
  done
  sed -n '/^\.SH/,$p' "$page"
} >"$output.part"
mv "$output.part" "$output"
