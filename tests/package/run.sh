#!/usr/bin/env bash
# The Debian package, as a user gets it: built from the programs-only build (preset release)
# with cpack, installed on this machine with apt-get, its programs run from /usr/bin, then
# removed again, so that the machine is left as it was. Run by scripts/test.sh.
#
#   tests/package/run.sh [HOST_BUILD]
#
# HOST_BUILD (default build/) is the test build whose vellomar-render the installed one must
# equal, sample for sample.
set -euo pipefail
cd "$(dirname "$0")/../.."
host=$(realpath "${1:-build}")
jobs=${VELLOMAR_JOBS:-$(nproc)}
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

if dpkg-query -W -f='${Status}' vellomar 2>/dev/null | grep -q '^install ok installed$'; then
  echo "package: a vellomar package is installed on this machine already; remove it first (apt-get remove vellomar)" >&2
  exit 2
fi

work=$(mktemp -d)
installed=no
cleanup() {
  if [ "$installed" = yes ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y -qq --purge vellomar >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

quietly() { "$@" >"$work/log" 2>&1 || { cat "$work/log"; return 1; }; }
quietly cmake --preset release
quietly cmake --build --preset release -j "$jobs"
quietly cpack --preset deb
version=$(sed -n 's/^project(Vellomar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$PWD/build-release/vellomar_${version}_$(dpkg --print-architecture).deb

passed=0
failed=0
check() {  # check NAME COMMAND...
  local name=$1
  shift
  if "$@"; then
    echo "package: PASS $name"
    passed=$((passed + 1))
  else
    echo "package: FAIL $name"
    failed=$((failed + 1))
  fi
}

contents() {
  dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
  local f
  for f in /usr/bin/vellomar /usr/bin/vellomar-songc /usr/bin/vellomar-render /usr/bin/vellomar-studio \
    /usr/share/man/man1/vellomar.1.gz /usr/share/man/man1/vellomar-songc.1.gz /usr/share/man/man1/vellomar-render.1.gz \
    /usr/share/man/man1/vellomar-studio.1.gz \
    /usr/share/bash-completion/completions/vellomar-songc /usr/share/bash-completion/completions/vellomar-render \
    /usr/share/bash-completion/completions/vellomar-studio \
    /usr/share/doc/vellomar/README.md /usr/share/doc/vellomar/FORMAT.md /usr/share/doc/vellomar/MIDI.md /usr/share/doc/vellomar/LICENSE \
    /usr/share/doc/vellomar/vellomar.song; do
    grep -qx "$f" "$work/contents" || { echo "package: $f is missing" >&2; return 1; }
  done
}
depends() {  # the run-time libraries, found by dpkg-shlibdeps
  local d
  d=$(dpkg-deb -f "$deb" Depends)
  # libncurses6 and libpulse0: vellomar-studio's screen and its question for the server's rate.
  for lib in libc6 libstdc++6 libportaudio2 libasound2 libsndfile1 libncurses6 libpulse0; do
    [[ $d == *"$lib "* ]] || { echo "package: Depends lacks $lib: $d" >&2; return 1; }
  done
}
check "the package holds the programs, man pages, completion and documentation" contents
check "the package depends on the libraries the programs link" depends

quietly "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb"
installed=yes

version_of() { [ "$(/usr/bin/vellomar-render --version)" = "vellomar-render $version" ] &&
  [ "$(/usr/bin/vellomar-songc --version)" = "vellomar-songc $version" ] &&
  [ "$(/usr/bin/vellomar-studio --version)" = "vellomar-studio $version" ]; }
same_render() {  # one loop at 44100 Hz, as WAV: the installed program writes what the build's does
  /usr/bin/vellomar-render --rate 44100 -o "$work/installed.wav" &&
    "$host/vellomar-render" --rate 44100 -o "$work/build.wav" &&
    cmp -s "$work/installed.wav" "$work/build.wav"
}
example_assembles() {  # the tune's source in the documentation is the tune
  /usr/bin/vellomar-songc /usr/share/doc/vellomar/vellomar.song -o "$work/tune.bin" &&
    cmp -s "$work/tune.bin" "$host/song/vellomar.bin"
}
man_pages() { for p in vellomar vellomar-songc vellomar-render vellomar-studio; do
  zcat "/usr/share/man/man1/$p.1.gz" | grep -q '^\.SH EXIT STATUS' || return 1; done; }
completion() {
  bash -c 'source /usr/share/bash-completion/completions/vellomar-render
           COMP_WORDS=(vellomar-render --for); COMP_CWORD=1; _vellomar_render; [ "${COMPREPLY[*]}" = --format ]' &&
    bash -c 'source /usr/share/bash-completion/completions/vellomar-studio
           COMP_WORDS=(vellomar-studio --fr); COMP_CWORD=1; _vellomar_studio; [ "${COMPREPLY[*]}" = --from-row ]'
}
check "the installed vellomar-render, vellomar-songc and vellomar-studio give the version" version_of
check "the installed vellomar-render renders what the build's does" same_render
check "the installed example song assembles to the tune" example_assembles
check "the installed man pages have their exit status" man_pages
check "the installed completion completes" completion

DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y -qq --purge vellomar >/dev/null
installed=no
gone() { ! dpkg-query -W -f='${Status}' vellomar 2>/dev/null | grep -q 'installed' && [ ! -e /usr/bin/vellomar-render ]; }
check "the package is removed again" gone

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
