#!/usr/bin/env bash
# Starts the program under Xvfb on the sample data and writes a PNG of its window.
# Usage: scripts/screenshot.sh [OUT.png]   (default docs/korvan.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/korvan.png}
mkdir -p "$(dirname "$out")"
./scripts/setup.sh
./scripts/build.sh >/dev/null
bin=build/bin
if [ ! -d "$bin/data" ]; then
  "$bin/korvan-data" create "$bin/data"
  "$bin/korvan-data" import "$bin/data" /usr/share/cqrlog/ctyfiles/qslmgr.csv 2>/dev/null
fi
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp &
xvfb=$!
program=
cleanup() { [ -n "$program" ] && kill "$program" 2>/dev/null; kill "$xvfb" 2>/dev/null; wait 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display QT_QPA_PLATFORM=xcb "$bin/korvan" &
program=$!
# Wait until the window is mapped, then give it a moment to paint.
for _ in $(seq 100); do
  DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -q '"KORVAN"' && break
  sleep 0.1
done
sleep 1
id=$(DISPLAY=$display xwininfo -root -tree | awk '/"KORVAN"/ {print $1; exit}')
DISPLAY=$display xwd -silent -id "$id" -frame | convert xwd:- "$out"
echo "wrote $out"
