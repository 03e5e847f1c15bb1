#!/usr/bin/env bash
# The Debian package, as a user gets it: built from the programs-only build (preset release)
# with cpack, checked with lintian, and its programs run as installed. Run by scripts/test.sh.
#
#   tests/package/run.sh [HOST_BUILD]
#
# Where it installs the package:
#   CI=true   system-wide with apt-get, as a user installs it, then removed again (it refuses
#             when a vellomar package is installed already);
#   otherwise into a throwaway folder (dpkg-deb -x), so that a developer's machine keeps its
#             packages as they are; apt-get only simulates the installation, to see that the
#             dependencies resolve. CI=true tests/package/run.sh installs it system-wide.
#
# HOST_BUILD (default build/) is the test build whose vellomar-render the installed one must
# equal, sample for sample.
set -euo pipefail
cd "$(dirname "$0")/../.."
host=$(realpath "${1:-build}")
jobs=${VELLOMAR_JOBS:-$(nproc)}
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
system=no
[ "${CI:-}" = true ] && system=yes

if [ "$system" = yes ] && dpkg-query -W -f='${Status}' vellomar 2>/dev/null | grep -q '^install ok installed$'; then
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

doc=/usr/share/doc/vellomar
contents() {
  dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
  local f
  for f in /usr/bin/vellomar /usr/bin/vellomar-songc /usr/bin/vellomar-render /usr/bin/vellomar-studio \
    /usr/share/man/man1/vellomar.1.gz /usr/share/man/man1/vellomar-songc.1.gz /usr/share/man/man1/vellomar-render.1.gz \
    /usr/share/man/man1/vellomar-studio.1.gz \
    /usr/share/bash-completion/completions/vellomar-songc /usr/share/bash-completion/completions/vellomar-render \
    /usr/share/bash-completion/completions/vellomar-studio \
    $doc/README.md $doc/FORMAT.md $doc/vellomar.song $doc/copyright $doc/changelog.gz \
    $doc/docs/TOOLS.md $doc/docs/vellomar-roll.png; do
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
lintian_clean() {  # every error and warning lintian knows, none reported
  lintian --fail-on error,warning "$deb" 2>&1 | grep -v '^running with root privileges' >"$work/lintian" || true
  [ ! -s "$work/lintian" ] || { cat "$work/lintian" >&2; return 1; }
}
check "the package holds the programs, man pages, completion and documentation" contents
check "the package depends on the libraries the programs link" depends
check "lintian reports nothing" lintian_clean

if [ "$system" = yes ]; then
  root=
  quietly "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb"
  installed=yes
else
  root=$work/root
  dpkg-deb -x "$deb" "$root"
  resolves() { apt-get install -s -qq --no-install-recommends "$deb" >"$work/apt" 2>&1 || { cat "$work/apt" >&2; return 1; }; }
  check "apt-get would install it: its dependencies resolve (simulated)" resolves
  echo "package: installed into a throwaway folder, the system's packages untouched (CI=true $0 installs it system-wide)"
fi
bin=$root/usr/bin

version_of() { [ "$("$bin/vellomar-render" --version)" = "vellomar-render $version" ] &&
  [ "$("$bin/vellomar-songc" --version)" = "vellomar-songc $version" ] &&
  [ "$("$bin/vellomar-studio" --version)" = "vellomar-studio $version" ]; }
changelog() {  # the newest entry is this version
  [ "$(zcat "$root$doc/changelog.gz" | head -n 1 | sed 's/^vellomar (\([^)]*\)).*/\1/')" = "$version" ]
}
same_render() {  # one loop at 44100 Hz, as WAV: the installed program writes what the build's does
  "$bin/vellomar-render" --rate 44100 -o "$work/installed.wav" &&
    "$host/vellomar-render" --rate 44100 -o "$work/build.wav" &&
    cmp -s "$work/installed.wav" "$work/build.wav"
}
example_assembles() {  # the tune's source in the documentation is the tune
  "$bin/vellomar-songc" "$root$doc/vellomar.song" -o "$work/tune.bin" &&
    cmp -s "$work/tune.bin" "$host/song/vellomar.bin"
}
names_installed_format() { "$bin/vellomar-songc" --help | grep -qF "$root$doc/FORMAT.md"; }
links_resolve() {  # every link of the installed pages leads to an installed file
  local page target bad=0
  while IFS= read -r page; do
    while IFS= read -r target; do
      case $target in http://* | https://* | mailto:* | '#'*) continue ;; esac
      [ -e "$(dirname "$page")/${target%%#*}" ] || { echo "package: ${page#"$root"} links $target, which is not installed" >&2; bad=1; }
    done < <(grep -o '\](\([^)]*\))' "$page" | sed 's/^](\(.*\))$/\1/')
  done < <(find "$root$doc" -name '*.md')
  [ "$bad" -eq 0 ]
}
man_pages() { for p in vellomar vellomar-songc vellomar-render vellomar-studio; do
  zcat "$root/usr/share/man/man1/$p.1.gz" | grep -q '^\.SH EXIT STATUS' || return 1; done; }
completion() {
  local dir=$root/usr/share/bash-completion/completions
  bash -c 'source "$1/vellomar-render"
           COMP_WORDS=(vellomar-render --for); COMP_CWORD=1; _vellomar_render; [ "${COMPREPLY[*]}" = --format ]' - "$dir" &&
    bash -c 'source "$1/vellomar-studio"
           COMP_WORDS=(vellomar-studio --fr); COMP_CWORD=1; _vellomar_studio; [ "${COMPREPLY[*]}" = --from-row ]' - "$dir" &&
    bash -c 'source "$1/vellomar-render"
           COMP_WORDS=(vellomar-render --encoding = s); COMP_CWORD=3; _vellomar_render; [ "${COMPREPLY[*]}" = "s16 s24" ]' - "$dir"
}
check "the installed vellomar-render, vellomar-songc and vellomar-studio give the version" version_of
check "the changelog's newest entry is version $version" changelog
check "the installed vellomar-render renders what the build's does" same_render
check "the installed example song assembles to the tune" example_assembles
check "the installed vellomar-songc names the installed FORMAT.md" names_installed_format
check "every link of the installed documentation resolves" links_resolve
check "the installed man pages have their exit status" man_pages
check "the installed completion completes" completion

if [ "$system" = yes ]; then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y -qq --purge vellomar >/dev/null
  installed=no
  gone() { ! dpkg-query -W -f='${Status}' vellomar 2>/dev/null | grep -q 'installed' && [ ! -e /usr/bin/vellomar-render ]; }
  check "the package is removed again" gone
fi

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
