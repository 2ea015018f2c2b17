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
  status=0
  "$bin/korvan-data" import "$bin/data" "$sample" 2>build/sample-import.log || status=$?
  if [ "$status" -eq 1 ]; then
    echo "run.sh: some lines of the sample list $sample were skipped; see build/sample-import.log" >&2
  elif [ "$status" -ne 0 ]; then
    echo "run.sh: importing the sample list $sample failed:" >&2
    cat build/sample-import.log >&2
    echo "run.sh: the data folder $bin/data stays with empty tables" >&2
  fi
fi
exec "$bin/korvan" "$@"
