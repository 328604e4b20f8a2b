# Sourced by the benches that measure beside btop: CPU ticks of a process, and btop started at
# its defaults in a pseudo-terminal whose output is read and dropped, and stopped again.

# User + system ticks of a process and its waited-for children, and of those children alone.
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 + $14 + $15 }'; }
child_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $14 + $15 }'; }

# start_btop DIR: sets btop (its pid) and btop_host (the terminal's pid, to kill at the end).
start_btop() {
  local dir=$1
  mkdir -p "$dir"
  HOME=$dir XDG_CONFIG_HOME=$dir/config /usr/bin/python3 - "$dir/btop.pid" <<'PY' &
import fcntl, os, pty, struct, sys, termios
child, fd = pty.fork()
if child == 0:
    os.environ.update(TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    os.execvp("btop", ["btop"])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 160, 0, 0))
with open(sys.argv[1], "w") as f:
    f.write(str(child))
try:
    while os.read(fd, 65536):
        pass
except OSError:
    pass
PY
  btop_host=$!
  for _ in $(seq 100); do [ -s "$dir/btop.pid" ] && break; sleep 0.05; done
  btop=$(cat "$dir/btop.pid")
}

# stop_btop: ends btop and its terminal, if started. btop is no child of the calling shell, so
# it is waited for apart, and killed if it lingers.
stop_btop() {
  for p in $btop $btop_host; do kill "$p" 2>/dev/null || true; done
  for _ in $(seq 40); do [ -n "$btop" ] && kill -0 "$btop" 2>/dev/null || break; sleep 0.05; done
  [ -n "$btop" ] && kill -9 "$btop" 2>/dev/null || true
}
