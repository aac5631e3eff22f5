#!/usr/bin/env bash
# The real client as a screen reader finds it, over AT-SPI on a session bus and an X
# display of the run's own, against newsdesk on 127.0.0.1:809 (a11y_check.py reads it):
#   with QT_LINUX_ACCESSIBILITY_ALWAYS_ON: the main window, the login window's fields,
#   a published message's notification and its event, and the pages' text;
#   with the desktop's IsEnabled instead, read on the session bus before the engine
#   starts: the pages' text.
# usage: run_a11y.sh MAROVIA NEWSDESK
set -uo pipefail
marovia=$1 newsdesk=$2
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$@"
fi
if [[ -z ${MAROVIA_A11Y_BUS:-} ]]; then
  MAROVIA_A11Y_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$here/../../scripts/env.sh"
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY AT_SPI_BUS_ADDRESS

work=$(mktemp -d)
service_pid="" client_pid=""
cleanup() {
  [[ -n $client_pid ]] && kill "$client_pid" 2>/dev/null
  [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

step() { echo "--- $*"; }
fail() {
  echo "FAIL: $*" >&2
  echo "--- client output (last lines):" >&2
  tail -n 20 "$work/client.out" >&2
  exit 1
}
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}
a11y_status() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled "variant:boolean:$1" >/dev/null
}
start_client() {
  "$marovia" >"$work/client.out" 2>&1 &
  client_pid=$!
}
stop_client() {
  kill "$client_pid"
  wait "$client_pid" 2>/dev/null
  client_pid=""
}
check() { /usr/bin/python3 "$here/a11y_check.py" "$client_pid" "$1" || fail "$2"; }

# Port 809 is shared with the other end-to-end runs: a busy port is waited for.
for _ in $(seq 30); do
  "$newsdesk" --listen 127.0.0.1:809 --count 100 >"$work/service.out" 2>&1 &
  service_pid=$!
  wait_for 5 grep -q listening "$work/service.out" && break
  kill "$service_pid" 2>/dev/null
  wait "$service_pid" 2>/dev/null
  service_pid=""
  sleep 2
done
[[ -n $service_pid ]] || fail "newsdesk did not start on 127.0.0.1:809: $(cat "$work/service.out")"

# The accessibility bus, as a desktop session starts it: the registry and its status.
a11y_status false || fail "the accessibility bus did not start"

step "an assistive technology by Qt's switch"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 start_client
check full "with QT_LINUX_ACCESSIBILITY_ALWAYS_ON"
stop_client

step "an assistive technology by the desktop's status"
a11y_status true
start_client
check pages "with IsEnabled"
stop_client

echo "PASS"
