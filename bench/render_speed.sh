#!/usr/bin/env bash
# Offline rendering speed: `tonquil SONG -wOUT.wav` and `-wOUT.flac` on the demo song
# and on a long generated song, as x-real-time (seconds of sound per second of
# whole-process time), and beside FluidSynth's own file renderer, `fluidsynth -ni -F
# OUT.wav SOUNDFONT SONG` (OUT.flac alike), on the same SoundFont in the same run
# (ratio above 1: tonquil is faster).
#
#   bash bench/render_speed.sh [runs] [minutes]   (default: best of 3 runs, a 10-minute song)
#
# Builds a Release tree in build-bench (or $TONQUIL_BENCH_BUILD). The SoundFont is the
# system's General MIDI one, or $TONQUIL_SOUNDFONT. Needs python3 and the fluidsynth
# program (Debian package fluidsynth) for the comparison.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-3}"
minutes="${2:-10}"
build="${TONQUIL_BENCH_BUILD:-build-bench}"
soundfont="${TONQUIL_SOUNDFONT:-/usr/share/sounds/sf2/default-GM.sf2}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tonquil >/dev/null
tonquil="$build/tonquil"
work="$build/render-bench"
mkdir -p "$work"

# The long song: 8 melodic channels in chords and runs plus a drum track, 120 bpm,
# one track per channel (format 1), so that the synthesizer always has a few dozen voices.
PYTHONPATH=bench python3 -c 'import sys, render_compare; render_compare.dense_song(sys.argv[1], float(sys.argv[2]), 1, 1)' \
  "$work/long.mid" "$minutes"

wav_seconds() {
  python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); print(w.getnframes() / w.getframerate())' "$1"
}

# Best whole-process time of a command over the runs, in seconds.
best_time() {
  local best="" start end t
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" </dev/null >/dev/null 2>&1
    end=$(date +%s%N)
    t=$((end - start))
    if [[ -z "$best" || $t -lt $best ]]; then best=$t; fi
  done
  python3 -c "print($best / 1e9)"
}

have_fluidsynth=0
command -v fluidsynth >/dev/null && have_fluidsynth=1
printf '%-28s %9s %10s %9s %12s %8s\n' song "sound s" "tonquil s" "x-real" "fluidsynth s" ratio
for song in examples/demo.mid "$work/long.mid"; do
  for format in wav flac; do
    out="$work/$(basename "$song" .mid)"
    ours=$(best_time "$tonquil" "$song" "-w$out.$format" "-f$soundfont")
    [[ $format == wav ]] && sound=$(wav_seconds "$out.wav")
    theirs="-" ratio="-"
    if ((have_fluidsynth)); then
      theirs=$(best_time fluidsynth -ni -q -r 44100 -F "$out-fluidsynth.$format" "$soundfont" "$song")
      ratio=$(python3 -c "print(f'{$theirs / $ours:.2f}')")
    fi
    xreal=$(python3 -c "print(f'{$sound / $ours:.0f}')")
    [[ "$theirs" != - ]] && theirs=$(printf '%.3f' "$theirs")
    printf '%-28s %9.1f %10.3f %9s %12s %8s\n' "$(basename "$song") $format" "$sound" "$ours" "$xreal" "$theirs" \
      "$ratio"
  done
done
