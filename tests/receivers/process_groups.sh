# Sourced by the receivers' shell harnesses. Each server starts in a session of its own,
# `setsid COMMAND &` (a job of a script without job control is no group leader, so setsid runs
# COMMAND itself: $! is its pid and its group's id), so that stopping the group stops everything
# the server started too: the workers of `php -S` with PHP_CLI_SERVER_WORKERS outlive their parent.

# stop_group PID: stops the group that PID leads and waits until all of it has ended (what is
# left after 10 s is killed).
stop_group() {
  local group="$1"
  kill -TERM -- "-$group" 2>/dev/null || { wait "$group" 2>/dev/null || true; return 0; }
  wait "$group" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 -- "-$group" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$group" 2>/dev/null || true
}
