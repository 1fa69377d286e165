#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time from its seed corpus.
#
#   bash fuzz/run_fuzzers.sh [seconds]     (default 60 seconds per target)
#
# Prints one summary line per target and exits non-zero when any target found a crash,
# a leak, undefined behaviour, a malformed MIDI stream or an input that runs too long.
# The input that did it is kept in build-fuzz/findings/<target>/ (and named in the log).
# Before fuzzing, every input in fuzz/corpus/regressions/<target>/ is run once: these are
# the inputs that once found a fault, minimised; add each new finding there. A target's
# dictionary of tokens, fuzz/<name>.dict, is used when it exists.
# Needs the Debian packages clang and libclang-rt-14-dev.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build="${TONQUIL_FUZZ_BUILD:-build-fuzz}"
# One input may take this long before it counts as a hang.
per_input_timeout=10

cxx="$(command -v clang++ || command -v clang++-14 || true)"
if [ -z "$cxx" ]; then
  echo "run_fuzzers: clang++ not found (Debian packages: clang libclang-rt-14-dev)" >&2
  exit 2
fi

# Without -Werror: warnings are the ordinary builds' concern, a fuzz run looks for faults.
echo "== building the fuzz targets ($cxx) in $build"
if ! cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTONQUIL_FUZZ=ON -DTONQUIL_SANITIZE=ON -DTONQUIL_BENCH=OFF >"$build.configure.log" 2>&1; then
  cat "$build.configure.log" >&2
  exit 2
fi
targets=()
for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
if ! cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"; then
  echo "run_fuzzers: build failed" >&2
  exit 2
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=0
summary=()
for target in "${targets[@]}"; do
  name="${target%_fuzz}"
  seeds="fuzz/corpus/$name"
  work="$build/corpus/$name"       # new inputs go here; the seed corpus stays as committed
  findings="$build/findings/$name"
  log="$build/$target.log"
  mkdir -p "$work" "$findings"
  [ -d "$seeds" ] || seeds=""
  regressions="fuzz/corpus/regressions/$name"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    bad=0
    for input in "$regressions"/*; do
      if ! "$build/fuzz/$target" "$input" >"$build/$target.replay.log" 2>&1; then
        bad=$((bad + 1))
        grep -m1 -E "ERROR: |runtime error|tonquil fuzz:" "$build/$target.replay.log" | sed "s|^|  $input: |"
      fi
    done
    if [ $bad -gt 0 ]; then
      failed=1
      summary+=("$target: FAILED on $bad of $(ls "$regressions" | wc -l) inputs in $regressions; not fuzzed")
      continue
    fi
  fi
  echo "== $target: ${seconds}s, seeds ${seeds:-none}, log $log"
  dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  "$build/fuzz/$target" "$work" $seeds "${dict[@]}" -max_total_time="$seconds" -timeout="$per_input_timeout" \
    -rss_limit_mb=2048 -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1
  rc=$?
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')"
  if [ $rc -eq 0 ]; then
    summary+=("$target: ok, ${runs:-?} inputs in ${seconds}s, coverage ${cov:-?}")
  else
    failed=1
    artifact="$(grep -o "Test unit written to [^ ]*" "$log" | tail -1 | sed 's/Test unit written to //')"
    summary+=("$target: FAILED (exit $rc) after ${runs:-?} inputs; input ${artifact:-not written}; see $log")
    grep -m1 -E "ERROR: |runtime error|tonquil fuzz:|ALARM|out-of-memory" "$log" | sed 's/^/  /'
  fi
done

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit $failed
