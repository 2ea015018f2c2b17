#!/usr/bin/env bash
# Sets up, builds, creates the data folder beside the program from the sample list when it is
# absent, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
bin=build/bin
sample=/usr/share/cqrlog/ctyfiles/qslmgr.csv
if [ ! -d "$bin/data" ]; then
  "$bin/korvan-data" create "$bin/data"
  "$bin/korvan-data" import "$bin/data" "$sample" 2>/dev/null
fi
exec "$bin/korvan" "$@"
