#!/usr/bin/env bash
# The ALSA sequencer output, tested for real: boots a small virtual machine (qemu,
# software emulation) whose kernel has the sequencer and its dummy "Midi Through"
# port, plays the test song there with "-r -a<port>" to two ports with seq_recorder
# listening, lists the ports, takes the receiver away in mid-song and stops the
# player with SIGTERM in mid-song, and checks on the host what arrived.
#
#   run_vm_test.sh TONQUIL SEQ_RECORDER WORK_DIR
#
# Exit 0 on pass, 1 on failure, 77 (skipped) when qemu or a kernel cannot be had.
# WORK_DIR caches the downloaded kernel between runs.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/test_song.sh"
. "$here/prepare_vm.sh"

tonquil=$1 recorder=$2 work=$3
started=$(date +%s%N)
elapsed() { echo "$((($(date +%s%N) - started) / 1000000)) ms"; }
skip() {
  echo "SKIP alsa_sequencer_in_vm: $*"
  exit 77
}
fail() {
  echo "FAIL alsa_sequencer_in_vm: $* (after $(elapsed))"
  exit 1
}

qemu=$(command -v qemu-system-x86_64) || skip "qemu-system-x86_64 is missing (Debian: qemu-system-x86)"
command -v busybox >/dev/null || skip "busybox is missing (Debian: busybox-static)"
mkdir -p "$work" || fail "cannot make $work"
fetch_kernel "$work/kernel" || skip "no kernel for the virtual machine"
echo "kernel: $KERNEL_IMAGE"

rm -rf "$work/songs" && mkdir -p "$work/songs" || fail "cannot make $work/songs"
write_test_song "$work/songs/test.mid" && write_long_song "$work/songs/long.mid" &&
  write_setup_song "$work/songs/setup.mid" && write_burst_song "$work/songs/burst.mid" || fail "cannot write the songs"
# aconnect (Debian: alsa-utils) shows the subscriptions; without it that check is left out.
extra=()
aconnect=$(command -v aconnect) && extra+=("$aconnect:/usr/bin/aconnect")
# TONQUIL_VM_TIMING=1: the timing of a song on a 100 us grid as well, beside aplaymidi's
# (alsa-utils) on the same song, printed (no target is checked: the figures depend on
# the machine that runs the virtual machine).
if [ -n "${TONQUIL_VM_TIMING:-}" ]; then
  write_grid_song "$work/songs/grid.mid" || fail "cannot write the grid song"
  printf '%s\n' "${GRID_DUE_US[@]}" >"$work/grid.due"
  aplaymidi=$(command -v aplaymidi) && extra+=("$aplaymidi:/usr/bin/aplaymidi")
fi
build_initramfs "$work" "$here/vm_init.sh" "$work/songs" \
  "$tonquil:/usr/bin/tonquil" "$recorder:/usr/bin/seq_recorder" "${extra[@]}" || fail "cannot build the initramfs"
echo "initramfs: $(($(stat -c %s "$work/initramfs.cpio") / 1048576)) MiB, prepared after $(elapsed)"

# Software emulation (KVM, where /dev/kvm exists at all, may hang in a nested
# machine), one processor, no devices but the serial console.
console="$work/console.log"
rm -f "$console"
vm_started=$(date +%s%N)
timeout 240 "$qemu" -nodefaults -accel tcg -cpu max -m 512 -smp 1 -no-reboot \
  -display none -monitor none -serial "file:$console" \
  -kernel "$KERNEL_IMAGE" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS0 quiet panic=-1" </dev/null
qemu_rc=$?
vm_ms=$((($(date +%s%N) - vm_started) / 1000000))
tr -d '\r' <"$console" >"$work/console.txt" 2>/dev/null
# The console with its long lines (the trace, the system exclusive) cut short.
show_console() { cut -c 1-300 "$work/console.txt"; }
[ $qemu_rc -eq 0 ] || { show_console; fail "qemu ended with $qemu_rc"; }

# section NAME: the lines between "@@@ begin NAME" and the next "@@@ end".
section() { awk -v name="$1" '$0 == "@@@ end" { on = 0 } on { print } $0 == "@@@ begin " name { on = 1 }' "$work/console.txt"; }

if ! grep -q '^@@@ done' "$work/console.txt"; then
  show_console
  fail "the virtual machine did not finish its run"
