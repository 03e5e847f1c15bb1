#!/usr/bin/env bash
# The Windows checks, run by scripts/test.sh where the MinGW-w64 cross toolchain and Wine are
# installed (scripts/setup.sh test installs them):
#   1. the Windows build (preset windows, into build-windows/), with the host's song compiler,
#      and its unit tests under Wine;
#   2. vellomar-render.exe under Wine writes the very bytes of the Linux vellomar-render, one
#      loop of the tune at 44100, 48000 and 200000 Hz;
#   3. vellomar.exe without a console window of its own (plain wine) ends at once with exit
#      code 1 and writes nothing;
#   4. vellomar.exe in a console window (xvfb-run wineconsole) plays for about ten seconds into
#      a PulseAudio null sink; the recording agrees with the offline render resampled to the
#      sink's rate, and broken copies of it (silence, a semitone off, a gap, a lost stretch,
#      a stale lap) do not.
#
#   tests/windows/run.sh [HOST_BUILD]
#
# HOST_BUILD (default build/) is a host build with vellomar-songc, vellomar-render and
# vellomar-compare-recording in it.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
host=$(realpath "${1:-build}")
win=$root/build-windows
jobs=$(nproc)

: "${WINEPREFIX:=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/vellomar/wine}"  # as cmake/wine-run.sh
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
wine=$root/cmake/wine-run.sh
sink_rate=48000     # the null sink's rate: Wine mixes the 200000 Hz stream down to it
play_seconds=13     # from the start of vellomar.exe to its end: a second of silence, then the tune

