#!/usr/bin/env bash
# The scripted road scripts/run takes without a display: the sample content
# platform, then the driver through tools/drive/sign-in.drive; every step must
# hold and every screenshot be written, and the app says nothing on standard
# error (routine events go to its log file).
# Usage: sign-in-drive.sh CONTENT_SERVER DRIVE SCRIPT
set -euo pipefail
server_bin=$1 drive_bin=$2 script=$3
. "$(dirname "$0")/sample-server.sh" "$server_bin"

mkdir "$work/shots"
status=0
sed "s|\${SHOTS}|$work/shots|g" "$script" | "$drive_bin" --home "$work/home" --api "$api" 2>"$work/stderr" || status=$?
if [ -s "$work/stderr" ]; then
  echo "standard error was not quiet:" >&2
  cat "$work/stderr" >&2
  exit 1
fi
[ "$status" -eq 0 ] || exit "$status"

expected=$(grep -c '^screenshot ' "$script")
written=$(find "$work/shots" -name '*.png' -size +1k | wc -l)
[ "$written" -eq "$expected" ] || { echo "wrote $written of $expected screenshots" >&2; exit 1; }
downloads="$work/home/Documents/Downloads"
if grep -q '"Sign Out"' "$script"; then
  # The road signs out after syncing a class: the class folders are gone,
  # the Downloads folder stays.
  [ -d "$downloads" ] || { echo "sign-out removed the Downloads folder" >&2; exit 1; }
  [ -z "$(ls -A "$downloads")" ] || { echo "sign-out left files in Downloads:" >&2; ls -A "$downloads" >&2; exit 1; }
elif grep -q '"Remove from mobile"' "$script"; then
  # A removed class leaves no file behind.
  left=$(find "$downloads" -type f | head)
  [ -z "$left" ] || { echo "the removal left files:" >&2; echo "$left" >&2; exit 1; }
fi
echo "sign-in road: $written screenshots"
