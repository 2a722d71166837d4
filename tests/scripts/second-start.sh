#!/usr/bin/env bash
# One app per home: a second start on the home of a running app says so,
# brings the first forward and changes nothing; the first keeps running.
# Both run without a window, against a platform address nobody answers on
# loopback, the network fixed as offline.
# Usage: second-start.sh ZELVO
set -euo pipefail
app=$1
work=$(mktemp -d)
first=
cleanup() { [ -n "$first" ] && kill "$first" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY
export ZELVO_REACHABILITY=offline
home="$work/home"
log="$home/Library/Logs/zelvo.log"

"$app" --home "$home" --api http://127.0.0.1:9 --exit-after 60 >"$work/first.out" 2>&1 &
first=$!
for _ in $(seq 1 200); do
  grep -q 'Started build' "$log" 2>/dev/null && break
  kill -0 "$first" 2>/dev/null || break
  sleep 0.05
done
grep -q 'Started build' "$log" || { echo "the first app did not start" >&2; cat "$work/first.out" >&2; exit 1; }

# Every file and folder of the home, but the running app's own logs.
snapshot() { (cd "$home" && find . -path ./Library/Logs -prune -o -printf '%p %s %T@\n' | sort); }
before=$(snapshot)
status=0
"$app" --home "$home" --api http://127.0.0.1:9 --exit-after 5 >"$work/second.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || { echo "the second start answered $status" >&2; cat "$work/second.out" >&2; exit 1; }
grep -q 'already running' "$work/second.out" || { echo "the second start said:" >&2; cat "$work/second.out" >&2; exit 1; }
for _ in $(seq 1 100); do
  grep -q 'asked the app to come forward' "$log" && break
  sleep 0.05
done
grep -q 'asked the app to come forward' "$log" || { echo "the first app was not asked to come forward" >&2; exit 1; }
after=$(snapshot)
[ "$before" = "$after" ] || { echo "the second start changed the home:" >&2; diff <(echo "$before") <(echo "$after") >&2; exit 1; }
kill -0 "$first" 2>/dev/null || { echo "the first app stopped" >&2; cat "$work/first.out" >&2; exit 1; }
kill "$first"
wait "$first" || true
first=
echo "second start: the first app was brought forward, the home left as it was"
