#!/usr/bin/env bash
# Where the ALSA sequencer cannot be opened (no /dev/snd/seq), "-r -a14:0" asks for an
# output that cannot be opened: one line on stderr naming the port and the reason,
# exit code 1, before detection. "-r" alone names no output: detection finds no
# interface, says "MFC/MPU not active" on the console screen (stderr without a
# terminal) and still plays the song to its end, exit code 0.
#
#   run_absent_test.sh TONQUIL WORK_DIR
#
# Exit 0 on pass, 1 on failure, 77 (skipped) where a sequencer exists.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/test_song.sh"

tonquil=$1 work=$2
if [ -e /dev/snd/seq ]; then
  echo "SKIP alsa_sequencer_absent: this machine has a sequencer (/dev/snd/seq)"
  exit 77
fi
# A short song: with no interface answering, every byte waits out the time-out.
mkdir -p "$work" && write_smf "$work/song.mid" 00 C0 05 00 90 3C 64 18 80 3C 40 00 FF 2F 00 || exit 1

status=0
fail() {
  echo "FAIL alsa_sequencer_absent: $*"
  status=1
}

# run NAME EXPECTED_EXIT_CODE ARGUMENT...: the player with no controlling terminal, so
# that the console screen is stderr. A 20 ms time-out keeps the unanswered bytes quick.
# The time limit runs inside the new session, so that it ends the player itself.
run() {
  local name=$1 expected=$2
  shift 2
  setsid -w timeout 120 "$tonquil" "$work/song.mid" "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err"
  rc=$?
  if [ $rc -ne "$expected" ]; then
    fail "$name: exit code $rc, not $expected"
    sed "s/^/   $name stdout: /" "$work/$name.out"
    sed "s/^/   $name stderr: /" "$work/$name.err"
  fi
}

run named 1 -r -a14:0 -t20
[ "$(wc -l <"$work/named.err")" -eq 1 ] && grep -q '^tonquil: .*14:0.*: ' "$work/named.err" ||
  fail "named: not one line naming the port and the reason: $(cat "$work/named.err")"
[ -s "$work/named.out" ] && fail "named: the run went on: $(head -c 200 "$work/named.out")"

run plain 0 -r -t20
grep -qx 'MFC/MPU not active' "$work/plain.err" || fail "plain: no line \"MFC/MPU not active\" on the console screen"
grep -q 'MFC/MPU not active' "$work/plain.out" && fail "plain: \"MFC/MPU not active\" went to standard output"

# With the interface trace, detection is one line on standard output: the cards are
# passed over, and neither MPU-401 command is acknowledged.
run traced 0 -r -t20 -d
line=" initmfc MPU mode selected check mpu- wait:FE<-1>FF wait:FE<-1>3FFALSEMFC/MPU not active"
grep -qxF -- "$line" "$work/traced.out" || {
  fail "traced: no detection line \"$line\""
  sed 's/^/   traced stdout: /' "$work/traced.out" | head -n 5
}

[ $status -eq 0 ] && echo "PASS alsa_sequencer_absent: -r -a14:0 ends with one line, exit code 1; -r alone says \"MFC/MPU not active\", exit code 0"
exit $status
