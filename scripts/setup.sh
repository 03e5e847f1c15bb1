#!/usr/bin/env bash
# Installs the Debian packages that Vellomar needs and that this machine lacks.
#   scripts/setup.sh play   what building the programs and playing needs
#   scripts/setup.sh test   that, plus what the tests need (GoogleTest, Google Benchmark, a sound
#                           server, a terminal, Clang, the Debian packaging tools, and the Windows
#                           cross toolchain with Wine for the Windows checks)
set -euo pipefail

build_packages=(g++ cmake ninja-build make pkg-config portaudio19-dev libasound2-dev libasound2-plugins libsndfile1-dev)
# The composer's tools: loudness (libebur128), the piano roll (cairo, with a font to label it).
build_packages+=(libebur128-dev libcairo2-dev fonts-dejavu-core)
docs_packages=(scdoc)  # the man pages
# The tests' own libraries, and dpkg-shlibdeps for the Debian package's dependencies.
test_build_packages=(libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libssl-dev dpkg-dev)
# The package's test checks it with lintian.
test_build_packages+=(lintian)
# vellomar-studio: its screen (ncurses), and the sound server's rate (the PulseAudio client).
build_packages+=(libncurses-dev)
build_packages+=(libpulse-dev)
# pactl and aplay: what the README's troubleshooting asks the sound server and the sound card.
play_packages=(pulseaudio-utils alsa-utils)
# The end-to-end tests start the sound servers users have: PulseAudio, and PipeWire with its
# PulseAudio service and WirePlumber on a session D-Bus of their own.
test_packages=(clang libclang-rt-dev pulseaudio pulseaudio-utils tmux sox pipewire pipewire-pulse wireplumber
  dbus-daemon)
# The MIDI export's test reads the file back with mido.
test_packages+=(python3-mido)
# The Windows builds and their checks under Wine (about 3 GB installed): the 64-bit
# and 32-bit cross compilers, and Wine with its 32-bit half, which runs the 32-bit programs
# (Debian's Wine 8 has no other way to) and comes from the i386 architecture.
windows_packages=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 libz-mingw-w64-dev wine wine64 wine32:i386 xvfb xauth)
windows_packages+=(unzip)  # the test of the Windows download unpacks it

wanted=("${build_packages[@]}" "${docs_packages[@]}")
case "${1:-play}" in
  play) wanted+=("${play_packages[@]}") ;;
  test) wanted+=("${play_packages[@]}" "${test_build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}") ;;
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
# Packages of another architecture (name:arch) need it known to dpkg first.
for p in "${missing[@]}"; do
  case $p in
    *:*) dpkg --print-foreign-architectures | grep -qx "${p#*:}" || "${sudo[@]}" dpkg --add-architecture "${p#*:}" ;;
  esac
done
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
