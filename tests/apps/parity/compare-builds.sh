#!/usr/bin/env bash
# The Windows build (under Wine) and the Linux build convert the same inputs alike: each imports a calendar
# written by another program, a CSV (through standard input) and a JSON Lines file into a store of its own,
# and their exports are the same bytes: JSON Lines into a file, CSV and iCalendar through standard output;
# importing the three files again adds nothing, and the export stays as it was; and each build reads the
# other one's store file.
# Both run in the zone the Windows suites run in (tests/support/ExampleZone.reg), as a TZ rule on Linux.
set -euo pipefail
linux_bin=${1:?usage: compare-builds.sh LINUX_BIN WINDOWS_BIN WORK_DIR}
windows_bin=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../../tools/wine-run.sh
inputs=(calendar.ics journal.csv journal.jsonl)
zone=EST5EDT,M4.1.0,M10.5.0

[ -x "$linux_bin/convhost" ] ||
  { echo "no Linux convhost in $linux_bin: build the linux-i386 preset first (make build)" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"

linux() { TZ=$zone KQMAPI_STORE=$work/linux.kqstore "$linux_bin/convhost" "$@"; }
windows() { TZ=$zone KQMAPI_STORE=Z:$work/windows.kqstore "$wine_run" "$windows_bin/convhost.exe" "$@"; }

status=0
for side in linux windows; do
  for input in "${inputs[@]}"; do
    if [ $side = linux ]; then file=$here/$input; else file=Z:$here/$input; fi
    if [ "$input" = journal.csv ]; then
      $side import --quiet --format csv - <"$here/$input"
    else
      $side import --quiet "$file"
    fi || { echo "$side: importing $input failed" >&2; status=1; }
  done
  $side export --quiet --format jsonl -o "$([ $side = windows ] && echo Z:)$work/$side.jsonl"
  for format in csv ics; do
    $side export --quiet --format $format >"$work/$side-stdout.$format"
  done
  # A second import finds every record there already.
  for input in "${inputs[@]}"; do
    if [ $side = linux ]; then file=$here/$input; else file=Z:$here/$input; fi
    summary=$($side import "$file" 2>&1 >/dev/null)
    grep -q ': 0 written,' <<<"$summary" || { echo "$side: importing $input again: $summary" >&2; status=1; }
  done
  $side export --quiet --format jsonl -o "$([ $side = windows ] && echo Z:)$work/$side-again.jsonl"
  cmp -s "$work/$side.jsonl" "$work/$side-again.jsonl" ||
    { echo "$side: the export changed after importing the same files again" >&2; status=1; }
done

# One store file format: each build reads the store the other one made.
TZ=$zone KQMAPI_STORE=Z:$work/linux.kqstore "$wine_run" "$windows_bin/convhost.exe" export --quiet --format jsonl \
  >"$work/linux-store-read-on-windows.jsonl"
TZ=$zone KQMAPI_STORE=$work/windows.kqstore "$linux_bin/convhost" export --quiet --format jsonl \
  >"$work/windows-store-read-on-linux.jsonl"
for read in linux-store-read-on-windows windows-store-read-on-linux; do
  cmp -s "$work/linux.jsonl" "$work/$read.jsonl" || { echo "$read: not the export of its own build" >&2; status=1; }
done

# Six journal entries of the calendar (its event is no journal entry), two CSV rows, three JSON lines.
records=$(wc -l <"$work/linux.jsonl")
[ "$records" -eq 11 ] || { echo "the Linux export holds $records records, not the 11 of the inputs" >&2; status=1; }
for export in .jsonl -stdout.csv -stdout.ics; do
  if ! diff -u "$work/linux$export" "$work/windows$export" >&2; then
    echo "the Windows export ($export) differs from the Linux one (- Linux, + Windows)" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "both builds export the same $records records, and importing again adds none"
exit $status
