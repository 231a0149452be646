#!/usr/bin/env bash
# The main job, shown end to end through the host's command-line front end.
set -euo pipefail
bin=${1:-build/linux-i386/bin}
"$bin/convhost" fields
echo
"$bin/convhost" formats
