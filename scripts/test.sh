#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and end-to-end tests, then the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, a short fuzzing run,
# the Windows builds (64-bit and 32-bit) and their checks under Wine (tests/windows/run.sh), the
# Windows download (tests/windows/zip.sh), and the Debian package (tests/package/run.sh:
# installed system-wide and removed again only with CI=true, otherwise into a throwaway folder).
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
for dir in build build-sanitize build-fuzz build-release build-windows build-windows-release build-windows-i686 \
  build-windows-i686-release; do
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
# assemble seeded with the tune's source, the MIDI reader and importer with the tune's MIDI file.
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
build/vellomar-songc song/vellomar.song -q --midi build/vellomar-seed.mid
fuzz fuzz-midi-import -max_len=4096 build/vellomar-seed.mid

# The Windows builds (64-bit and 32-bit, each a test and a Release build), wherever the cross
# toolchains and Wine are installed; their checks under Wine follow (tests/windows/run.sh).
windows=no
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v i686-w64-mingw32-g++-posix >/dev/null &&
  command -v wine >/dev/null && command -v xvfb-run >/dev/null; then
  windows=yes
  for preset in windows windows-release windows-i686 windows-i686-release; do
    background cmake --preset "$preset" -DVELLOMAR_SONGC="$PWD/build/vellomar-songc" >/dev/null
    background cmake --build --preset "$preset" -j "$jobs" >/dev/null
  done
  echo "windows: the 64-bit and 32-bit builds compile"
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
echo "fuzz: a minute each of the image checker and renderer, the assembler, the round trip and the MIDI import found nothing"

status=0
wait "$e2e" || status=$?
if [ "$status" -ne 0 ]; then
  cat "$e2e_log"
  exit 1
fi
tail -n 9 "$e2e_log"

if [ "$windows" = yes ]; then
  tests/windows/run.sh build
  # The Windows download: cpack's zip of the Release build, unpacked and tried under Wine.
  tests/windows/zip.sh build
fi

# The Debian package: built, checked with lintian, installed (system-wide only with CI=true),
# its programs run.
tests/package/run.sh build
