#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and end-to-end tests, then the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, a short fuzzing run,
# the Windows builds and their checks under Wine (tests/windows/run.sh) and the Windows download
# (tests/windows/zip.sh), and the Debian package (tests/package/run.sh: installed system-wide and
# removed again only with CI=true, otherwise into a throwaway folder).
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
cmake --build --preset fuzz -j "$jobs" --target fuzz-check-render
corpus=$(mktemp -d)
cp tests/data/vectors/*.bin "$corpus"/
build-fuzz/fuzz-check-render -max_total_time=60 "$corpus" >build-fuzz/fuzz.log 2>&1 || { tail -n 40 build-fuzz/fuzz.log; exit 1; }
rm -rf "$corpus"
echo "fuzz: 60 s of the image checker and renderer found nothing"

# The Windows builds (64-bit and 32-bit, each a test and a Release build) and their checks under
# Wine, wherever the cross toolchains and Wine are installed.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v i686-w64-mingw32-g++-posix >/dev/null &&
  command -v wine >/dev/null && command -v xvfb-run >/dev/null; then
  tests/windows/run.sh build
  # The Windows download: cpack's zip of the Release build, unpacked and tried under Wine.
  tests/windows/zip.sh build
fi

# The Debian package: built, checked with lintian, installed (system-wide only with CI=true),
# its programs run.
tests/package/run.sh build
