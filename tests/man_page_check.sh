#!/bin/bash
# The manual page matches --help (every option of one is in the other), and
# cmake --install puts the program and the page under a prefix, where the page reads
# with man -l without a warning and the program runs.
#   man_page_check.sh TONQUIL MAN_PAGE BUILD_DIR PREFIX
set -u
tonquil=$1 page=$2 build=$3 prefix=$4
fail() { echo "FAIL: $*"; exit 1; }
command -v man >/dev/null || { echo "man is not installed (Debian: man-db): skipped"; exit 77; }

help_options=$("$tonquil" --help | sed -n 's/^  \(-[a-z]\).*/\1/p' | sort -u)
page_options=$(sed -n 's/^\.BI\{0,1\} \\\(-[a-z]\).*/\1/p' "$page" | sed 's/\\//' | sort -u)
[ -n "$help_options" ] || fail "no options in --help"
[ "$help_options" = "$page_options" ] ||
  fail "options differ: --help has $(echo $help_options), the page $(echo $page_options)"
# The long options --help shows (made from the option table) have entries of their own.
for long in $("$tonquil" --help | sed -n 's/^  \(--[a-z]*\).*/\1/p' | sort -u); do
  grep -q "^\.BI\{0,1\} \\\\-\\\\-${long#--}\b" "$page" || fail "no entry for $long in the page"
done
for word in MODES OPTIONS KEYS "CHANNEL SET-UP FILE" "DUMP TRACE" "EXIT STATUS" FILES EXAMPLES; do
  grep -q "^\.SH \"\{0,1\}$word" "$page" || fail "no section $word"
done

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
installed="$prefix/share/man/man1/tonquil.1"
[ -f "$installed" ] || fail "no manual page at $installed"
[ -x "$prefix/bin/tonquil" ] || fail "no program at $prefix/bin/tonquil"
[ "$("$prefix/bin/tonquil" --version)" = "Tonquil 1.5d" ] || fail "the installed program"
shown=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -l "$installed" 2>"$prefix/man-warnings.txt")
[ -s "$prefix/man-warnings.txt" ] && fail "man warns: $(cat "$prefix/man-warnings.txt")"
for text in "tonquil - play, render and inspect Standard MIDI Files" "-sPERCENT" "EXIT STATUS" "Tonquil 1.5d"; do
  grep -qF -- "$text" <<<"$shown" || fail "the page as shown lacks \"$text\""
done
echo "the manual page matches --help ($(echo $help_options | wc -w) options) and installs under $prefix"
