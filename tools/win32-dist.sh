#!/usr/bin/env bash
# Makes the zip a Windows user unpacks and runs, from the Windows build: kqjrnl\bin (the programs, the
# module, the DLLs), kqjrnl\zoneinfo (libical's zone files, which it finds beside the program's folder)
# and kqjrnl\README.txt. Then it unpacks the zip afresh and checks what it holds: every binary imports
# only system DLLs and what the zip carries, convhost.exe from it converts a calendar that names a zone
# it does not define, and what it imports into the default store is there for the next process.
set -euo pipefail
build=${1:?usage: win32-dist.sh WIN32_BUILD_DIR ZIP}
zip=$2
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
programs=(convhost.exe kqstore.exe CONVHOST.DLL MAPI32.DLL kqmapi.dll KQJrnl.KRM
  libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)

for tool in zip unzip; do
  command -v $tool >/dev/null || { echo "win32-dist: $tool not found; install $tool (make deps)" >&2; exit 1; }
done

stage=$build/dist
rm -rf "$stage"
mkdir -p "$stage/kqjrnl/bin"
for f in "${programs[@]}"; do
  [ -f "$build/bin/$f" ] || { echo "win32-dist: $build/bin/$f is missing; run make win32 first" >&2; exit 1; }
  # Without the debugging sections: the build keeps them, a user has no use for them.
  i686-w64-mingw32-strip --strip-debug -o "$stage/kqjrnl/bin/$f" "$build/bin/$f"
done
cp -r "$build/zoneinfo" "$stage/kqjrnl/zoneinfo"
cp "$root/dist/README-windows.txt" "$stage/kqjrnl/README.txt"
mkdir -p "$(dirname "$zip")"
zip=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")
rm -f "$zip"
(cd "$stage" && zip -q -r -X "$zip" kqjrnl)

# What a user gets: the zip unpacked into a folder of its own.
check=$stage/unpacked
mkdir -p "$check"
unzip -q "$zip" -d "$check"
"$root/tools/check-win32-exports.sh" "$check/kqjrnl/bin"
cal=$check/zones.ics
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//check//EN\r\nBEGIN:VJOURNAL\r\nUID:1\r\nDTSTAMP:20240808T000000Z\r\nDTSTART;TZID=Asia/Tokyo:20240808T090000\r\nSUMMARY:zone\r\nEND:VJOURNAL\r\nEND:VCALENDAR\r\n' >"$cal"
store=Z:$check/check.kqstore
TZ=UTC KQMAPI_STORE=$store "$root/tools/wine-run.sh" "$check/kqjrnl/bin/convhost.exe" import --quiet "Z:$cal"
out=$(TZ=UTC KQMAPI_STORE=$store "$root/tools/wine-run.sh" "$check/kqjrnl/bin/convhost.exe" export --quiet --format jsonl)
grep -q '"Start Date":"2024-08-08","Start Time":"00:00:00"' <<<"$out" ||
  { echo "win32-dist: convhost.exe from the zip read 09:00 in Tokyo as: $out" >&2; exit 1; }
# A user who sets nothing: one process makes %LOCALAPPDATA%\kqjrnl\Mailbox.kqstore, the next one reads it.
# In a prefix of the check's own, so that no store of someone's is touched.
user() { (cd "$check/kqjrnl/bin" && env -u KQMAPI_STORE WINEPREFIX="$build/dist-wine" TZ=UTC "$root/tools/wine-run.sh" "$@"); }
local_data=$(user cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')
default_store=$(user winepath -u "$local_data\\kqjrnl\\Mailbox.kqstore")
rm -f "$default_store"
user convhost.exe import --quiet "Z:$cal"
out=$(user convhost.exe export --quiet --format jsonl)
[ -f "$default_store" ] && grep -q '"Subject":"zone"' <<<"$out" ||
  { echo "win32-dist: the default store ($local_data\\kqjrnl\\Mailbox.kqstore) did not last: $out" >&2; exit 1; }
rm -rf "$check" "$default_store"
echo "win32-dist: $zip ($(du -h "$zip" | cut -f1)): $(unzip -Z1 "$zip" | grep -c '/bin/[^/]\+$') files in kqjrnl/bin," \
  "$(unzip -Z1 "$zip" | grep -c '\.ics$') zone files, README.txt; imports only system DLLs and its own"
