#!/usr/bin/env bash
# For users: installs what building and running need, builds the two programs, creates the data
# folder beside the program from the sample list when it is absent, and starts the program.
# Arguments go to the program (korvan --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh run
./scripts/build.sh -DKORVAN_TESTS=OFF
bin=build/bin
sample=/usr/share/cqrlog/ctyfiles/qslmgr.csv
if [ ! -d "$bin/data" ]; then
  "$bin/korvan-data" create "$bin/data"
  if ! "$bin/korvan-data" import "$bin/data" "$sample" 2>build/sample-import.log; then
    echo "run.sh: importing the sample list $sample failed:" >&2
    cat build/sample-import.log >&2
    echo "run.sh: the data folder $bin/data stays with empty tables" >&2
  elif [ -s build/sample-import.log ]; then
    echo "run.sh: lines of the sample list that were skipped are listed in build/sample-import.log" >&2
  fi
fi
exec "$bin/korvan" "$@"
