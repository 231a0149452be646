#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each, all at once, starting from the committed seeds
# and regression inputs. New inputs go to build/fuzz/corpus/<target>, crashes to build/fuzz/findings/;
# the run fails when any target found something.
#   tools/fuzz.sh BIN_DIR SECONDS
set -uo pipefail
cd "$(dirname "$0")/.."
bin=${1:?usage: tools/fuzz.sh BIN_DIR SECONDS}
seconds=${2:?usage: tools/fuzz.sh BIN_DIR SECONDS}
work=$(dirname "$bin")

targets=()
for program in "$bin"/fuzz_*; do
  [ -x "$program" ] && targets+=("$(basename "$program")")
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no fuzz targets in $bin" >&2; exit 1; }

mkdir -p "$work/findings" "$work/logs"
# The default store stays in memory, and nothing reaches the user's home.
export KQMAPI_STORE=:memory: HOME="$work/home" XDG_DATA_HOME="$work/home/data"
pids=()
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  inputs=("fuzz/corpus/$name")
  [ -d "fuzz/regressions/$name" ] && inputs+=("fuzz/regressions/$name")
  mkdir -p "$work/corpus/$name"
  "$bin/$target" "$work/corpus/$name" "${inputs[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$work/findings/$name-" >"$work/logs/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  name=${targets[$i]#fuzz_}
  if wait "${pids[$i]}"; then
    echo "fuzz: $name: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$work/logs/$name.log" | grep -o '[0-9]*$') runs, nothing found"
  else
    echo "fuzz: $name FOUND A FAULT (see $work/logs/$name.log and $work/findings/)" >&2
    failed=1
  fi
done
exit $failed
