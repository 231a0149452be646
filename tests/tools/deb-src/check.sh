#!/usr/bin/env bash
# The deb-src entries make deps writes for apt-get source: one for each deb entry, whatever the order of a
# stanza's fields, none for an entry that has its sources already, in the form of the file they come from.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
diff -u "$here/expected.sources" <("$here/../../../tools/deb-src-entries.sh" "$here/system.sources")
diff -u "$here/expected.list" <("$here/../../../tools/deb-src-entries.sh" "$here/system.list")
