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
  # the fuzz build: clang and its runtimes, which hold the i386 libFuzzer, ASan and UBSan
  clang-14 libclang-rt-14-dev
)

missing=()
dpkg --print-foreign-architectures | grep -qx i386 || missing+=(multiarch)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "deps: missing packages and not root; run 'sudo make deps'" >&2
  exit 1
fi
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -q
apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${packages[@]}"
