#!/usr/bin/env bash
# A program's manual page and its --help name the same options: each option
# the help lists has an entry of its own in the page, and no other option
# stands anywhere in the page.  The page also formats without a warning.
# An option is a word starting with "--" at the start of a help entry: a
# line (after the viewer's "#") whose first word starts with '-', with the
# spellings joined by commas ("-h, --help") all counted.
set -euo pipefail
program=${1:?usage: man_page_test.sh PROGRAM PAGE}
page=${2:?usage: man_page_test.sh PROGRAM PAGE}
export LC_ALL=C

help=$("$program" --help) || { echo "$program --help failed with status $?"; exit 1; }

help_options() {
  echo "$help" | awk '
    { sub(/^#/, "") }
    $1 ~ /^-/ {
      for (i = 1; i <= NF; i++) {
        if (match($i, /^--[A-Za-z0-9][A-Za-z0-9-]*/)) print substr($i, RSTART, RLENGTH)
        if ($i !~ /,$/) break
      }
    }' | sort -u
}

# The page's text with roff's "\-" as a plain dash and its comments left out;
# an option written after the other program's name ("quirlwerk --keys" in
# the exporter's page) is that program's, and is left out too.
self=$(basename "$program")
other=quirlwerk
[ "$self" = quirlwerk ] && other=quirlwerk-export
page_text() {
  sed -e '/^\.\\"/d' -e 's/\\-/-/g' "$page" |
    sed -E "s/(^|[^-A-Za-z])$other( +--[A-Za-z0-9][A-Za-z0-9-]*)+/\1$other/g"
}

# Every option named anywhere in the page.
page_options() {
  page_text | grep -o -e '--[A-Za-z0-9][A-Za-z0-9-]*' | sort -u || true
}

# The options that have an entry: named on the tag line after a .TP.
page_entries() {
  page_text | awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' |
    grep -o -e '--[A-Za-z0-9][A-Za-z0-9-]*' | sort -u || true
}

listed=$(help_options)
if [ -z "$listed" ]; then
  echo "$program --help lists no option"
  exit 1
fi
faults=0
missing=$(comm -23 <(echo "$listed") <(page_entries))
if [ -n "$missing" ]; then
  echo "$program --help lists options without an entry in $page:" $missing
  faults=1
fi
extra=$(comm -13 <(echo "$listed") <(page_options))
if [ -n "$extra" ]; then
  echo "$page names options that $program --help does not list:" $extra
  faults=1
fi
warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "groff warns about $page:"
  echo "$warnings"
  faults=1
fi
[ "$faults" -eq 0 ] || exit 1
echo "$page and $program --help name the same options:" $listed
