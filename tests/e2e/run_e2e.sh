#!/usr/bin/env bash
# The real client on an X display against newsdesk on 127.0.0.1:809:
#   start-up while the service is down, and the channel pages coming back by themselves
#   once it is up; a published message, its pop-up and a click on it; the service
#   started again at a higher count while the client waits, and the next message shown;
#   a login typed into the login window; a close while the service is down (the window
#   stays) and once it is back (the process ends with code 0).
# usage: run_e2e.sh MAROVIA NEWSDESK XCLOSE
set -uo pipefail
marovia=$1 newsdesk=$2 xclose=$3
here=$(cd "$(dirname "$0")" && pwd)
# A desktop of its own: no other test's windows under its clicks, and its own network
# where it can have one, so that it need not wait for port 809.
if [[ -z ${MAROVIA_E2E_DESKTOP:-} ]]; then
  export MAROVIA_E2E_DESKTOP=1
  exec bash "$here/isolated.sh" -- bash "$0" "$@"
fi
source "$here/../../scripts/env.sh"

work=$(mktemp -d)
log=$work/requests.log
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
  echo "--- request log:" >&2
  cut -c1-300 "$log" >&2
  echo "--- client output (last lines):" >&2
  tail -n 20 "$work/client.out" >&2
  exit 1
}
# wait_for SECONDS COMMAND...: until the command succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}
count() { grep -c -F -- "$1" "$log" 2>/dev/null || true; }
at_least() { (($(count "$2") >= $1)); }
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
is_visible() { [[ -n $(visible "$1") ]]; }
click_at() { xdotool mousemove "$1" "$2" click 1; }

# start_service [COUNT]: the first message gets index COUNT (100 when not given).
start_service() {
  "$newsdesk" --listen 127.0.0.1:809 --log "$log" --count "${1:-100}" >"$work/service.out" 2>&1 &
  service_pid=$!
  wait_for 10 grep -q listening "$work/service.out" ||
    fail "newsdesk did not start on 127.0.0.1:809 (port in use, or no CAP_NET_BIND_SERVICE): $(cat "$work/service.out")"
}
stop_service() {
  kill "$service_pid"
  wait "$service_pid" 2>/dev/null
  service_pid=""
}
publish() { curl -fsS --max-time 5 -d "nid=$1" --data-urlencode "text=$2" http://127.0.0.1:809/admin/publish; }

step "start-up while the service is down"
"$marovia" >"$work/client.out" 2>&1 &
client_pid=$!
wait_for 30 is_visible '^MaroviaV2\.0 -- ' || fail "the main window did not appear"
main=$(visible '^MaroviaV2\.0 -- ')
sleep 4  # the channel pages are loaded two seconds after start-up, and find nothing

step "channel pages come back once the service is up"
start_service
for nid in 741616810819 797191167624 403742972733 473483123559 699085865074; do
  wait_for 20 at_least 1 "\"query\":\"nid=$nid\"" || fail "no news-list request for $nid"
done
wait_for 20 at_least 2 '"path":"/getflash.htm"' || fail "the quotes page was not asked for twice"
sleep 3  # a page that had loaded is not loaded again
for nid in 741616810819 797191167624 403742972733 473483123559 699085865074; do
  (($(count "\"query\":\"nid=$nid\"") == 1)) || fail "the news list of $nid was loaded $(count "\"query\":\"nid=$nid\"") times"
done
(($(count '"path":"/getflash.htm"') == 2)) || fail "the quotes page was loaded $(count '"path":"/getflash.htm"') times"
# The pages are drawn in software: no OpenGL driver is loaded into the client.
if grep -E '_dri\.so|libLLVM|libGLX_mesa' "/proc/$client_pid/maps" >/dev/null; then
  fail "an OpenGL driver is loaded: $(grep -oE '[^/]*(_dri\.so|libLLVM|libGLX_mesa)[^ ]*' "/proc/$client_pid/maps" | sort -u | tr '\n' ' ')"
fi

