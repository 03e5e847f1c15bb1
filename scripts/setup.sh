#!/usr/bin/env bash
# Installs the Debian packages that Vellomar needs and that this machine lacks.
#   scripts/setup.sh play   what building and playing needs
#   scripts/setup.sh test   that, plus what the tests need (a sound server, a terminal, Clang,
#                           and the Windows cross toolchain with Wine for the Windows checks)
set -euo pipefail

build_packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  portaudio19-dev libasound2-dev libasound2-plugins libsndfile1-dev zlib1g-dev libssl-dev)
# vellomar-studio's screen.
build_packages+=(libncurses-dev)
# vellomar-studio asks the sound server for its rate.
build_packages+=(libpulse-dev)
play_packages=(pulseaudio-utils)
test_packages=(clang libclang-rt-dev pulseaudio pulseaudio-utils tmux sox)
# The Windows build and its checks under Wine (about 25 s and 1.5 GB to install).
windows_packages=(g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 xvfb xauth)

wanted=("${build_packages[@]}")
case "${1:-play}" in
  play) wanted+=("${play_packages[@]}") ;;
  test) wanted+=("${test_packages[@]}" "${windows_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [play|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
