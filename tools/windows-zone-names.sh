#!/bin/sh
# Rebuilds apps/convhost/formats/WindowsZoneNames.inc from the machine's ICU (libicu-dev) and tzdata: the
# Windows zone names and the tzdata zone CLDR maps each to. Run it by hand when ICU's data has news.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -std=c++17 -O1 -o "$work/windows-zone-names" "$root/tools/windows-zone-names.cpp" $(pkg-config --cflags --libs icu-i18n icu-uc)
"$work/windows-zone-names" >"$work/table.inc"
mv "$work/table.inc" "$root/apps/convhost/formats/WindowsZoneNames.inc"
