#!/usr/bin/env bash
# Whole-process time of a scan, `tonquil FILE S`, on the demo song and on the largest
# song the loader accepts (32 tracks of 65,535 bytes), from start-up to exit, beside the
# time of a run that finds no song.
#
#   bash bench/process_time.sh [runs]      (default 20 runs per song)
#
# Builds a Release tree in build-bench (or $TONQUIL_BENCH_BUILD). Uses hyperfine (Debian
# package hyperfine) when it is installed, otherwise a loop over `date +%s%N`.
# Standard output is discarded; standard input is /dev/null (hyperfine gives no input).
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-20}"
build="${TONQUIL_BENCH_BUILD:-build-bench}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tonquil make_bench_song >/dev/null

large="$build/bench-32x65535.mid"
"$build/bench/make_bench_song" 32 65535 "$large"
songs=(examples/demo.mid "$large")
tonquil="$build/tonquil"

# A song that does not exist first: the program starts, finds no file and ends, which
# is the start-up cost (the built-in synthesizer included) that every run pays.
commands=("$tonquil $build/no-such-song.mid S")
for song in "${songs[@]}"; do commands+=("$tonquil $song S"); done

if command -v hyperfine >/dev/null; then
  # -i: the missing song ends, as it should, with exit code 1.
  hyperfine --warmup 2 --runs "$runs" --output null -N -i "${commands[@]}"
else
  for cmd in "${commands[@]}"; do
    total=0
    best=""
    for ((i = 0; i < runs; i++)); do
      start=$(date +%s%N)
      $cmd </dev/null >/dev/null 2>&1
      end=$(date +%s%N)
      t=$(((end - start) / 1000))
      total=$((total + t))
      if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$cmd: mean $((total / runs)) µs, best $best µs over $runs runs"
  done
fi
