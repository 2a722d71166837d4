#!/usr/bin/env bash
# Runs a command against a private keyring: a session bus of its own
# (dbus-run-session) with GNOME Keyring's secret service on it, unlocked,
# keeping its files in a temporary home that is removed afterwards. Exits 77
# (skipped) when the tools are missing or the keyring does not start.
# Usage: private-keyring.sh COMMAND [ARG...]
set -euo pipefail
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "private-keyring: no $tool; skipping" >&2; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# ZELVO_TEST_KEYRING=locked starts the keyring with no unlocked default
# collection (as on a desktop whose login keyring was never unlocked).
export ZELVO_TEST_PRIVATE_KEYRING=1
start=(--unlock)
if [ "${ZELVO_TEST_KEYRING:-}" = locked ]; then
  ZELVO_TEST_PRIVATE_KEYRING=locked
  start=(--start)
fi
# The keyring daemon leaves with the bus it serves.
dbus-run-session -- bash -c '
  printf "zelvo-test" | gnome-keyring-daemon "$0" --components=secrets >/dev/null ||
    { echo "private-keyring: the keyring did not start; skipping" >&2; exit 77; }
  exec "$@"' "${start[@]}" "$@"
