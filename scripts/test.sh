#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and end-to-end tests, then the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, a short fuzzing run,
# the Windows build and its checks under Wine (tests/windows/run.sh) and its Release build, and
# the Debian package, installed and removed again (tests/package/run.sh).
#   VELLOMAR_JOBS=N scripts/test.sh    builds and tests with N jobs (default: one per core)
#
# The end-to-end tests mostly wait on sound servers and real time, so they run many at a time
# (at least 8, whatever the cores) and meanwhile, at the lowest priority, the other builds, the
# sanitizers' tests and the fuzzing run take the cores; the checks that play live under Wine and
# install the package come after them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test

jobs=${VELLOMAR_JOBS:-$(nproc)}
waiting_jobs=$((jobs > 8 ? jobs : 8))

# A build folder configured by another generator (the presets use Ninja) is configured afresh.
for dir in build build-sanitize build-fuzz build-release build-windows build-windows-release; do
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
done

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs" -L unit

e2e_log=build/e2e-tests.log
ctest --preset default -j "$waiting_jobs" -L e2e >"$e2e_log" 2>&1 &
e2e=$!
fuzzers=()
fuzz_logs=()
corpora=()
cleanup() {
  kill "$e2e" "${fuzzers[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "${corpora[@]}"
}
trap cleanup EXIT
background() { nice -n 19 "$@"; }

background cmake --preset sanitize >/dev/null
background cmake --build --preset sanitize -j "$jobs"
background ctest --preset sanitize -j "$jobs" -L unit

# A short fuzzing run, a minute of each target (Clang, libFuzzer): the image checker and the
# renderer seeded with the conformance images, the assembler and assemble, disassemble,
# assemble seeded with the tune's source.
background cmake --preset fuzz >/dev/null
background cmake --build --preset fuzz -j "$jobs" --target fuzz-all
fuzz() {  # fuzz TARGET OPTIONS SEED...: runs in the background
  local target=$1 options=$2 corpus
  shift 2
  corpus=$(mktemp -d)
  corpora+=("$corpus")
  cp "$@" "$corpus"/
  fuzz_logs+=("build-fuzz/$target.log")
  # shellcheck disable=SC2086
  background "build-fuzz/$target" -max_total_time=60 $options "$corpus" >"build-fuzz/$target.log" 2>&1 &
  fuzzers+=($!)
}
fuzz fuzz-check-render "" tests/data/vectors/*.bin
fuzz fuzz-assemble -dict=fuzz/song.dict song/vellomar.song
fuzz fuzz-round-trip -dict=fuzz/song.dict song/vellomar.song

# The Windows builds, wherever the cross toolchain and Wine are installed; their checks follow.
windows=no
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null && command -v xvfb-run >/dev/null; then
  windows=yes
  background cmake --preset windows -DVELLOMAR_SONGC="$PWD/build/vellomar-songc" >/dev/null
  background cmake --build --preset windows -j "$jobs"
  # The Windows programs as a Release (-O3) build, with warnings as errors.
  background cmake --preset windows-release -DVELLOMAR_SONGC="$PWD/build/vellomar-songc" >/dev/null
  background cmake --build --preset windows-release -j "$jobs" >/dev/null
  echo "windows: the Release build compiles"
fi
# The programs-only build that the package is made of.
background cmake --preset release >/dev/null
background cmake --build --preset release -j "$jobs" >/dev/null

fuzz_failed=no
for i in "${!fuzzers[@]}"; do
  wait "${fuzzers[$i]}" || { tail -n 40 "${fuzz_logs[$i]}"; fuzz_failed=yes; }
done
fuzzers=()
[ "$fuzz_failed" = no ] || exit 1
echo "fuzz: a minute each of the image checker and renderer, the assembler and the round trip found nothing"

status=0
wait "$e2e" || status=$?
if [ "$status" -ne 0 ]; then
  cat "$e2e_log"
  exit 1
fi
tail -n 6 "$e2e_log"

if [ "$windows" = yes ]; then
  tests/windows/run.sh build
fi

# The Debian package: built, installed with apt-get, its programs run, removed again.
tests/package/run.sh build
