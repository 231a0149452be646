#!/usr/bin/env bash
# Installs what the build needs on Debian; skips everything already present, so a warm run takes seconds.
set -euo pipefail

packages=(
  cmake ninja-build make g++ g++-multilib file tzdata clang-format
  libgtest-dev:i386 libgmock-dev:i386 libsqlite3-dev:i386 libbenchmark-dev:i386 libcli11-dev
  nlohmann-json3-dev libical-dev:i386
  # the shell that bench_convhost measures convhost beside
  sqlite3
  g++-mingw-w64-i686 g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest
  wine wine32:i386
  # SQLite and libical cross-built for Windows from Debian's source packages (tools/win32-libraries.sh)
  dpkg-dev tcl zip unzip
  # the fuzz build: clang and its runtimes, which hold the i386 libFuzzer, ASan and UBSan
  clang-14 libclang-rt-14-dev
)

# apt-get source needs the archive's source indices: a deb-src entry for each deb entry of the system's.
sources_file=/etc/apt/sources.list.d/kqjrnl-deb-src.sources
need_sources=0
apt-cache showsrc sqlite3 >/dev/null 2>&1 || need_sources=1

missing=()
dpkg --print-foreign-architectures | grep -qx i386 || missing+=(multiarch)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ $need_sources -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}${missing[*]:+ }$([ $need_sources -eq 1 ] && echo "(and deb-src lines)")"
if [ "$(id -u)" -ne 0 ]; then
  echo "deps: missing packages or source indices and not root; run 'sudo make deps'" >&2
  exit 1
fi
if [ $need_sources -eq 1 ]; then
  # Each kind in a file of its kind: deb822 stanzas in a .sources file, one-line entries in a .list file.
  for kind in sources list; do
    entries=()
    for f in /etc/apt/sources.list.d/*."$kind" $([ $kind = list ] && echo /etc/apt/sources.list); do
      [ -f "$f" ] && [ "$f" != "${sources_file%.sources}.$kind" ] && entries+=("$f")
    done
    "$(dirname "$0")/deb-src-entries.sh" "${entries[@]}" >"${sources_file%.sources}.$kind.new"
    mv "${sources_file%.sources}.$kind.new" "${sources_file%.sources}.$kind"
  done
fi
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -q
apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${packages[@]}"
