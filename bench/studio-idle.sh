#!/bin/sh
# What vellomar-studio and its sound server cost while the studio plays and while it is
# paused: CPU time (per cent of one core) and wake-ups (context switches of all threads) a
# second, over SECONDS each, on a PulseAudio server of its own with a null sink at 48000 Hz;
# then the server alone, once the studio has quit.
# usage: bench/studio-idle.sh STUDIO SONG [SECONDS]
set -eu
studio=$1 song=$2 seconds=${3:-10}
dir=$(mktemp -d)
trap 'tmux -S "$dir/tmux" kill-server 2>/dev/null || true; [ -n "${server:-}" ] && kill "$server" 2>/dev/null && wait "$server"; rm -rf "$dir"' EXIT
export XDG_RUNTIME_DIR="$dir" HOME="$dir"
unset PULSE_SERVER PULSE_SINK TMUX
pulseaudio --daemonize=no --exit-idle-time=-1 -n --disable-shm=yes \
  --load="module-null-sink sink_name=out rate=48000 channels=1 format=s16le norewinds=1" \
  --load="module-native-protocol-unix auth-anonymous=1" >"$dir/pulse.log" 2>&1 &
server=$!
tries=0
until pactl info >/dev/null 2>&1; do tries=$((tries + 1)); [ $tries -lt 100 ] || { cat "$dir/pulse.log" >&2; exit 1; }; sleep 0.1; done
tmux -S "$dir/tmux" new-session -d -s S -x 100 -y 30 "exec '$studio' '$song'"
sleep 3
studio_pid=$(cat "/proc/$(tmux -S "$dir/tmux" display -p '#{pane_pid}')/stat" | awk '{print $1}')
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ {n += $2} END {print n}'; }
measure() {
  c0=$(cpu "$studio_pid") s0=$(switches "$studio_pid") p0=$(cpu "$server") q0=$(switches "$server")
  sleep "$seconds"
  c1=$(cpu "$studio_pid") s1=$(switches "$studio_pid") p1=$(cpu "$server") q1=$(switches "$server")
  awk -v what="$1" -v c=$((c1 - c0)) -v s=$((s1 - s0)) -v p=$((p1 - p0)) -v q=$((q1 - q0)) -v t="$ticks" -v n="$seconds" \
    'BEGIN {printf "%-8s studio %5.1f %% of a core, %5.0f wake-ups/s;  server %5.1f %%, %5.0f wake-ups/s\n",
            what, 100 * c / t / n, s / n, 100 * p / t / n, q / n}'
}
measure playing
tmux -S "$dir/tmux" send-keys -t S ' '
sleep 1
measure paused
tmux -S "$dir/tmux" send-keys -t S q
sleep 1
p0=$(cpu "$server") q0=$(switches "$server")
sleep "$seconds"
p1=$(cpu "$server") q1=$(switches "$server")
awk -v p=$((p1 - p0)) -v q=$((q1 - q0)) -v t="$ticks" -v n="$seconds" \
  'BEGIN {printf "no studio                                              server %5.1f %%, %5.0f wake-ups/s\n", 100 * p / t / n, q / n}'
