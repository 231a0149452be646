#!/usr/bin/env bash
# Cross-builds SQLite and libical for i686-w64-mingw32 from Debian's source packages (apt-get source, the
# versions Debian ships) into PREFIX, as static libraries and their headers alone: no tests, programs or
# documents. A package already built at the version apt offers is left as it is, so only the first build
# of a tree pays for it. libical keeps its own zone files (PREFIX/share/libical/zoneinfo): Windows has no
# zoneinfo folder for it to read TZIDs from.
set -euo pipefail
prefix=${1:?usage: win32-libraries.sh PREFIX}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
work=$prefix/work
host=i686-w64-mingw32
cc=$host-gcc-posix
jobs=$(nproc)

need() { command -v "$1" >/dev/null || { echo "win32-libraries: $1 not found; install $2 (make deps)" >&2; exit 1; }; }
need apt-get apt
need dpkg-source dpkg-dev
need "$cc" g++-mingw-w64-i686-posix
need tclsh tcl
need cmake cmake
need ninja ninja-build
apt-cache showsrc sqlite3 >/dev/null 2>&1 ||
  { echo "win32-libraries: no deb-src line for apt-get source; run make deps as root" >&2; exit 1; }

# The version apt would fetch of a source package.
source_version() { apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -1; }

# Fetches and unpacks a source package into $work/PACKAGE-VERSION, Debian's patches applied, and echoes the
# folder. A mirror that lacks the Debian part of a package still gives its upstream tarball, checked
# against the .dsc: then the build goes on without the patches and says so.
unpack() {
  local package=$1 version=$2 dir=$work/$1-$2
  rm -rf "$dir" "$work/fetch-$package"
  mkdir -p "$work/fetch-$package"
  (
    cd "$work/fetch-$package"
    if apt-get source -qq --download-only "$package=$version" >apt.log 2>&1; then
      dpkg-source -x ./*.dsc "$dir" >>apt.log 2>&1 || { cat apt.log >&2; exit 1; }
    else
      local orig
      orig=$(ls ./*.orig.tar.* 2>/dev/null | grep -v -- '-www' | head -1)
      [ -n "$orig" ] || { cat apt.log >&2; echo "win32-libraries: apt-get source $package failed" >&2; exit 1; }
      sum=$(sha256sum "$orig" | cut -d' ' -f1)
      grep -q " $sum [0-9]* ${orig#./}\$" ./*.dsc ||
        { echo "win32-libraries: $orig does not match its .dsc" >&2; exit 1; }
      echo "win32-libraries: warning: Debian's part of $package $version could not be fetched;" \
        "building its upstream tarball without Debian's patches" >&2
      mkdir -p "$dir"
      tar -xf "$orig" -C "$dir" --strip-components=1
    fi
  )
  rm -rf "$work/fetch-$package"
  echo "$dir"
}

build_sqlite() {
  local src=$1 options
  # The amalgamation is made by the source tree's own tools, built for this machine; only sqlite3.c is
  # cross-compiled, with the compile-time options Debian builds its library with (debian/rules), so that
  # a store file behaves on Windows as on Linux (secure delete among them).
  (cd "$src" && ./configure -q --disable-tcl --disable-readline >/dev/null && make -s -j"$jobs" sqlite3.c >/dev/null)
  options=$(sed -n '/^export CFLAGS += /,/[^\\]$/p' "$src/debian/rules" 2>/dev/null |
    grep -o -- '-DSQLITE_[A-Z0-9_]*\(=[0-9]*\)\?' || true)
  mkdir -p "$prefix/include" "$prefix/lib"
  # shellcheck disable=SC2086
  "$cc" -O2 -fno-strict-aliasing $options -c "$src/sqlite3.c" -o "$src/sqlite3.o"
  rm -f "$prefix/lib/libsqlite3.a"
  $host-ar rcs "$prefix/lib/libsqlite3.a" "$src/sqlite3.o"
  cp "$src/sqlite3.h" "$src/sqlite3ext.h" "$prefix/include/"
}

# libical looks for its zone files in the folder it was installed to, and on Windows also in a folder
# "zoneinfo" (or any tail of that folder's path) beside the program's folder or above it. It is built
# for a prefix that exists nowhere, so that on Windows, and under Wine, where a path of this machine
# could resolve, only the zone files that travel with the program count.
build_libical() {
  local src=$1 nowhere=/libical-zones-travel-with-the-program
  cmake -S "$src" -B "$src/build" -G Ninja -Wno-dev --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=$nowhere -DSTATIC_ONLY=ON -DUSE_BUILTIN_TZDATA=ON \
    -DICAL_GLIB=OFF -DICAL_GLIB_VAPI=OFF -DGOBJECT_INTROSPECTION=OFF -DICAL_BUILD_DOCS=OFF \
    -DLIBICAL_BUILD_TESTING=OFF -DWITH_CXX_BINDINGS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_ICU=ON >/dev/null
  cmake --build "$src/build" -j"$jobs" >/dev/null
  DESTDIR=$src/stage cmake --install "$src/build" >/dev/null
  rm -rf "$prefix/include/libical" "$prefix/share/libical" "$prefix/lib/cmake/LibIcal"
  cp -a "$src/stage$nowhere/." "$prefix/"
}

# A change of this script's recipe or of the toolchain it builds libical with builds the libraries again,
# as a new version does.
recipe=$(cat "$0" "$root/cmake/mingw-i686.cmake" | sha256sum | cut -c1-12)
for package in sqlite3 libical3; do
  version="$(source_version "$package")"
  [ -n "$version" ] || { echo "win32-libraries: apt knows no source package $package" >&2; exit 1; }
  stamp=$prefix/.built-$package
  case $package in
    sqlite3) made=$prefix/lib/libsqlite3.a ;;
    libical3) made=$prefix/lib/libical.a ;;
  esac
  # The stamp counts only beside what it stands for: a library removed by hand is built again.
  if [ -f "$stamp" ] && [ -f "$made" ] && [ "$(cat "$stamp")" = "$version $recipe" ]; then
    continue
  fi
  echo "win32-libraries: cross-building $package $version for $host" >&2
  rm -f "$stamp"
  src=$(unpack "$package" "$version")
  case $package in
    sqlite3) build_sqlite "$src" ;;
    libical3) build_libical "$src" ;;
  esac
  rm -rf "$src"
  echo "$version $recipe" >"$stamp"
done
rm -rf "$work"
