# Debian 12 packages that Tonquil needs, and a helper that installs the missing ones.
# Sourced by scripts/demo and scripts/test.

# To build and play.
TONQUIL_BUILD_PACKAGES="g++ cmake ninja-build pkg-config libgtest-dev libbenchmark-dev
  libfluidsynth-dev timgm6mb-soundfont libasound2-dev libjack-jackd2-dev libsndfile1-dev libsoxr-dev"
# To run the whole test suite as well.
TONQUIL_TEST_PACKAGES="$TONQUIL_BUILD_PACKAGES git clang clang-format libclang-rt-14-dev python3 python3-mido
  jackd2 qemu-system-x86 busybox-static xz-utils librsvg2-bin man-db alsa-utils sox flac opus-tools jq"
# For the benchmarks (bench/): FluidSynth's own renderer and a plain MIDI dump tool
# to compare with, hyperfine and GNU time.
TONQUIL_BENCH_PACKAGES="$TONQUIL_BUILD_PACKAGES fluidsynth midicsv hyperfine time python3"

# install_packages PACKAGE...: installs what is missing when run as root, else names it.
install_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
  else
    echo "These Debian packages are missing; install them (as root) and run again:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
}
