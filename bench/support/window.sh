# Sourced by the benches that drive the window: wait_for_window PID WHO [LOG] waits up to 20 s
# for Pellmont's main window to show, and ends the bench (printing LOG) if PID exits first.
wait_for_window() {
  local pid=$1 who=$2 log=${3:-}
  for _ in $(seq 400); do
    xdotool search --onlyvisible --name '^Pellmont$' >/dev/null 2>&1 && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$who: pellmont exited early" >&2
      [ -n "$log" ] && cat "$log" >&2
      exit 1
    fi
    sleep 0.05
  done
}
