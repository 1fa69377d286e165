#!/usr/bin/env bash
# The recording check of the sequencer tests, on made-up recordings: a check that
# passed everything would hide every fault of the output it is meant to find.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/test_song.sh"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# good_recording: what a correct output delivers; the note offs 251 ms after their note ons.
good_recording() {
  local t=1000 m
  echo "# ready 128:0"
  for m in "${EXPECTED_SONG_MESSAGES[@]}" "${EXPECTED_FINAL_MESSAGES[@]}"; do
    case $m in "80 3C 40" | "9F 40 00") t=$((t + 251000)) ;; esac
    echo "$t $m"
  done
}

# Each case: name, expected result, sed script applied to the good recording.
cases=(
  "as delivered|PASS|"
  "velocity-0 note on delivered as a note off|PASS|s/ 9F 40 00\$/ 8F 40 00/"
  "silencing before and after|PASS|2i 900 B3 78 00
\$a 999999999 BF 79 00"
  "announcements between messages|PASS|5i # event 66"
  "a message changed|FAIL|s/ D1 30\$/ D1 31/"
  "two messages swapped|FAIL|s/ C0 05\$/ X/;s/ B0 07 64\$/ C0 05/;s/ X\$/ B0 07 64/"
  "the system exclusive lost|FAIL|/ F0 7E/d"
  "the meta event sent|FAIL|/ AF 40 20/a 369500 FF 01 02 68 69"
  "one all-notes-off lost|FAIL|\$d"
  "a note on before the song|FAIL|2i 900 90 3C 64"
  "the first note late by 190 ms|PASS|s/^[0-9]* 90 3C 64\$/191000 90 3C 64/"
  "the second note early|FAIL|s/^[0-9]* 9F 40 00\$/200000 9F 40 00/"
  "the song in one burst|FAIL|s/^[0-9]* /1000 /"
  "the song ten times too slow|FAIL|s/^\([0-9][0-9]*\) /\10 /"
  "nothing recorded|FAIL|2,\$d"
)

status=0
for c in "${cases[@]}"; do
  IFS='|' read -r name want script <<<"${c%%$'\n'*}"
  script=${c#*|*|}
  if ! good_recording | sed "$script" >"$dir/rec"; then
    echo "FAIL check_recording: \"$name\": the case's sed script does not run"
    status=1
    continue
  fi
  result=$(check_recording "$dir/rec" "case")
  if [ "${result%% *}" != "$want" ]; then
    echo "FAIL check_recording: \"$name\" gave: $result"
    status=1
  fi
done
# The stuck-note check: each case is the expected result and the recorded messages.
stuck_cases=(
  "PASS|90 3C 64;80 3C 40"
  "PASS|90 3C 64;90 3C 00"
  "PASS|90 3C 64;91 40 64;B0 7B 00;B1 78 00"
  "FAIL|90 3C 64;91 3C 64;80 3C 40"
  "FAIL|90 3C 64;80 3D 40"
  "FAIL|90 3C 64;B1 7B 00"
  "FAIL|80 3C 40;90 3C 64"
)
for c in "${stuck_cases[@]}"; do
  want=${c%%|*}
  tr ';' '\n' <<<"${c#*|}" | sed 's/^/1000 /' >"$dir/rec"
  result=$(check_no_stuck_notes "$dir/rec" "case")
  if [ "${result%% *}" != "$want" ]; then
    echo "FAIL check_no_stuck_notes: \"${c#*|}\" gave: $result"
    status=1
  fi
done

[ $status -eq 0 ] && echo "PASS check_recording: ${#cases[@]} made-up recordings judged as expected;" \
  "check_no_stuck_notes: ${#stuck_cases[@]}"
exit $status
