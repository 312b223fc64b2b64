# Sourced by the scripts that need an X server of their own:
#   start_virtual_display [FIRST_NUMBER]
# starts Xvfb (1280x1024, -noreset) on the first free display number, exports
# DISPLAY, waits until it answers and stops it when the script exits.
start_virtual_display() {
  local n=${1:-70}
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  export DISPLAY=:$n
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
  VIRTUAL_DISPLAY_PID=$!
  trap 'kill $VIRTUAL_DISPLAY_PID 2>/dev/null || true' EXIT
  for _ in $(seq 200); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.05; done
  echo "the virtual display $DISPLAY did not start" >&2
  return 1
}
