#!/bin/sh
# Runs a Windows program under Wine: the cross build's emulator for CTest and test discovery.
# The Wine prefix is WINEPREFIX when set, otherwise one shared by the Windows builds of this
# user (made on first use, about 700 MB); Wine's own diagnostics stay quiet unless WINEDEBUG
# asks for them.
: "${WINEPREFIX:=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/vellomar/wine}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
mkdir -p "$(dirname "$WINEPREFIX")"
exec wine "$@"
