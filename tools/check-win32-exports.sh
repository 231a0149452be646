#!/usr/bin/env bash
# Checks the Windows build's export and import tables against the lists they come from:
# - KQJrnl.KRM exports the 28 names of abi/ExportList.h at their ordinals, and imports only system DLLs
#   (its C++ runtime is linked statically) and MAPI32.DLL, by the names of platform/mapi/MAPI32.def:
#   no kqmapi, no data (a data import would be a name the list does not have);
# - MAPI32.DLL exports exactly the names of MAPI32.def;
# - CONVHOST.DLL exports the error handler under the name of abi/ExportList.h;
# - every DLL a binary in the folder imports is a system DLL or is in the folder.
set -euo pipefail
bin=${1:?usage: check-win32-exports.sh BIN_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
objdump=i686-w64-mingw32-objdump
system_dlls="kernel32.dll user32.dll advapi32.dll msvcrt.dll"
status=0
fail() { echo "$*"; status=1; }

# "ordinal name" lines of a binary's export table, in ordinal order.
exports_of() {
  "$objdump" -p "$1" | awk '
    /^Ordinal Base/ {base = $NF}
    /\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
    on && /^[ \t]*\[/ {gsub(/[][]/, " "); print $1 + base, $2; next}
    on {on = 0}' | sort -n
}
# The DLLs a binary imports, lower case, one a line.
imported_dlls() { "$objdump" -p "$1" | awk '/DLL Name:/ {print tolower($3)}' | sort -u; }
# The names a binary imports from one DLL.
names_imported_from() {
  "$objdump" -p "$1" | awk -v dll="$2" '
    /DLL Name:/ {on = (tolower($3) == tolower(dll)); next}
    on && /^[ \t]*[0-9a-f]+[ \t]+[0-9]+[ \t]+/ {print $3}
    on && /^$/ {on = 0}' | sort -u
}

# The module's export table, from the one list.
list=$(grep -oE 'KRM_ENTRY\([0-9]+, [A-Z]+, [A-Za-z]+, [0-9]+, [0-9]+\)' "$root/abi/ExportList.h" | tr '(,)' '   ')
cpp_name=$(sed -nE 's/^#define KRM_CPP_NAME_OF_PUTRECORD "([^"]+)".*/\1/p' "$root/abi/ExportList.h")
handler=$(sed -nE 's/^#define KRM_ERROR_HANDLER ([A-Za-z]+).*/\1/p' "$root/abi/ExportList.h")
expected=$(while read -r _ ordinal name entry bytes second; do
  echo "$ordinal $name"
  if [ "$entry" = putRecordKRM ]; then echo "$second $cpp_name"; else echo "$second _$entry@$bytes"; fi
done <<<"$list" | sort -n)

krm=$bin/KQJrnl.KRM
name=$("$objdump" -p "$krm" | awk '/^Name[ \t]/ && !seen {print $NF; seen = 1}')
[ "$name" = "KQJRNL.KRM" ] || fail "export directory names the module '$name', not KQJRNL.KRM"
if ! diff <(echo "$expected") <(exports_of "$krm"); then
  fail "KQJrnl.KRM: export table differs from abi/ExportList.h (< expected, > built)"
fi

# What the module imports.
mapi_names=$(sed -nE 's/^ +[A-Za-z]+@[0-9]+ == ([A-Za-z@0-9]+).*/\1/p' "$root/platform/mapi/MAPI32.def" | sort)
for dll in $(imported_dlls "$krm"); do
  case " $system_dlls mapi32.dll " in
    *" $dll "*) ;;
    *) fail "KQJrnl.KRM imports $dll: only system DLLs and MAPI32.DLL may be imported" ;;
  esac
done
extra=$(comm -23 <(names_imported_from "$krm" MAPI32.DLL) <(echo "$mapi_names"))
[ -z "$extra" ] || fail "KQJrnl.KRM imports from MAPI32.DLL what its export list lacks: $(echo $extra)"
[ -n "$(names_imported_from "$krm" MAPI32.DLL)" ] || fail "KQJrnl.KRM imports nothing from MAPI32.DLL"

# The stand-in MAPI32.DLL exports the list and nothing else.
if ! diff <(echo "$mapi_names") <(exports_of "$bin/MAPI32.DLL" | awk '{print $2}' | sort); then
  fail "MAPI32.DLL: exports differ from platform/mapi/MAPI32.def (< expected, > built)"
fi

# The host's error handler.
host_exports=$(exports_of "$bin/CONVHOST.DLL" | awk '{print $2}')
grep -qx "$handler" <<<"$host_exports" || fail "CONVHOST.DLL does not export $handler"

# Nothing needs a DLL the folder doesn't hold (forwarders name theirs as "dll.name").
present=$(find "$bin" -maxdepth 1 -type f \( -iname '*.dll' -o -iname '*.krm' \) -printf '%f\n' | tr 'A-Z' 'a-z')
for f in "$bin"/*.exe "$bin"/*.dll "$bin"/*.DLL "$bin"/*.KRM; do
  [ -f "$f" ] || continue
  needed=$(imported_dlls "$f"; "$objdump" -p "$f" | sed -nE 's/.*Forwarder RVA -- ([A-Za-z0-9_]+)\..*/\1.dll/p' | tr 'A-Z' 'a-z')
  for dll in $needed; do
    case " $system_dlls " in *" $dll "*) continue ;; esac
    grep -qx "$dll" <<<"$present" || fail "$(basename "$f") needs $dll, which $bin does not hold"
  done
done

[ $status -eq 0 ] && echo "export and import tables: KQJRNL.KRM with 28 names at ordinals 1-28, importing" \
  "only system DLLs and MAPI32.DLL by its names; MAPI32.DLL with the MAPI names alone; $handler"
exit $status
