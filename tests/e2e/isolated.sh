#!/usr/bin/env bash
# Runs COMMAND on a desktop of its own: an X server (Xvfb) that nobody else draws on,
# optionally a session bus, and, where it can be had, a network of its own whose
# loopback has nothing on it but what the run starts. Then 127.0.0.1:809, which the
# client is built to call, is the run's alone, and runs go side by side.
# A network of its own needs root (CI runs as root) and iproute2; elsewhere the run
# shares the machine's loopback, and two runs at once fight over the port.
# usage: isolated.sh [--bus] [--screen WxHxD] -- COMMAND...
# Exports MAROVIA_E2E_NET=own or shared for COMMAND, and exits with its status.
set -uo pipefail
bus=0 screen=1280x1024x24
while (($#)); do
  case $1 in
    --bus) bus=1 ;;
    --screen) screen=$2; shift ;;
    --) shift; break ;;
    *) echo "isolated.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
  shift
done
(($#)) || { echo "usage: isolated.sh [--bus] [--screen WxHxD] -- COMMAND..." >&2; exit 2; }

if [[ -z ${MAROVIA_E2E_NET:-} ]]; then
  if ((EUID == 0)) && unshare --net true 2>/dev/null; then
    export MAROVIA_E2E_NET=own
    args=()
    ((bus)) && args+=(--bus)
    exec unshare --net -- bash -c 'ip link set lo up && exec bash "$@"' isolated.sh "$0" "${args[@]}" \
      --screen "$screen" -- "$@"
  fi
  export MAROVIA_E2E_NET=shared
fi

# The X server picks a free display number itself and writes it once it takes clients.
tmp=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.err" &
xvfb=$!
for _ in $(seq 100); do
  [[ -s $tmp/display ]] && break
  kill -0 $xvfb 2>/dev/null || break
  sleep 0.1
done
if [[ ! -s $tmp/display ]]; then
  echo "isolated.sh: Xvfb did not start: $(tail -n 3 "$tmp/xvfb.err")" >&2
  kill $xvfb 2>/dev/null
  rm -rf "$tmp"
  exit 1
fi
export DISPLAY=:$(head -n 1 "$tmp/display")
unset XAUTHORITY WAYLAND_DISPLAY
if ((bus)); then
  dbus-run-session -- "$@"
else
  "$@"
fi
status=$?
kill $xvfb 2>/dev/null
wait $xvfb 2>/dev/null
rm -rf "$tmp"
exit $status
