# Sourced by the whole-app test scripts with the sample content platform's
# executable as its argument: a temporary folder ($work, removed at exit)
# and the platform started on a free loopback port ($server its process,
# $api its address), or the script ends with the platform's output.
work=$(mktemp -d)
server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

"$1" --port 0 --quiet --in-memory >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 1 200); do
  grep -q '^listening on ' "$work/server.log" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
api=$(sed -n 's/^listening on //p' "$work/server.log" | head -n 1)
[ -n "$api" ] || { echo "the sample content platform did not start" >&2; cat "$work/server.log" >&2; exit 1; }
