#!/usr/bin/env bash
# The Windows download as a user gets it: the zip that cpack makes of the windows-release build
# (cpack --preset windows-zip, cmake/WindowsZip.cmake), unpacked, and its programs run under
# Wine from the unpacked folder:
#   1. it holds vellomar.exe, vellomar-render.exe, START.txt, README.md, LICENSE.txt, the tune's
#      source and FORMAT.md, and the pages of docs/, in one folder; the texts have Windows line
#      ends, and the programs need no library beyond Windows' own;
#   2. vellomar-render.exe writes the very bytes of the Linux vellomar-render, and --help works;
#   3. vellomar.exe without a console window ends at once with exit code 1;
#   4. vellomar.exe in a console window (xvfb-run wineconsole, as a double-click gives it one)
#      plays into a PulseAudio null sink at 200000 Hz, and what is recorded is the offline render
#      sample for sample.
# Run by scripts/test.sh after the windows-release build, where the cross toolchain and Wine are
# installed.
#
#   tests/windows/zip.sh [HOST_BUILD]
#
# HOST_BUILD (default build/) is a host build with vellomar-songc, vellomar-render and
# vellomar-same-recording in it.
set -euo pipefail
cd "$(dirname "$0")/../.."
label="windows zip"
# shellcheck source=tests/windows/common.sh
source tests/windows/common.sh

quietly() { "$@" >"$work/log" 2>&1 || { cat "$work/log"; return 1; }; }
quietly cmake --preset windows-release -DVELLOMAR_SONGC="$host/vellomar-songc"
quietly cmake --build --preset windows-release -j "$jobs"
quietly cpack --preset windows-zip
version=$(sed -n 's/^project(Vellomar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=$root/build-windows-release/vellomar-$version-win64.zip
[ -f "$zip" ] || { echo "windows zip: $zip was not made" >&2; exit 1; }
echo "windows zip: $(basename "$zip"), $(($(stat -c %s "$zip") / 1024)) KiB"
(cd "$work" && unzip -q "$zip")
dir=$work/vellomar-$version-win64

# 1. What it holds.
contents() {
  (cd "$dir" && find . -type f | sed 's|^\./||' | sort) >"$work/contents"
  local f
  for f in vellomar.exe vellomar-render.exe START.txt README.md LICENSE.txt vellomar.song FORMAT.md \
    docs/TOOLS.md docs/STUDIO.md docs/vellomar-roll.png; do
    grep -qx "$f" "$work/contents" || { echo "windows zip: $f is missing" >&2; return 1; }
  done
  ! grep -E '^vellomar-(songc|studio)|\.(dll|a)$' "$work/contents"
}
windows_line_ends() {
  local f
  for f in START.txt README.md LICENSE.txt vellomar.song; do
    # Every line ends in CR LF.
    [ "$(grep -c $'\r$' "$dir/$f")" -eq "$(wc -l <"$dir/$f")" ] || { echo "windows zip: $f has Unix line ends" >&2; return 1; }
  done
  grep -q 'vellomar.exe' "$dir/START.txt"
}
windows_libraries_only() {  # the DLLs each program imports are Windows' own
  local exe
  for exe in vellomar.exe vellomar-render.exe; do
    x86_64-w64-mingw32-objdump -p "$dir/$exe" | sed -n 's/^\s*DLL Name: //p' >"$work/dlls"
    if grep -viE '^(kernel32|user32|msvcrt|advapi32|shell32|ole32|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$' "$work/dlls"; then
      echo "windows zip: $exe needs more than Windows: $(tr '\n' ' ' <"$work/dlls")" >&2
      return 1
    fi
  done
}
source_is_the_tune() { "$host/vellomar-songc" "$dir/vellomar.song" -o "$work/tune.bin" && cmp -s "$work/tune.bin" "$host/song/vellomar.bin"; }
check "the zip holds the two programs, START.txt, README, licence, the tune's source and the pages" contents
check "its texts have Windows line ends, and START.txt names vellomar.exe" windows_line_ends
check "its programs need no library beyond Windows' own" windows_libraries_only
check "the tune's source in it assembles to the tune" source_is_the_tune

# 2. The renderer, started in the unpacked folder as a user in a console starts it.
wineserver -p 2>/dev/null || true
"$wine" wineboot --init >/dev/null 2>&1
same_render() {
  "$host/vellomar-render" --rate 44100 -o "$work/linux.raw" &&
    (cd "$dir" && "$wine" vellomar-render.exe --rate 44100 -o tune.raw) &&
    cmp -s "$work/linux.raw" "$dir/tune.raw"
}
render_help() { (cd "$dir" && "$wine" vellomar-render.exe --help) | grep -q 'usage: vellomar-render'; }
check "vellomar-render.exe from the zip writes the Linux renderer's bytes" same_render
check "vellomar-render.exe --help from the zip" render_help

# 3. Without a console window.
no_console() {
  local code=0
  fresh_wine
  (cd "$dir" && timeout 120 env -u DISPLAY "$wine" vellomar.exe </dev/null >"$work/out.txt" 2>/dev/null) || code=$?
  [ "$code" -eq 1 ] && [ ! -s "$work/out.txt" ]
}
check "vellomar.exe from the zip without a console window ends with exit code 1" no_console

# 4. In a console window, into a null sink: the recording is the tune.
export XDG_RUNTIME_DIR=$work/pulse
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$host/vellomar-render" --rate $sink_rate --seconds $((play_seconds + 4)) -o "$work/render.raw"
plays() {
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --disable-shm=yes \
    --load="module-null-sink sink_name=out rate=$sink_rate channels=1 format=s16le norewinds=1" \
    --load="module-native-protocol-unix auth-anonymous=1" >"$work/pulse.log" 2>&1 &
  pulse_pid=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  parec --latency-msec=100 --format=s16le --rate=$sink_rate --channels=1 -d out.monitor >"$work/recording.raw" &
  record_pid=$!
  for _ in $(seq 100); do [ -s "$work/recording.raw" ] && break; sleep 0.1; done
  fresh_wine
  (cd "$dir" && exec setsid xvfb-run -a wineconsole vellomar.exe) >"$work/console.log" 2>&1 &
  player_pid=$!
  sleep "$play_seconds"
  local playing=yes
  kill -0 "$player_pid" 2>/dev/null || playing=no
  kill "$record_pid"
  wait "$record_pid" 2>/dev/null || true
  record_pid=
  kill -- "-$player_pid" 2>/dev/null || true
  wait "$player_pid" 2>/dev/null || true
  player_pid=
  fresh_wine
  kill "$pulse_pid"
  wait "$pulse_pid" 2>/dev/null || true
  pulse_pid=
  [ "$playing" = yes ] || { sed 's/^/windows zip: console: /' "$work/console.log"; return 1; }
  "$host/vellomar-same-recording" "$work/render.raw" "$work/recording.raw" $min_tune_seconds $sink_rate | sed 's/^/windows zip: /'
}
check "vellomar.exe from the zip plays the tune in a console window" plays

echo "windows zip: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
