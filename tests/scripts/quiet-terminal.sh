#!/usr/bin/env bash
# A run of the app through a sign-in, a sync that fails (the platform answers
# one track with an error), the sync again, and a sign-out: standard error
# stays empty, and the failure is in the app's log file.
# Usage: quiet-terminal.sh CONTENT_SERVER DRIVE
set -euo pipefail
server_bin=$1 drive_bin=$2
. "$(dirname "$0")/sample-server.sh" "$server_bin"

# The first track of class 123 ("Strength 360 23") fails once.
token=$(curl -sf -X POST -H 'CUSTOMER: ZV' -H 'Content-Type: application/json' \
  -d '{"email":"demo@zelvo.test","password":"zelvo-demo"}' "$api/m/zv/auth.json" |
  sed -n 's/.*"token":"\([0-9a-f]*\)".*/\1/p')
track=$(curl -sf -H 'CUSTOMER: ZV' -H "TOKEN: $token" "$api/m/zv/releases/123" |
  grep -o '/media/track/[0-9]*\.mp3' | head -n 1)
[ -n "$track" ] || { echo "class 123 has no track" >&2; exit 1; }
curl -sf -X POST -H 'Content-Type: application/json' \
  --data-binary "{\"path\": \"$track\", \"action\": \"status\", \"status\": 500, \"times\": 1}" \
  "$api/__admin/hook" >/dev/null

status=0
"$drive_bin" --home "$work/home" --api "$api" 2>"$work/stderr" <<'DRIVE' || status=$?
wait-text "Sign In" 5
tap-text "Sign In"
advance 1
tap-label "Email"
type "demo@zelvo.test"
return
type "zelvo-demo"
return
tap-text "Sign In"
wait-text "Group Fitness" 10
wait-network 30
advance 1
tap-text "Got It"
advance 0.5
tap-text "Got It"
advance 0.5
tap-text "Strength 360 23"
advance 1
wait-network 30
advance 1
tap-text "Got It"
advance 0.5
tap-text "Got It"
advance 0.5
tap-text "Got It"
advance 0.5
tap-text "Sync Class"
advance 1
wait-network 120
advance 2
expect-no-text "Start Class"
wait-text "Sync failed" 5
tap-text "OK"
advance 1
tap-text "Sync Class"
wait-text "Start Class" 120
advance 1
tap-label "Back"
advance 1
tap-text "x"
advance 1
tap-label "Settings"
advance 1
tap-text "Sign Out"
advance 1
wait-text "Sign In" 10
DRIVE
if [ -s "$work/stderr" ]; then
  echo "standard error was not quiet:" >&2
  cat "$work/stderr" >&2
  exit 1
fi
[ "$status" -eq 0 ] || exit "$status"
log="$work/home/Library/Logs/zelvo.log"
grep -q "${track##*/}.*failed" "$log" || { echo "the failed track is not in the log file" >&2; exit 1; }
grep -q 'The sync of class 123 ended with' "$log" || { echo "the failed sync is not in the log file" >&2; exit 1; }
echo "quiet terminal: a failed sync, a sync and a sign-out, nothing on standard error"