work=$(mktemp -d)
pulse_pid=
record_pid=
player_pid=
cleanup() {
  [ -n "$record_pid" ] && kill "$record_pid" 2>/dev/null || true
  [ -n "$player_pid" ] && kill -- "-$player_pid" 2>/dev/null || true
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true  # whatever still runs in the prefix
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

checks=0
failures=0
check() {  # check NAME COMMAND...: runs the command, reports, counts a failure
  local name=$1
  shift
  checks=$((checks + 1))
  if "$@"; then
    echo "windows: PASS $name"
  else
    echo "windows: FAIL $name"
    failures=$((failures + 1))
  fi
}
seconds_since() { echo $(($(date +%s) - $1)); }
fresh_wine() {  # ends every process of the prefix and its server: the next program starts afresh
  wineserver -k 2>/dev/null || true
  wineserver -w
}

for tool in vellomar-compare-recording vellomar-songc vellomar-render; do
  [ -x "$host/$tool" ] || { echo "windows: $host/$tool is missing: build the host first" >&2; exit 2; }
done

# 1. The build and its unit tests. The Wine prefix is made once, before anything runs in it, and
# its server stays up while the tests and the renders run: when many test programs start at once
# while the last server is going down, one of them may fail to start at all. The prefix's
# services start here with no output of their own, as they outlive the program that starts them
# (a test's output that a service keeps open would never end).
start=$(date +%s)
mkdir -p "$(dirname "$WINEPREFIX")"
wineserver -p 2>/dev/null || true  # or the one already running
wine wineboot --init >/dev/null 2>&1
echo "windows: Wine prefix ready in $(seconds_since "$start") s ($WINEPREFIX)"
start=$(date +%s)
cmake --preset windows -DVELLOMAR_SONGC="$host/vellomar-songc" >/dev/null
cmake --build --preset windows -j "$jobs"
echo "windows: built in $(seconds_since "$start") s"
start=$(date +%s)
ctest --preset windows -j "$jobs" --timeout 300
echo "windows: unit tests under Wine in $(seconds_since "$start") s"

# 2. The renderer: byte for byte the Linux renderer's output.
same_render() {  # same_render RATE
  "$host/vellomar-render" --rate "$1" --loops 1 -o "$work/linux.raw"
  "$wine" "$win/vellomar-render.exe" --rate "$1" --loops 1 -o - >"$work/windows.raw"
  local bytes
  bytes=$(stat -c %s "$work/linux.raw")
  echo "windows: one loop at $1 Hz: $((bytes / 2)) samples, $(sha256sum <"$work/linux.raw" | cut -c1-16) on Linux"
  cmp "$work/linux.raw" "$work/windows.raw"
}
start=$(date +%s)
for rate in 44100 48000 200000; do
  check "vellomar-render.exe at $rate Hz writes what vellomar-render writes" same_render "$rate"
done
same_file() {  # a file named by a Linux path, written by the Windows program
  "$host/vellomar-render" --rate 48000 --seconds 3 -o "$work/linux.raw"
  "$wine" "$win/vellomar-render.exe" --rate 48000 --seconds 3 -o "$work/windows-file.raw"
  cmp "$work/linux.raw" "$work/windows-file.raw"
}
check "vellomar-render.exe writes the same raw file" same_file
echo "windows: render comparison in $(seconds_since "$start") s"

# 3. No console window: FindWindowA finds no window with the probe title.
no_console() {  # no_console LAUNCHER...: vellomar.exe started by plain wine through the launcher
  local code=0
  fresh_wine  # nothing left of an earlier display
  timeout 120 "$@" "$wine" "$win/vellomar.exe" </dev/null >"$work/out.txt" 2>"$work/wine-err.txt" || code=$?
  # Wine's desktop process, started for the program's display, outlives it and says so when
  # xvfb-run takes the display away; that line is Wine's, not the program's.
  grep -av 'X connection to :[0-9]* broken' "$work/wine-err.txt" >"$work/err.txt" || true
  echo "windows: plain wine through '$*' ended with exit code $code," \
    "$(stat -c %s "$work/out.txt") bytes on standard output, $(stat -c %s "$work/err.txt") on standard error"
  [ "$code" -eq 1 ] && [ ! -s "$work/out.txt" ] && [ ! -s "$work/err.txt" ]
}
check "vellomar.exe without a display ends with exit code 1, silently" no_console env -u DISPLAY
check "vellomar.exe with a display but no console window ends with exit code 1, silently" no_console xvfb-run -a

# 4. The live run. It goes through a real sound server in real time, on a machine that may be
# busy with other work: a run whose recording does not agree is run once more, and both runs
# are reported.
start=$(date +%s)
export XDG_RUNTIME_DIR=$work/pulse
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$host/vellomar-render" --rate 200000 --seconds $((play_seconds + 4)) -o "$work/render.raw"
sox -D -t raw -r 200000 -e signed -b 16 -c 1 "$work/render.raw" \
  -t raw -r $sink_rate -e signed -b 16 -c 1 "$work/reference.raw" rate -v 2>/dev/null
agrees() { "$host/vellomar-compare-recording" "$work/reference.raw" "$1" $sink_rate 7; }
differs() { ! agrees "$@"; }

live_run() {  # live_run RECORDING: plays vellomar.exe into a new null sink and records it
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --disable-shm=yes \
    --load="module-null-sink sink_name=out rate=$sink_rate channels=1 format=s16le norewinds=1" \
    --load="module-native-protocol-unix auth-anonymous=1" >"$work/pulse.log" 2>&1 &
  pulse_pid=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null
  parec --latency-msec=100 --format=s16le --rate=$sink_rate --channels=1 -d out.monitor >"$1" &
  record_pid=$!
  for _ in $(seq 100); do [ -s "$1" ] && break; sleep 0.1; done
  fresh_wine
  setsid xvfb-run -a wineconsole "$win/vellomar.exe" >"$work/console.log" 2>&1 &
  player_pid=$!
  sleep "$play_seconds"
  playing=yes
  kill -0 "$player_pid" 2>/dev/null || playing=no
  kill "$record_pid"
  wait "$record_pid" 2>/dev/null || true
  record_pid=
  kill -- "-$player_pid" 2>/dev/null || true
  wait "$player_pid" 2>/dev/null || true
  player_pid=
  fresh_wine  # whatever of the player's Wine processes is left
  kill "$pulse_pid"
  wait "$pulse_pid" 2>/dev/null || true
  pulse_pid=
  echo "windows: vellomar.exe played for $play_seconds s (still running at the end: $playing);" \
    "recorded $(($(stat -c %s "$1") / 2)) samples at $sink_rate Hz"
  [ "$playing" = yes ] || sed 's/^/windows: console: /' "$work/console.log"
  [ "$playing" = yes ]
}
recording=$work/recording.raw
live_ok=no
for attempt in 1 2; do
  echo "windows: live run, attempt $attempt"
  if live_run "$recording" && agrees "$recording"; then
    live_ok=yes
    break
  fi
done
check "vellomar.exe in its console window plays what the offline render plays, at $sink_rate Hz" test "$live_ok" = yes

# Broken copies of the recording, each of which the comparison must refuse.
bytes=$(stat -c %s "$recording")
at=$((2 * sink_rate * 6))  # 6 s into the recording, within the tune
raw="-t raw -r $sink_rate -e signed -b 16 -c 1"
head -c "$bytes" /dev/zero >"$work/silence.raw"
# shellcheck disable=SC2086
sox -D $raw "$recording" $raw "$work/semitone.raw" speed 1.0595 2>/dev/null
# shellcheck disable=SC2086
sox -D $raw "$recording" $raw "$work/gap.raw" pad 0.1@6 2>/dev/null
slice() { dd if="$recording" iflag=skip_bytes,count_bytes skip="$1" ${2:+count="$2"} status=none; }
{ slice 0 "$at"; slice $((at + 2 * sink_rate / 20)); } >"$work/lost.raw"
{ slice 0 "$at"; slice $((at - 2 * sink_rate)) $((2 * sink_rate / 4)); slice $((at + 2 * sink_rate / 4)); } >"$work/stale.raw"
check "a silent recording is refused" differs "$work/silence.raw"
check "a recording a semitone high is refused" differs "$work/semitone.raw"
check "a recording with a 100 ms gap is refused" differs "$work/gap.raw"
check "a recording that lost 50 ms is refused" differs "$work/lost.raw"
check "a recording with 250 ms of the previous lap is refused" differs "$work/stale.raw"
echo "windows: live run in $(seconds_since "$start") s"

echo "windows: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