step "a message and its pop-up"
index=$(publish 797191167624 "沪指放量上涨 券商股领涨") || fail "publish failed"
wait_for 10 is_visible '^新消息提示$' || fail "the pop-up did not appear"
popup=$(visible '^新消息提示$')
sleep 4  # the slide takes about 2.7 s
eval "$(xdotool getwindowgeometry --shell "$popup")"
((X + WIDTH >= 1200 && Y + HEIGHT >= 1000)) || fail "pop-up not at the bottom right: $X,$Y ${WIDTH}x$HEIGHT"
(($(count "\"top\":\"$((index + 1))\"") == 0)) || fail "the next message was asked for during the pop-up"
before=$(count '"query":"nid=797191167624"')
click_at $((X + 48 + 80)) $((Y + 128 + 12))
wait_for 10 at_least $((before + 1)) '"query":"nid=797191167624"' || fail "the click did not reload the channel"
wait_for 5 bash -c "! xdotool search --onlyvisible --name '^新消息提示$' >/dev/null" || fail "the pop-up stayed"
wait_for 10 at_least 1 "\"top\":\"$((index + 1))\"" || fail "the poller did not go on after the pop-up"

step "the service started again at a higher count while the client waits"
# The client waits at index+1. The service comes back having lost that index and the
# three after it; the next message is found by the count the client asks once a minute,
# confirmed 10 s later, and the indices after the cursor asked in order.
waiting=$((index + 1))
sleep 2
stop_service
sleep 3
start_service $((waiting + 4))
restarted=$SECONDS
(($(publish 403742972733 "重启后的第一条消息") == waiting + 4)) || fail "the message after the restart has another index"
wait_for 120 is_visible '^新消息提示$' || fail "no pop-up within two minutes of the restart"
echo "restart to pop-up: $((SECONDS - restarted)) s"
for top in $((waiting + 1)) $((waiting + 2)) $((waiting + 3)) $((waiting + 4)); do
  at_least 1 "\"top\":\"$top\"" || fail "GetNewsList $top was not asked"
done
grep -q "the cursor moves from $waiting to $((waiting + 4))" "$work/client.out" ||
  fail "the cursor's move is not logged"
popup=$(visible '^新消息提示$')
sleep 4
eval "$(xdotool getwindowgeometry --shell "$popup")"
before=$(count '"query":"nid=403742972733"')
click_at $((X + 48 + 80)) $((Y + 128 + 12))
wait_for 10 at_least $((before + 1)) '"query":"nid=403742972733"' || fail "the pop-up was not the message's"
wait_for 5 bash -c "! xdotool search --onlyvisible --name '^新消息提示$' >/dev/null" || fail "the pop-up stayed"

step "login"
click_at $((265 + 73 + 32)) $((156 + 9 + 27))
wait_for 10 is_visible '^duzu$' || fail "the login window did not appear"
click_at $((559 + 80 + 70)) $((330 + 40 + 10))
xdotool type --delay 20 alice
click_at $((559 + 80 + 70)) $((330 + 80 + 9))
xdotool type --delay 20 secret
click_at $((559 + 104 + 37)) $((330 + 120 + 12))
wait_for 10 at_least 1 '"op":"UserLoginNow","args":{"username":"alice","password":"secret"' ||
  fail "no UserLoginNow for alice/secret"
for nid in 741616810819 797191167624 403742972733 473483123559 699085865074; do
  wait_for 10 at_least 1 "\"query\":\"nid=$nid&username=alice&ip=" || fail "no per-user page for $nid"
done
wait_for 5 bash -c "! xdotool search --onlyvisible --name '^duzu$' >/dev/null" || fail "the login window stayed"

step "close while the service is down"
stop_service
"$xclose" "$main" || fail "cannot ask the main window to close"
wait_for 20 is_visible '^Marovia$' || fail "no error report for the failed logout"
kill -0 "$client_pid" || fail "the client ended although the logout failed"
is_visible '^MaroviaV2\.0 -- ' || fail "the main window closed although the logout failed"
report=$(visible '^Marovia$')
xdotool windowfocus --sync "$report" key Return
wait_for 5 bash -c "! xdotool search --onlyvisible --name '^Marovia$' >/dev/null" || fail "the error report stayed"

step "close once the service is back"
start_service
# Qt drops a close request that reaches the window while the report's modal loop is
# still winding down (the report already unmapped): ask again until the logout is sent.
for _ in 1 2 3; do
  "$xclose" "$main" || fail "cannot ask the main window to close"
  wait_for 3 at_least 1 '"op":"UserExitNow"' && break
done
for _ in $(seq 100); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$client_pid" 2>/dev/null && fail "the client did not end after a successful logout"
wait "$client_pid"
code=$?
client_pid=""
((code == 0)) || fail "exit code $code"
at_least 1 '"op":"UserExitNow","args":{"username":"alice"' || fail "no UserExitNow for alice"
echo "PASS"
