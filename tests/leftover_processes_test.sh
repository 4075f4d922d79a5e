#!/usr/bin/env bash
# The check for left processes (leftover_processes.sh), against processes planted here with a
# mark of their own: it fails and names a marked process, and one that it started in turn
# (another process group, as a server's worker), with the test it came from; it passes once they
# are gone, and processes of another mark never count.
#   tests/leftover_processes_test.sh LEFTOVER_PROCESSES_SH
set -euo pipefail
check="$1"
mark="planted $$ $RANDOM"
work="$(mktemp -d)"
planted=()
cleanup() {
  for pid in "${planted[@]}" $(cat "$work/worker" 2>/dev/null); do kill -- "-$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Nothing carries the mark yet.
"$check" "$mark" >/dev/null || fail "the check fails before anything was planted"

# A server and its worker, which it starts in a session of its own.
QV_TEST_RUN="$mark" QV_TEST_NAME=planted_server setsid bash -c 'setsid sleep 301 & echo $! >"$0.part" && mv "$0.part" "$0"; sleep 300' "$work/worker" &
planted+=($!)
# A process of another run.
QV_TEST_RUN="another $mark" setsid sleep 302 &
planted+=($!)
for _ in $(seq 50); do [ -s "$work/worker" ] && break; sleep 0.1; done
worker="$(cat "$work/worker")"

set +e
said="$("$check" "$mark")"
status=$?
set -e
echo "$said"
[ "$status" = 1 ] || fail "the check passed with the planted processes alive (status $status)"
grep -qF "pid ${planted[0]}, started by planted_server: sleep 300 " <<<"$said" ||
  fail "the check does not name the planted server"
grep -qF "pid $worker, started by planted_server: sleep 301 " <<<"$said" || fail "the check does not name the server's worker"
! grep -q "sleep 302" <<<"$said" || fail "the check counts a process of another run"

# Stopped (the session's group), they no longer count.
kill -- "-${planted[0]}" "-$worker"
"$check" "$mark" || fail "the check fails once the planted processes are gone"
echo "leftover check test passed"
