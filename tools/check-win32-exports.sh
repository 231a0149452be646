#!/usr/bin/env bash
# Checks the Windows module's export table: the module's name and the 28 names at their ordinals.
set -euo pipefail
krm=${1:?usage: check-win32-exports.sh KQJrnl.KRM}

expected="1 GETFORMATSKRM
2 INITIALIZEKRM
3 OPENFILEKRM
4 GETFORMATDESCKRM
5 GETDEFAULTFILEKRM
6 GETRECORDKRM
7 PUTRECORDKRM
8 CLOSEFILEKRM
9 TERMINATEKRM
10 ABORTKRM
11 RECOGNIZEKRM
12 OPENFILEMAPKRM
13 GETMAPINFOKRM
14 PUTMAPINFOKRM
15 ?putRecordKRM@@YGFPAUsamINSTDef@@PAX@Z
16 _abortKRM@4
17 _closeFileKRM@12
18 _getDefaultFileKRM@24
19 _getFormatDescKRM@16
20 _getFormatListKRM@12
21 _getMapInfoKRM@12
22 _getRecordKRM@8
23 _initializeKRM@16
24 _openFileKRM@12
25 _openFileForMapKRM@8
26 _putMapInfoKRM@12
27 _recognizeFileKRM@8
28 _terminateKRM@4"

dump=$(i686-w64-mingw32-objdump -p "$krm")
name=$(awk '/^Name[ \t]/ {print $NF; exit}' <<<"$dump")
base=$(awk '/^Ordinal Base/ {print $NF; exit}' <<<"$dump")
actual=$(awk -v base="$base" '
  /\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
  on && /^[ \t]*\[/ {gsub(/[][]/, " "); print $1 + base, $2; next}
  on {on = 0}' <<<"$dump" | sort -n)

status=0
[ "$name" = "KQJRNL.KRM" ] || { echo "export directory names the module '$name', not KQJRNL.KRM"; status=1; }
if ! diff <(echo "$expected") <(echo "$actual"); then
  echo "export table differs from the expected names and ordinals (< expected, > built)"
  status=1
fi
[ $status -eq 0 ] && echo "export table: KQJRNL.KRM with 28 names at ordinals 1-28"
exit $status
