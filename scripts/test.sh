#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and end-to-end tests, then the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, a short fuzzing run,
# the Windows build and its checks under Wine (tests/windows/run.sh) and its Release build, and
# the Debian package, installed and removed again (tests/package/run.sh).
#   VELLOMAR_JOBS=N scripts/test.sh    builds and tests with N jobs (default: one per core)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test

jobs=${VELLOMAR_JOBS:-$(nproc)}
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs" -L unit

# A short fuzzing run of the image checker and the renderer (Clang, libFuzzer), seeded with
# the conformance images.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzz-check-render fuzz-midi-import
corpus=$(mktemp -d)
cp tests/data/vectors/*.bin "$corpus"/
build-fuzz/fuzz-check-render -max_total_time=60 "$corpus" >build-fuzz/fuzz.log 2>&1 || { tail -n 40 build-fuzz/fuzz.log; exit 1; }
rm -rf "$corpus"
echo "fuzz: 60 s of the image checker and renderer found nothing"
build-fuzz/fuzz-midi-import -max_total_time=30 -max_len=4096 >build-fuzz/fuzz-midi.log 2>&1 || { tail -n 40 build-fuzz/fuzz-midi.log; exit 1; }
echo "fuzz: 30 s of the MIDI reader and importer found nothing"

# The Windows build and its checks under Wine, wherever the cross toolchain and Wine are installed.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null && command -v xvfb-run >/dev/null; then
  tests/windows/run.sh build
  # The Windows programs as a Release (-O3) build, with warnings as errors.
  cmake --preset windows-release -DVELLOMAR_SONGC="$PWD/build/vellomar-songc" >/dev/null
  cmake --build --preset windows-release -j "$jobs" >/dev/null
  echo "windows: the Release build compiles"
fi

# The Debian package: built, installed with apt-get, its programs run, removed again.
tests/package/run.sh build
