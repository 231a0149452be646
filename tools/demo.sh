#!/usr/bin/env bash
# The main job, end to end through convhost: the sample journal imported into a fresh store under build/,
# listed, exported as JSON Lines and iCalendar, and imported a second time, which adds nothing.
set -euo pipefail
bin=${1:-build/linux-i386/bin}
out=$(dirname "$bin")/demo
sample=$(dirname "$0")/../data/journal.csv
rm -rf "$out"
mkdir -p "$out"
export KQMAPI_STORE="$out/Mailbox.kqstore"

step() { printf '\n$ %s\n' "$*"; "$@"; }

step "$bin/convhost" import "$sample"
step "$bin/convhost" list
step "$bin/convhost" export --format jsonl -o "$out/journal.jsonl"
step "$bin/convhost" export -o "$out/journal.ics"
step head -n 3 "$out/journal.jsonl"
step head -n 20 "$out/journal.ics"
step "$bin/convhost" import "$sample"
printf '\nThe store, the JSON Lines and the iCalendar files are in %s.\n' "$out"