fi
if grep -q '^@@@ insmod\|^@@@ no /dev/snd/seq' "$work/console.txt"; then
  show_console
  fail "the sequencer modules did not load"
fi

# The MPU-401 on the sequencer port acknowledges both of detection's commands.
detected=" initmfc MPU mode selected check mpu- wait:FE<FE>FF wait:FE<FE>3FTRUE"
status=0
for name in through direct; do
  section "$name recording" >"$work/$name.rec"
  section "$name player" >"$work/$name.out"
  read -r _ _ _ rc t0 t1 < <(grep "^@@@ exit $name " "$work/console.txt")
  echo "-- $name: player exit code ${rc:-?}, ran $(awk -v a="${t0:-0}" -v b="${t1:-0}" 'BEGIN { printf "%.2f", b - a }') s"
  cut -c 1-300 "$work/$name.out" | sed 's/^/   player: /'
  if [ "${rc:-}" != 0 ]; then
    echo "FAIL $name: the player exited with ${rc:-nothing}"
    status=1
  elif grep -q 'MFC/MPU not active' "$work/$name.out"; then
    echo "FAIL $name: the player found no MPU-401 on the sequencer port"
    status=1
  fi
  if [ $name = through ] && ! grep -qF "$detected" "$work/$name.out"; then
    echo "FAIL $name: no detection trace \"$detected\""
    status=1
  fi
  if ! check_recording "$work/$name.rec" "$name"; then
    cut -c 1-300 "$work/$name.rec" | sed 's/^/   recorded: /'
    status=1
  fi
done

# A set-up burst through the through port, and 1,000 messages due at once straight to
# the recorder, each to a receiver with the kernel's default input pool: all of them
# arrive, in order.
for name in setup burst; do
  section "$name recording" >"$work/$name.rec"
  section "$name player" >"$work/$name.out"
  read -r _ _ _ rc _ < <(grep "^@@@ exit $name " "$work/console.txt")
  if [ "${rc:-}" != 0 ]; then
    sed 's/^/   player: /' "$work/$name.out"
    echo "FAIL $name: the player exited with ${rc:-nothing}"
    status=1
  fi
  expected_name=EXPECTED_${name^^}_MESSAGES
  if ! check_messages "$work/$name.rec" "$name" "$expected_name"; then
    cut -c 1-120 "$work/$name.rec" | head -n 40 | sed 's/^/   recorded: /'
    status=1
  fi
done
# The player's subscription to the recorder's port, as aconnect -l shows it.
section "burst aconnect" >"$work/burst.aconnect"
burst_port=$(section "burst recording" | sed -n 's/^# ready //p')
if grep -q '^# no aconnect' "$work/burst.aconnect"; then
  echo "NOTE burst: no aconnect on this machine (Debian: alsa-utils); the subscription is not checked"
elif awk -v port="${burst_port#*:}" -v client="${burst_port%%:*}" '
    /^client / { tonquil = ($0 ~ /.Tonquil./) }
    tonquil && /Connecting To:/ && index($0, client ":" port) { found = 1 }
    END { exit !found }' "$work/burst.aconnect"; then
  echo "PASS burst: aconnect -l shows Tonquil connected to the recorder ($burst_port)"
else
  sed 's/^/   aconnect: /' "$work/burst.aconnect"
  echo "FAIL burst: aconnect -l does not show Tonquil connected to $burst_port"
  status=1
fi
# The listing shows the sequencer's writable ports: Midi Through and the recorder's.
section "listed player" >"$work/listed.out"
listed_port=$(section "listed recording" | sed -n 's/^# ready //p')
read -r _ _ _ rc _ < <(grep "^@@@ exit listed " "$work/console.txt")
# The kernel has the high-resolution timer (snd-hrtimer): the queue runs on it.
if [ "${rc:-}" = 0 ] && grep -Eq '(^|[[:space:]])14:0[[:space:]].*Midi Through' "$work/listed.out" &&
  grep -Eq "(^|[[:space:]])${listed_port:-none}[[:space:]].*vmlisted" "$work/listed.out" &&
  grep -q '^alsa: queue timer: the high-resolution timer' "$work/listed.out"; then
  echo "PASS listed: 14:0 (Midi Through) and ${listed_port} (the recorder) are listed, and the queue's timer"
