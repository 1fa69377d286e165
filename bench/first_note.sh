#!/usr/bin/env bash
# Start-up to first note in real time: from starting `tonquil SONG` to the song's first
# note-on reaching the built-in synthesizer (SoundFont loaded, audio driver running,
# interface detection done), and to that note's sound in the audio stream.
#
#   bash bench/first_note.sh [runs] [SOUNDFONT] [OPTION...]
#
# Default 5 runs; the median is shown. SOUNDFONT (default: the system's) is passed as
# -f, the options (for instance -b0) as they are.
#
# No sound card is needed: SDL's disk audio driver stands in for one (it takes samples
# at the real-time rate and writes them to a file). A small preloaded library stamps
# the moment the audio driver is up and the first note-on, without touching the
# program. Builds a Release tree in build-bench (or $TONQUIL_BENCH_BUILD).
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-5}"
soundfont="${2:-}"
options=("${@:3}")
[ -n "$soundfont" ] && options+=("-f$soundfont")
build="${TONQUIL_BENCH_BUILD:-build-bench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tonquil >/dev/null
work="$build/first-note"
mkdir -p "$work"

cat >"$work/stamp.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
static void stamp(const char *what) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  FILE *f = fopen(getenv("FIRST_NOTE_LOG"), "a");
  if (f) { fprintf(f, "%s %lld\n", what, (long long)t.tv_sec * 1000000000LL + t.tv_nsec); fclose(f); }
}
void *new_fluid_audio_driver(void *settings, void *synth) {
  void *(*real)(void *, void *) = (void *(*)(void *, void *))dlsym(RTLD_NEXT, "new_fluid_audio_driver");
  void *driver = real(settings, synth);
  if (driver) stamp("driver");
  return driver;
}
int fluid_synth_noteon(void *synth, int channel, int key, int velocity) {
  static int seen;
  int (*real)(void *, int, int, int) = (int (*)(void *, int, int, int))dlsym(RTLD_NEXT, "fluid_synth_noteon");
  if (!seen) { seen = 1; stamp("noteon"); }
  return real(synth, channel, key, velocity);
}
C
cc -O2 -shared -fPIC -o "$work/stamp.so" "$work/stamp.c" -ldl

# A song whose first note is at tick 0, held for a second.
python3 - "$work/first.mid" <<'PY'
import struct, sys
body = bytes([0, 0xC0, 0, 0, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0, 0xFF, 0x2F, 0])
open(sys.argv[1], "wb").write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(body)) + body)
PY

results="$work/results"
: >"$results"
for ((i = 0; i < runs; i++)); do
  log="$work/stamps.$i"
  raw="$work/audio.$i.raw"
  rm -f "$log" "$raw"
  start=$(date +%s%N)
  FIRST_NOTE_LOG="$log" LD_PRELOAD="$PWD/$work/stamp.so" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" \
    "$build/tonquil" "$work/first.mid" "${options[@]}" </dev/null >/dev/null 2>&1
  # The sound's onset in the stream: the first sample above -60 dBFS (16-bit stereo, 44.1 kHz).
  python3 - "$start" "$log" "$raw" >>"$results" <<'PY'
import sys, array
start, log, raw = int(sys.argv[1]), sys.argv[2], sys.argv[3]
stamps = dict(line.split() for line in open(log))
samples = array.array("h", open(raw, "rb").read())
onset = next(i for i, s in enumerate(samples) if abs(s) > 33) // 2 / 44100
driver, note = int(stamps["driver"]) - start, int(stamps["noteon"]) - start
print(f"{driver / 1e6:.1f} {note / 1e6:.1f} {(driver / 1e6 + onset * 1e3):.1f}")
PY
done
python3 - "$results" <<'PY'
import sys, statistics
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
names = ["audio driver running", "first note-on to the synthesizer", "first note's sound in the audio stream"]
for column, name in enumerate(names):
    values = [r[column] for r in rows]
    print(f"start-up to {name}: median {statistics.median(values):.1f} ms (min {min(values):.1f}, max {max(values):.1f}, {len(values)} runs)")
PY
