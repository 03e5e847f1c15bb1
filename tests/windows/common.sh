# What the Windows checks share (sourced by run.sh and zip.sh from the source folder, with
# `label` set to what their lines begin with): the host build and the Wine prefix, the null
# sink's figures, a scratch folder with everything that the checks start ended at exit, and the
# check that reports and counts.
root=$PWD
host=$(realpath "${1:-build}")
jobs=${VELLOMAR_JOBS:-$(nproc)}

default_prefix=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/vellomar/wine  # as cmake/wine-run.sh
: "${WINEPREFIX:=$default_prefix}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
wine=$root/cmake/wine-run.sh
sink_rate=200000    # the null sink's rate: what Wine's DirectSound reports as its highest, so
                    # that the stream reaches the sink unchanged
play_seconds=13     # from the start of vellomar.exe to its end: a second of silence, then the tune
min_tune_seconds=6  # of the tune, at least, in the recording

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
    echo "$label: PASS $name"
  else
    echo "$label: FAIL $name"
    failures=$((failures + 1))
  fi
}
fresh_wine() {  # ends every process of the prefix and its server: the next program starts afresh
  wineserver -k 2>/dev/null || true
  wineserver -w
}
