# Sourced by the benches that measure a page under load: start_changing_load N BUSY IDLE starts
# N processes that each spin for BUSY seconds and sleep for IDLE seconds, in step, over and over
# (the same processes throughout, so a process list keeps its rows while their figures change);
# stop_changing_load ends them. Sets load_pids.
load_pids=()

start_changing_load() {
  local count=$1 busy=$2 idle=$3 start
  start=$(date +%s.%N)
  for _ in $(seq "$count"); do
    /usr/bin/python3 - "$busy" "$idle" "$start" <<'PY' &
import sys, time
busy, idle, start = (float(a) for a in sys.argv[1:4])
while True:
    # Phases counted from one shared start, so the processes stay in step however long a pass took.
    phase = (time.time() - start) % (busy + idle)
    if phase < busy:
        end = time.time() + busy - phase
        while time.time() < end:
            pass
    else:
        time.sleep(busy + idle - phase)
PY
    load_pids+=($!)
  done
}

stop_changing_load() {
  [ ${#load_pids[@]} -gt 0 ] && kill "${load_pids[@]}" 2>/dev/null || true
  load_pids=()
}
