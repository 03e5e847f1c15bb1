#!/usr/bin/env bash
# Installs the Debian packages that Vellomar needs and that this machine lacks.
#   scripts/setup.sh play   what building and playing needs
#   scripts/setup.sh test   that, plus what the tests need (a sound server, a terminal, Clang)
set -euo pipefail

build_packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  portaudio19-dev libasound2-dev libasound2-plugins libsndfile1-dev zlib1g-dev)
play_packages=(pulseaudio-utils)
test_packages=(clang libclang-rt-dev pulseaudio pulseaudio-utils tmux sox)

wanted=("${build_packages[@]}")
case "${1:-play}" in
  play) wanted+=("${play_packages[@]}") ;;
  test) wanted+=("${test_packages[@]}") ;;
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
