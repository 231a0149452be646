#!/usr/bin/env bash
# Prints a deb-src entry for each deb entry of the given apt sources files (deb822 .sources files, or
# one-line .list files), so that apt-get source finds the sources of what the system installs from.
# A stanza's fields come in any order; one that names deb-src already is left out.
set -euo pipefail
for file in "$@"; do
  case $file in
    *.sources)
      awk 'BEGIN { RS = ""; FS = "\n" }
        {
          deb = 0; src = 0
          for (i = 1; i <= NF; i++)
            if ($i ~ /^Types:/) {
              n = split(substr($i, 7), types, /[ \t]+/)
              for (j = 1; j <= n; j++) { if (types[j] == "deb") deb = 1; if (types[j] == "deb-src") src = 1 }
            }
          if (!deb || src) next
          for (i = 1; i <= NF; i++) print ($i ~ /^Types:/ ? "Types: deb-src" : $i)
          print ""
        }' "$file"
      ;;
    *) sed -n 's/^[ \t]*deb[ \t]/deb-src /p' "$file" ;;
  esac
done
