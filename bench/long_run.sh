#!/usr/bin/env bash
# A long run of the real ruler with the cursor moving all the time: frames
# drawn, resident memory at the start and the end, and (under the sanitizer
# build) any leak or error at exit.
#   bench/long_run.sh [SECONDS] [RULER_BINARY]
# The default binary is the sanitizer build's test build, which notes each frame it draws.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-600}
bin=${2:-build-asan/tests/ruler_test_build}
driver=build/bench/pointer_driver
[ -x "$bin" ] && [ -x "$driver" ] || {
  echo "build first: scripts/test (or cmake --build build && cmake --build build-asan)" >&2
  exit 1
}

. scripts/virtual-display.sh
start_virtual_display 70
work=$(mktemp -d)
trap 'kill $VIRTUAL_DISPLAY_PID 2>/dev/null; rm -rf "$work"' EXIT
cp "$bin" "$work/ruler"
printf '[RULER]\nLeft=100\nTop=100\nwidth=1000\n' > "$work/ruler.ini"

export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
"$work/ruler" 2> "$work/stderr" &
ruler=$!
for _ in $(seq 200); do xdotool search --name 'Экранная линейка \(' >/dev/null 2>&1 && break; sleep 0.05; done
rss() { awk '/VmRSS/ {print $2}' "/proc/$ruler/status"; }

t0=$(date +%s.%N)
warm=$("$driver" 5)
start_rss=$(rss)
moves=$("$driver" "$secs")
t1=$(date +%s.%N)
end_rss=$(rss)
kill -TERM "$ruler"
wait "$ruler" || true
frames=$(grep -c "^ruler: frame at " "$work/stderr")
awk -v s="$t0" -v e="$t1" -v f="$frames" -v m="$moves" -v w="$warm" -v a="$start_rss" -v b="$end_rss" 'BEGIN {
  d = e - s
  printf "the pointer moved for %.0f s (%d moves); %d frames drawn, against %.0f ticks of 32 ms in that time\n", d, m + w, f, d / 0.032
  printf "resident memory: %d kB after 5 s, %d kB at the end (%+d kB)\n", a, b, b - a }'
if grep -qE "Sanitizer|runtime error" "$work/stderr"; then
  echo "sanitizer report:"
  cat "$work/stderr"
  exit 1
fi
echo "no sanitizer report at exit"
