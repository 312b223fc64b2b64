#!/usr/bin/env bash
# Whole-process figures of the real ruler on a virtual X server, beside a
# trivial X client (xeyes) as the floor: time to the first painted frame,
# resident memory, and CPU over 15 s with the cursor still and 15 s with it
# moving all the time.   bench/x11_figures.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
secs=${SECS:-15}
[ -x "$build/ruler" ] && [ -x "$build/bench/first_frame" ] || { echo "build first: cmake --build $build" >&2; exit 1; }

. scripts/virtual-display.sh
start_virtual_display 80
work=$(mktemp -d)
trap 'kill $VIRTUAL_DISPLAY_PID 2>/dev/null; rm -rf "$work"' EXIT
xsetroot -solid '#123456'
cp "$build/ruler" "$work/ruler"
printf '[RULER]\nLeft=0\nTop=100\nwidth=1280\n' > "$work/ruler.ini"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

measure() {  # NAME PID
  local name=$1 pid=$2 t0 t1 t2 rss
  xdotool mousemove 640 600
  sleep 1
  t0=$(ticks "$pid")
  sleep "$secs"
  t1=$(ticks "$pid")
  local end=$((SECONDS + secs))
  while [ $SECONDS -lt $end ]; do
    for x in $(seq 100 40 1200); do xdotool mousemove "$x" 600; done
  done
  t2=$(ticks "$pid")
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  awk -v n="$name" -v ff="$3" -v a="$t0" -v b="$t1" -v c="$t2" -v hz="$hz" -v s="$secs" -v rss="$rss" 'BEGIN {
    printf "%-8s first frame %7.1f ms   RSS %6.1f MB   CPU still %5.2f %%   CPU moving %5.2f %%\n",
      n, ff, rss / 1024, 100 * (b - a) / hz / s, 100 * (c - b) / hz / s }'
}

# The ruler's first frame: its close mark's red at (1280 - 10 - 1, 100 + 10 - 1).
read -r pid ms < <("$build/bench/first_frame" 1269 109 FF0000 "$work/ruler")
measure ruler "$pid" "$ms"
kill "$pid"
read -r pid ms < <("$build/bench/first_frame" 70 150 change xeyes -geometry 200x200+50+50)
measure xeyes "$pid" "$ms"
kill "$pid"
