#!/usr/bin/env bash
# Fails when any program or library in the given bin folder is not a 32-bit x86 ELF object.
set -euo pipefail
bin=${1:?usage: check-elf32.sh BIN_DIR}
checked=0 bad=0
while IFS= read -r -d '' f; do
  desc=$(file -b "$f")
  case "$desc" in
    ELF*) checked=$((checked + 1))
          if [[ "$desc" != "ELF 32-bit LSB"*"Intel 80386"* ]]; then
            echo "not 32-bit x86: $f: $desc"; bad=$((bad + 1))
          fi ;;
  esac
done < <(find "$bin" -type f -print0)
echo "$checked ELF objects checked, $bad not 32-bit x86"
[ "$checked" -gt 0 ] && [ "$bad" -eq 0 ]
