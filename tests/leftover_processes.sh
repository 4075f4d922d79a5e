#!/usr/bin/env bash
# Fails while a process that this test run started is still alive, and names each one with the
# test that started it and its command line. A run's processes are those whose environment holds
# its mark, QV_TEST_RUN (which ctest gives every test, and every process passes on to what it
# starts), so processes of other runs on this computer, of this build folder or another, are not
# counted. A process that is ending gets a few seconds to end.
#   tests/leftover_processes.sh [MARK]      MARK: the run's QV_TEST_RUN, by default this one's
set -uo pipefail
mark="${1:-${QV_TEST_RUN:-}}"
[ -n "$mark" ] || { echo "leftover_processes: no test run to look for (QV_TEST_RUN is not set)" >&2; exit 2; }
# This script and what it starts carry no mark of their own.
if [ -n "${QV_TEST_RUN:-}" ]; then exec env -u QV_TEST_RUN -u QV_TEST_NAME bash "$0" "$mark"; fi

marked() { # the pids whose environment holds the mark
  grep -lzxF -- "QV_TEST_RUN=$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
}
for _ in $(seq 50); do
  left="$(marked)"
  [ -z "$left" ] && { echo "no process of this test run is left"; exit 0; }
  sleep 0.1
done
echo "processes of this test run are still running after its tests ended:"
for pid in $left; do
  test_name="$(grep -zs '^QV_TEST_NAME=' "/proc/$pid/environ" | tr -d '\0' | cut -d= -f2-)"
  command_line="$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  [ -n "$command_line" ] || continue # it ended meanwhile
  echo "  pid $pid, started by ${test_name:-a test}: $command_line"
done
exit 1
