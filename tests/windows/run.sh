#!/usr/bin/env bash
# The Windows checks, run by scripts/test.sh where the MinGW-w64 cross toolchains and Wine are
# installed (scripts/setup.sh test installs them). For the 64-bit build (presets windows and
# windows-release) and the 32-bit one (windows-i686, windows-i686-release), each:
#   1. the test build, with the host's song compiler, and its unit tests under Wine;
#   2. the release build; its vellomar.exe is at most 16384 bytes, imports from KERNEL32 and
#      USER32 alone (DSound.dll it loads when it starts) and carries the 24 message texts;
#   3. its vellomar-render.exe under Wine writes the very bytes of the Linux vellomar-render, one
#      loop of the tune at 44100, 48000 and 200000 Hz;
#   4. its vellomar.exe without a console window of its own (plain wine) ends at once with exit
#      code 1 and writes nothing;
#   5. its vellomar.exe in a console window (xvfb-run wineconsole), with its standard output
#      going to a file, plays for about ten seconds into a PulseAudio null sink at 200000 Hz,
#      the rate that Wine's DirectSound reports, so that the stream reaches the sink unchanged:
#      the recording is the offline render sample for sample, and the file holds the info
#      block and the clocks; and in a console window as a user has it, the window's title, the
#      clock in its top-left corner and the info block below;
#   6. its vellomar.exe with no sound driver shows the message box of the failing device.
#
#   tests/windows/run.sh [HOST_BUILD]
#
# HOST_BUILD (default build/) is a host build with vellomar-songc, vellomar-render and
# vellomar-same-recording in it.
set -euo pipefail
cd "$(dirname "$0")/../.."
label=windows
# shellcheck source=tests/windows/common.sh
source tests/windows/common.sh
size_goal=16384     # bytes of vellomar.exe as the release build makes it
seconds_since() { echo $(($(date +%s) - $1)); }

for tool in vellomar-same-recording vellomar-songc vellomar-render; do
  [ -x "$host/$tool" ] || { echo "windows: $host/$tool is missing: build the host first" >&2; exit 2; }
done

