#!/usr/bin/env bash
# Runs a command (a test) against a secret service of its own: a private session bus and an unlocked,
# empty keyring that live only as long as the command. Nothing of the user's own bus or keyring is
# reached, and nothing is left behind.
#
#   tests/common/with-secret-service.sh COMMAND [ARGUMENTS...]
#
# The command's exit code is the script's. Missing tools are a failure, not a skip: a test run in
# here is meant to prove something against a real secret service. scripts/deps.sh installs them.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGUMENTS...]" >&2
  exit 2
fi

missing=()
for tool in dbus-run-session dbus-daemon gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "with-secret-service: cannot start a secret service: ${missing[*]} not installed (run scripts/deps.sh)" >&2
  exit 1
fi

if [ -z "${ZELK_SECRET_SERVICE_BUS:-}" ]; then
  # Outside: a fresh data folder every time, since a keyring left by an earlier run under another
  # password would stay locked; and a runtime folder that no other session's daemons share.
  scratch="$(mktemp -d "${TMPDIR:-/tmp}/zelk-secrets.XXXXXX")"
  trap 'rm -rf "$scratch"' EXIT
  mkdir -m 700 "$scratch/data" "$scratch/runtime"
  export XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" ZELK_SECRET_SERVICE_BUS=1
  # dbus-run-session ends the bus when the command ends; the keyring daemon leaves with its bus.
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private bus: start the keyring daemon with its secrets component and unlock the login
# keyring (created empty on first use) with a throw-away password.
if ! echo -n PASS | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
  echo "with-secret-service: gnome-keyring-daemon did not start" >&2
  exit 1
fi
# The daemon claims its bus name only after it has detached. A client that came first would have the
# bus start a second, locked daemon, so wait for the name (10 s at most).
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    exec "$@"
  fi
  sleep 0.1
done
echo "with-secret-service: the keyring daemon did not register its secret service" >&2
exit 1
