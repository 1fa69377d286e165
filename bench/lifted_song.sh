#!/usr/bin/env bash
# Load and scan of a generated 100 MB song with the size limits lifted (-x): the whole
# process, `tonquil SONG S -x`, with its wall time, MB/s and peak resident memory.
#
#   bash bench/lifted_song.sh [runs] [TONQUIL...]      (default 3 runs)
#
# Further tonquil binaries (an older build, say) are run in turn with the one built
# here, run by run, so that the machine's load falls on all of them alike.
# Builds a Release tree in build-bench (or $TONQUIL_BENCH_BUILD). The peak memory comes
# from GNU time (Debian package time) when installed, otherwise from Python's
# resource module.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-3}"
build="${TONQUIL_BENCH_BUILD:-build-bench}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tonquil make_bench_song >/dev/null

song="$build/bench-16x6250000.mid"
"$build/bench/make_bench_song" 16 6250000 "$song"
bytes=$(stat -c %s "$song")

binaries=("$build/tonquil" "${@:2}")
for ((i = 1; i <= runs; i++)); do
  for tonquil in "${binaries[@]}"; do
    if [ -x /usr/bin/time ]; then
      line=$(/usr/bin/time -f '%e %U %S %M' "$tonquil" "$song" S -x </dev/null 2>&1 >/dev/null | tail -1)
    else
      line=$(python3 -c '
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.2f %.2f %.2f %d" % (time.monotonic() - start, u.ru_utime, u.ru_stime, u.ru_maxrss))
  ' "$tonquil" "$song" S -x)
    fi
    read -r seconds user system rss_kb <<<"$line"
    awk -v s="$seconds" -v u="$user" -v y="$system" -v b="$bytes" -v r="$rss_kb" -v t="$tonquil" \
      'BEGIN { printf "%s: %.2f s, %.0f MB/s, CPU %.2f s, peak RSS %.0f MB (song %.0f MB)\n", t, s, b / 1e6 / s, u + y, r / 1024, b / 1e6 }'
  done
done