# The Wine prefix is made once, before anything runs in it, and its server stays up while the
# tests and the renders run: when many test programs start at once while the last server is
# going down, one of them may fail to start at all. The prefix's services start here with no
# output of their own, as they outlive the program that starts them (a test's output that a
# service keeps open would never end). A prefix made before Wine's 32-bit half was installed
# has no 32-bit system (syswow64) and cannot run the 32-bit programs: this script's own is made
# afresh, another one is refused.
start=$(date +%s)
if [ -d "$WINEPREFIX/drive_c" ] && [ ! -e "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
  if [ "$WINEPREFIX" != "$default_prefix" ]; then
    echo "windows: the Wine prefix $WINEPREFIX cannot run 32-bit programs (no syswow64): name another" >&2
    exit 2
  fi
  echo "windows: the Wine prefix predates Wine's 32-bit half: making it afresh"
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
fi
mkdir -p "$(dirname "$WINEPREFIX")"
wineserver -p 2>/dev/null || true  # or the one already running
wine wineboot --init >/dev/null 2>&1
echo "windows: Wine prefix ready in $(seconds_since "$start") s ($WINEPREFIX)"

# The tune's two figures that the info block announces, from where the build sets them.
tune_size=$(sed -n 's/^set(VELLOMAR_TUNE_SIZE \([0-9]*\)).*/\1/p' song/Tune.cmake)
tune_playtime=$(sed -n 's/^set(VELLOMAR_TUNE_PLAYTIME "\([0-9:]*\)").*/\1/p' song/Tune.cmake)

# The player's message texts (Windows-1252), with the default text last.
messages=$work/messages.txt
printf '%b\n' \
  'The function called is not supported at this time.' \
  'The requested COM interface is not available.' \
  'An undetermined error occurred inside the DirectSound subsystem.' \
  'The object does not support aggregation.' \
  'Access is denied.' \
  'The DirectSound subsystem could not allocate sufficient memory to complete the caller\xb4s request.' \
  'An invalid parameter was passed to the returning function.' \
  'The request failed because resources, such as a priority level, were already in use by another caller.' \
  'The control (volume, pan, and so forth) requested by the caller is not available.' \
  'This function is not valid for the current state of this object.' \
  'The caller does not have the priority level required for the function to succeed.' \
  'The specified wave format is not supported.' \
  'No sound driver is available for use.' \
  'The object is already initialized.' \
  'The buffer memory has been lost and must be restored.' \
  'Another application has a higher priority level, preventing this call from succeeding.' \
  'The IDirectSound::Initialize method has not been called or has not been called successfully before other methods were called.' \
  'Tried to create a DSBCAPS_CTRLFX buffer shorter than DSBSIZE_FX_MIN milliseconds.' \
  'Attempt to use DirectSound 8 functionality on an older DirectSound object.' \
  'A circular loop of send effects was detected.' \
  'The GUID specified in an audiopath file does not match a valid MIXIN buffer.' \
  'The effects requested could not be found on the system, or they were found but in the wrong order, or in the wrong hardware/software locations.' \
  'The object requested was not found (numerically equal to DMUS_E_NOT_FOUND).' \
  'Unrecognized Error' >"$messages"

# 2. The size and the imports of the player.
small_enough() {  # small_enough EXE
  local bytes
  bytes=$(stat -c %s "$1")
  echo "windows: $(basename "$(dirname "$1")")/vellomar.exe is $bytes bytes (goal: at most $size_goal); sections:"
  local index name size rest
  "$objdump" -h "$1" | while read -r index name size rest; do
    [[ $index =~ ^[0-9]+$ ]] && printf 'windows:   %-8s %6d bytes\n' "$name" "$((16#$size))"
  done
  [ "$bytes" -le "$size_goal" ]
}
imports_only_the_system() {  # imports_only_the_system EXE: KERNEL32, USER32, at most the C library
  local dlls
  dlls=$("$objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
  echo "windows: vellomar.exe imports from: $dlls"
  echo "$dlls" | grep -qw KERNEL32.DLL && echo "$dlls" | grep -qw USER32.DLL || return 1
  [ -z "$(echo "$dlls" | tr ' ' '\n' | grep -vx 'KERNEL32.DLL\|USER32.DLL\|MSVCRT.DLL\|')" ] || return 1
  # DSound.dll is named for LoadLibraryA and its entry for GetProcAddress, both in the file.
  grep -qa 'DSound\.dll' "$1" && grep -qa 'DirectSoundCreate8' "$1"
}
carries_the_messages() {  # carries_the_messages EXE: each text, zero-terminated, in the file
  python3 - "$1" "$messages" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
missing = [t for t in open(sys.argv[2], 'rb').read().split(b'\n') if t and b'\0' + t + b'\0' not in data]
for t in missing:
    print('windows: missing text:', t.decode('cp1252'))
sys.exit(1 if missing else 0)
EOF
}

# 3. The renderer: byte for byte the Linux renderer's output.
same_render() {  # same_render RATE
  "$host/vellomar-render" --rate "$1" --loops 1 -o "$work/linux.raw"
  "$wine" "$release/vellomar-render.exe" --rate "$1" --loops 1 -o - >"$work/windows.raw"
  local bytes
  bytes=$(stat -c %s "$work/linux.raw")
  echo "windows: one loop at $1 Hz: $((bytes / 2)) samples, $(sha256sum <"$work/linux.raw" | cut -c1-16) on Linux"
  cmp "$work/linux.raw" "$work/windows.raw"
}
same_file() {  # a file named by a Linux path, written by the Windows program
  "$host/vellomar-render" --rate 48000 --seconds 3 -o "$work/linux.raw"
  "$wine" "$release/vellomar-render.exe" --rate 48000 --seconds 3 -o "$work/windows-file.raw"
  cmp "$work/linux.raw" "$work/windows-file.raw"
}

# 4. No console window: FindWindowA finds no window with the probe title.
no_console() {  # no_console LAUNCHER...: vellomar.exe started by plain wine through the launcher
  local code=0
  fresh_wine  # nothing left of an earlier display
  timeout 120 "$@" "$wine" "$release/vellomar.exe" </dev/null >"$work/out.txt" 2>"$work/wine-err.txt" || code=$?
  # Wine's desktop process, started for the program's display, outlives it and says so when
  # xvfb-run takes the display away; that line is Wine's, not the program's.
  grep -av 'X connection to :[0-9]* broken' "$work/wine-err.txt" >"$work/err.txt" || true
  echo "windows: plain wine through '$*' ended with exit code $code," \
    "$(stat -c %s "$work/out.txt") bytes on standard output, $(stat -c %s "$work/err.txt") on standard error"
  [ "$code" -eq 1 ] && [ ! -s "$work/out.txt" ] && [ ! -s "$work/err.txt" ]
}

# 5. The live run. It goes through a real sound server in real time, on a machine that may be
# busy with other work: a run whose recording is not the render is run once more, and both
# runs are reported.
start_sound_server() {
  export XDG_RUNTIME_DIR=$work/pulse
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --disable-shm=yes \
    --load="module-null-sink sink_name=out rate=$sink_rate channels=1 format=s16le norewinds=1" \
    --load="module-native-protocol-unix auth-anonymous=1" >"$work/pulse.log" 2>&1 &
  pulse_pid=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null
}
stop_sound_server() {
  kill "$pulse_pid"
  wait "$pulse_pid" 2>/dev/null || true
  pulse_pid=
}
# A path as Wine's drive Z: names it (winepath would start the prefix's programs without the
# display that xvfb-run gives the player).
windows_path() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }
live_run() {  # live_run RECORDING CONSOLE_TEXT: plays vellomar.exe into the null sink and records it
  start_sound_server
  parec --latency-msec=100 --format=s16le --rate=$sink_rate --channels=1 -d out.monitor >"$1" &
  record_pid=$!
  for _ in $(seq 100); do [ -s "$1" ] && break; sleep 0.1; done
  fresh_wine
  rm -f "$2"
  # The console window is cmd's, which vellomar.exe shares; its standard output is the file.
  setsid xvfb-run -a wineconsole cmd /c "$(windows_path "$release/vellomar.exe") > $(windows_path "$2")" \
    >"$work/console.log" 2>&1 &
  player_pid=$!
  sleep "$play_seconds"
  playing=yes
  kill -0 "$player_pid" 2>/dev/null || playing=no
  kill "$record_pid"  # the recording ends while the player still plays
  wait "$record_pid" 2>/dev/null || true
  record_pid=
  kill -- "-$player_pid" 2>/dev/null || true
  wait "$player_pid" 2>/dev/null || true
  player_pid=
  fresh_wine  # whatever of the player's Wine processes is left
  stop_sound_server
  echo "windows: vellomar.exe played for $play_seconds s (still running at the end: $playing);" \
    "recorded $(($(stat -c %s "$1") / 2)) samples at $sink_rate Hz"
  [ "$playing" = yes ] || sed 's/^/windows: console: /' "$work/console.log"
  [ "$playing" = yes ]
}
same_as_render() { "$host/vellomar-same-recording" "$work/render.raw" "$1" "$min_tune_seconds" "$sink_rate"; }
differs() { ! same_as_render "$@" >/dev/null; }
# The console's text with standard output in a file: the info block line by line with CR LF,
# then one clock after another (the cursor moves fail on a file), from 00:00 on, a second at
# most apart, up to the time played.
console_text() {  # console_text FILE
  python3 - "$1" "$tune_playtime" "$tune_size" "$sink_rate" "$play_seconds" <<'EOF'
import re, sys
text = open(sys.argv[1], 'rb').read().decode('ascii', 'replace')
playtime, size, rate, played = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
block = ('\r\n\r\nTarnquist/Oxbel - Vellomar\r\n\r\nPlaytime:  %s\r\nData size: %s bytes\r\nOutput:    %s Hz\r\n'
         % (playtime, size, rate))
if not text.startswith(block):
    print('windows: the info block is not as expected:', repr(text[:len(block) + 20]))
    sys.exit(1)
clocks = text[len(block):]
if not re.fullmatch(r'([0-9]{2,}:[0-5][0-9])*', clocks):
    print('windows: the clocks are not mm:ss one after another:', repr(clocks[:80]))
    sys.exit(1)
times = [int(m) * 60 + int(s) for m, s in re.findall(r'([0-9]{2,}):([0-5][0-9])', clocks)]
print('windows: info block as expected, then %d clocks from %s to %s' %
      (len(times), clocks[:5], clocks[-5:]))
ok = (len(times) >= 2 * (played - 4) and times[0] == 0 and times[-1] >= played - 4 and times[-1] <= played
      and all(0 <= b - a <= 1 for a, b in zip(times, times[1:])))
sys.exit(0 if ok else 1)
EOF
}

# The player in a console window of its own, as a user starts it: after some seconds the
# window's title is "Vellomar" and it shows the clock in the top-left corner, on the first of
# the info block's two empty lines, and the block below it.
console_window() {
  local look=$work/look.txt seconds=6
  start_sound_server
  fresh_wine
  rm -f "$look"
  timeout 120 xvfb-run -a wineconsole "$(windows_path "$test_build/vellomar-console-look.exe")" \
    "$(windows_path "$release/vellomar.exe")" "$seconds" "$(windows_path "$look")" >"$work/console.log" 2>&1 || true
  fresh_wine
  stop_sound_server
  [ -s "$look" ] || { echo "windows: nothing seen in the console window"; return 1; }
  sed 's/^/windows: console window: /' "$look"
  python3 - "$look" "$tune_playtime" "$tune_size" "$sink_rate" "$seconds" <<'EOF'
import re, sys
lines = open(sys.argv[1], 'rb').read().decode('ascii', 'replace').split('\n')
playtime, size, rate, seconds = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
expected = ['title Vellomar', None, 'row 1 ', 'row 2 Tarnquist/Oxbel - Vellomar', 'row 3 ',
            'row 4 Playtime:  ' + playtime, 'row 5 Data size: %s bytes' % size, 'row 6 Output:    %s Hz' % rate, 'row 7 ']
clock = re.fullmatch(r'row 0 ([0-9]{2,}):([0-5][0-9])', lines[1] if len(lines) > 1 else '')
ok = (clock is not None and 1 <= int(clock.group(1)) * 60 + int(clock.group(2)) < seconds
      and all(e is None or (i < len(lines) and lines[i] == e) for i, e in enumerate(expected)))
sys.exit(0 if ok else 1)
EOF
}

# 6. No sound driver: Wine's DirectSound then fails DirectSoundCreate8, and the message box
# shows that failure's text (Wine traces the text of every box it shows).
message_box() {
  fresh_wine
  XDG_RUNTIME_DIR=$work/no-server WINEDEBUG=+msgbox WINEDLLOVERRIDES="winepulse.drv=d;winealsa.drv=d;wineoss.drv=d" \
    setsid xvfb-run -a wineconsole "$release/vellomar.exe" >"$work/box.log" 2>&1 &
  player_pid=$!
  local text=
  for _ in $(seq 60); do
    text=$(sed -n 's/.*MSGBOX_OnInit L"\(.*\)"$/\1/p' "$work/box.log" | head -n 1)
    [ -n "$text" ] && break
    sleep 0.5
  done
  kill -- "-$player_pid" 2>/dev/null || true
  wait "$player_pid" 2>/dev/null || true
  player_pid=
  fresh_wine
  echo "windows: with no sound driver the box says: ${text:-(no box)}"
  [ -n "$text" ] && grep -qxF "$text" "$messages" && [ "$text" != "Unrecognized Error" ]
}

"$host/vellomar-render" --rate $sink_rate --seconds $((play_seconds + 4)) -o "$work/render.raw"
for arch in x86_64 i686; do
  case $arch in
    x86_64) test_preset=windows release_preset=windows-release objdump=x86_64-w64-mingw32-objdump ;;
    i686) test_preset=windows-i686 release_preset=windows-i686-release objdump=i686-w64-mingw32-objdump ;;
  esac
  release=$root/build-$release_preset
  test_build=$root/build-$test_preset

  # 1. The test build and its unit tests.
  start=$(date +%s)
  cmake --preset "$test_preset" -DVELLOMAR_SONGC="$host/vellomar-songc" >/dev/null
  cmake --build --preset "$test_preset" -j "$jobs"
  cmake --preset "$release_preset" -DVELLOMAR_SONGC="$host/vellomar-songc" >/dev/null
  cmake --build --preset "$release_preset" -j "$jobs"
  echo "windows: $arch built in $(seconds_since "$start") s"
  start=$(date +%s)
  ctest --preset "$test_preset" -j "$jobs" --timeout 300
  echo "windows: $arch unit tests under Wine in $(seconds_since "$start") s"

  # 2. The player's file.
  check "$arch: vellomar.exe is at most $size_goal bytes" small_enough "$release/vellomar.exe"
  check "$arch: vellomar.exe imports from KERNEL32 and USER32 alone and loads DSound.dll itself" \
    imports_only_the_system "$release/vellomar.exe"
  check "$arch: vellomar.exe carries the 24 message texts" carries_the_messages "$release/vellomar.exe"

  # 3. The renderer.
  start=$(date +%s)
  for rate in 44100 48000 200000; do
    check "$arch: vellomar-render.exe at $rate Hz writes what vellomar-render writes" same_render "$rate"
  done
  check "$arch: vellomar-render.exe writes the same raw file" same_file
  echo "windows: $arch render comparison in $(seconds_since "$start") s"

  # 4. Without a console window.
  check "$arch: vellomar.exe without a display ends with exit code 1, silently" no_console env -u DISPLAY
  check "$arch: vellomar.exe with a display but no console window ends with exit code 1, silently" no_console xvfb-run -a

  # 5. The live run.
  start=$(date +%s)
  recording=$work/recording-$arch.raw
  console=$work/console-$arch.txt
  live_ok=no
  for attempt in 1 2; do
    echo "windows: $arch live run, attempt $attempt"
    if live_run "$recording" "$console" && same_as_render "$recording"; then
      live_ok=yes
      break
    fi
  done
  check "$arch: vellomar.exe in its console window plays the offline render sample for sample at $sink_rate Hz" \
    test "$live_ok" = yes
  check "$arch: vellomar.exe writes the info block and the clocks to its standard output" console_text "$console"
  check "$arch: vellomar.exe's console window has its title, the clock in its top-left corner and the info block" \
    console_window
  echo "windows: $arch live run in $(seconds_since "$start") s"

  # 6. A failing device.
  check "$arch: vellomar.exe with no sound driver shows the failure's text in a message box" message_box
done

# The comparison refuses a silent recording and one that differs in a single sample.
one_off() {  # one_off RECORDING COPY: the copy with one sample, three seconds into the tune, changed
  python3 - "$1" "$2" "$sink_rate" <<'EOF'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
first = next(i for i in range(0, len(data), 2) if data[i] or data[i + 1])
data[first + 2 * int(sys.argv[3]) * 3] ^= 1
open(sys.argv[2], 'wb').write(data)
EOF
}
recording=$work/recording-x86_64.raw
head -c "$(stat -c %s "$recording")" /dev/zero >"$work/silence.raw"
check "a silent recording is refused" differs "$work/silence.raw"
check "a recording one sample off in its last bit is refused" \
  eval 'one_off "$recording" "$work/one-off.raw" && differs "$work/one-off.raw"'

echo "windows: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