else
  sed 's/^/   listing: /' "$work/listed.out"
  echo "FAIL listed: exit code ${rc:-none}, or the listing lacks 14:0 (Midi Through), ${listed_port:-no port} (the recorder, vmlisted) or the high-resolution queue timer"
  status=1
fi

# interrupted NAME: the player's exit code and how long after the interruption it ended.
interrupted() {
  section "$1 player" >"$work/$1.out"
  section "$1 recording" >"$work/$1.rec"
  read -r _ _ _ rc t0 t1 < <(grep "^@@@ exit $1 " "$work/console.txt")
  after_ms=$(awk -v a="${t0:-0}" -v b="${t1:-0}" 'BEGIN { printf "%d", (b - a) * 1000 }')
  notes=$(grep -c ' 90 3C 64$' "$work/$1.rec")
}

# The receiver went away about a second into the ten-second song: nine seconds were
# left, so an end within four is the player's own doing.
interrupted gone
if [ "${rc:-}" != 0 ] || [ "$notes" -lt 4 ] || [ "$after_ms" -gt 4000 ]; then
  sed 's/^/   player: /' "$work/gone.out"
  echo "FAIL gone: the player exited with ${rc:-nothing} $after_ms ms after its receiver went away" \
    "($notes notes received)"
  status=1
else
  echo "PASS gone: the player ended by itself $after_ms ms after its receiver went away ($notes notes received)"
fi

# SIGTERM a second into the song stops playback like a key and leaves no note
# sounding at the port. The exit code may tell of the signal (0 or 128 + 15), but
# not of a crash.
interrupted stopped
if { [ "${rc:-}" != 0 ] && [ "${rc:-}" != 143 ]; } || [ "$notes" -lt 4 ] || [ "$after_ms" -gt 4000 ]; then
  sed 's/^/   player: /' "$work/stopped.out"
  echo "FAIL stopped: the player exited with ${rc:-nothing} $after_ms ms after SIGTERM ($notes notes received)"
  status=1
elif ! check_no_stuck_notes "$work/stopped.rec" "stopped (exit code $rc)" ||
  ! check_nothing_after_sweep "$work/stopped.rec" "stopped"; then
  sed 's/^/   recorded: /' "$work/stopped.rec"
  status=1
fi

# The timing run: each message's arrival (the recorder's queue stamp) less its due
# time, less the median of that (the output latency and the clocks' offset).
if [ -n "${TONQUIL_VM_TIMING:-}" ]; then
  echo "-- timers in the virtual machine:"
  section timers | sed 's/^/   /'
  grep -h '^alsa: queue timer' "$work/listed.out" 2>/dev/null | sed 's/^/   listed: /'
  for name in grid gridap; do
    section "$name recording" >"$work/$name.rec"
    python3 - "$work/grid.due" "$work/$name.rec" "$name" <<'PY'
import sys
due = [int(line) for line in open(sys.argv[1]) if line.strip()]
heard = []
for line in open(sys.argv[2]):
    fields = line.split()
    if len(fields) >= 4 and fields[0].isdigit() and fields[1][0] in "89":
        heard.append(int(fields[0]))
who = {"grid": "tonquil -r -a", "gridap": "aplaymidi"}[sys.argv[3]]
if len(heard) != len(due):
    print(f"-- timing {who}: {len(heard)} of {len(due)} messages arrived")
    sys.exit(0)
offsets = sorted(h - d for h, d in zip(heard, due))
median = offsets[len(offsets) // 2]
errors = sorted(abs(h - d - median) for h, d in zip(heard, due))
p99 = errors[min(len(errors) - 1, round(0.99 * (len(errors) - 1)))]
print(f"-- timing {who}: {len(due)} messages on a 100 us grid: error median {errors[len(errors) // 2]} us, "
      f"p99 {p99} us, max {errors[-1]} us")
PY
  done
fi

echo "virtual machine: ${vm_ms} ms (booted in $(awk '/^@@@ booted/ { print $3 }' "$work/console.txt") s of guest time)"
[ $status -eq 0 ] || fail "see above"
echo "PASS alsa_sequencer_in_vm: the song's messages arrived at both ports, in order; the ports are listed; a lost receiver or SIGTERM ends the player, no note left sounding (total $(elapsed))"
