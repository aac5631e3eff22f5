#!/usr/bin/env bash
# Chinese typed through an input method into the real client: fcitx5 with pinyin active,
# on an X server and a session bus of its own, keys pressed with xdotool.
#   - in a channel page: a front (input_front.py) on 127.0.0.1:809 serves the news lists
#     as a page with one text field that reports its text back; everything else goes on
#     to newsdesk;
#   - in the login window's user name field: newsdesk's request log shows the name the
#     service received in UserLoginNow.
# Without Qt 6's fcitx5 frontend both get the Latin letters of the pinyin instead.
# usage: run_input.sh MAROVIA NEWSDESK
set -uo pipefail
marovia=$1 newsdesk=$2
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z ${MAROVIA_INPUT_DISPLAY:-} ]]; then
  export MAROVIA_INPUT_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d)
export MAROVIA_RUNTIME_DIR=$work/run
mkdir -p "$MAROVIA_RUNTIME_DIR"
source "$here/../../scripts/env.sh"
# Fresh settings for the input method and the client; no accessibility bus.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
log=$work/requests.log front_log=$work/front.log
: | tee "$log" "$front_log" "$work/service.out" "$work/front.out"

# What is typed, and what pinyin makes of it: the first candidate, committed with space.
page_keys=(n i h a o space s h i j i e space)
page_text=你好世界
user_keys=(z h a n g s a n space)
user_text=张三

pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

step() { echo "--- $*"; }
fail() {
  echo "FAIL: $*" >&2
  for f in front.log requests.log; do
    [[ -s $work/$f ]] && { echo "--- $f (last lines):" >&2; cut -c1-300 "$work/$f" | tail -n 12 >&2; }
  done
  for f in fcitx5 front service client; do
    [[ -s $work/$f.out ]] && { echo "--- $f output (last lines):" >&2; tail -n 15 "$work/$f.out" >&2; }
  done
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
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
is_visible() { [[ -n $(visible "$1") ]]; }
click_at() { xdotool mousemove "$1" "$2" click 1; }
press() { xdotool key --delay 60 "$@"; }
logged() { grep -q -F -- "$2" "$1"; }
# The field's text as the page last reported it.
last_typed() { grep -F '"what": "typed"' "$front_log" | tail -n 1 | python3 -c 'import json, sys; print(json.loads(sys.stdin.read() or "{}").get("value", ""))'; }
typed_is() { [[ $(last_typed) == "$1" ]]; }
fcitx_running() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5 2>/dev/null | grep -q 'boolean true'
}

for tool in fcitx5 python3 dbus-send; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
done

step "fcitx5 with pinyin"
# One group: the keyboard, and pinyin as the method switched to; every new input
# context starts with the method on.
mkdir -p "$XDG_CONFIG_HOME/fcitx5/conf"
cat >"$XDG_CONFIG_HOME/fcitx5/profile" <<'EOF'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=pinyin

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=pinyin
Layout=

[GroupOrder]
0=Default
EOF
cat >"$XDG_CONFIG_HOME/fcitx5/config" <<'EOF'
[Behavior]
ActiveByDefault=True
ShareInputState=No
EOF
# Only what typing pinyin through the D-Bus frontend needs: no panel, no other frontend.
fcitx5 --disable=all --enable=dbus,dbusfrontend,xcb,keyboard,pinyin,punctuation >"$work/fcitx5.out" 2>&1 &
pids+=($!)
wait_for 15 fcitx_running || fail "fcitx5 did not take its name on the session bus"

step "newsdesk behind the front on 127.0.0.1:809"
"$newsdesk" --listen 127.0.0.1:0 --log "$log" --count 20 >"$work/service.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q listening "$work/service.out" || fail "newsdesk did not start"
service_port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/service.out")
# Another run may hold port 809 for a moment: try again for a while.
for _ in $(seq 30); do
  python3 "$here/input_front.py" 809 "$service_port" "$front_log" >"$work/front.out" 2>&1 &
  front_pid=$!
  if wait_for 5 bash -c "grep -q listening '$work/front.out' || ! kill -0 $front_pid 2>/dev/null" &&
    grep -q listening "$work/front.out"; then
    pids+=("$front_pid")
    break
  fi
  wait "$front_pid" 2>/dev/null
  front_pid=""
  sleep 1
done
[[ -n $front_pid ]] || fail "the front could not listen on 127.0.0.1:809: $(tail -n 1 "$work/front.out")"

step "the client with fcitx5 as its input method"
QT_IM_MODULE=fcitx XMODIFIERS=@im=fcitx "$marovia" >"$work/client.out" 2>&1 &
pids+=($!)
wait_for 30 is_visible '^MaroviaV2\.0 -- ' || fail "the main window did not appear"
main=$(visible '^MaroviaV2\.0 -- ')
first_page='/user/NewsList.aspx?nid=741616810819'
wait_for 30 logged "$front_log" "\"what\": \"ready\", \"page\": \"$first_page\"" ||
  fail "the first channel's page did not load"

step "pinyin into the page's text field"
eval "$(xdotool getwindowgeometry --shell "$main")"
# Below the tool bar (73 px) and the tab bar, the current tab's page: the field fills it.
# The first click may only activate the window, or come before the view takes input:
# click again until the page says its field has the focus.
focused() { logged "$front_log" "\"what\": \"focus\", \"page\": \"$first_page\""; }
for _ in $(seq 20); do
  click_at $((X + WIDTH / 2)) $((Y + 73 + 150))
  wait_for 1 focused && break
done
focused || fail "a click on the page did not give its field the focus"
press "${page_keys[@]}"
wait_for 10 typed_is "$page_text" ||
  fail "the page's field holds '$(last_typed)', not '$page_text' (Latin letters: no fcitx5 frontend for Qt 6?)"
grep -F '"what": "typed"' "$front_log" | tail -n 1 | grep -q -F "\"page\": \"$first_page\"" ||
  fail "the text came from another page than the current tab's"
echo "page field: $(last_typed)"

step "pinyin into the login window's user name"
click_at $((X + 73 + 32)) $((Y + 9 + 27))
wait_for 10 is_visible '^duzu$' || fail "the login window did not appear"
login=$(visible '^duzu$')
eval "$(xdotool getwindowgeometry --shell "$login")"
click_at $((X + 80 + 70)) $((Y + 40 + 10))
sleep 0.3
press "${user_keys[@]}"
# The password field takes no input method: its letters go in as they are.
click_at $((X + 80 + 70)) $((Y + 80 + 9))
sleep 0.3
press s e c r e t
click_at $((X + 104 + 37)) $((Y + 120 + 12))
wait_for 10 logged "$log" "\"op\":\"UserLoginNow\",\"args\":{\"username\":\"$user_text\",\"password\":\"secret\"" ||
  fail "no UserLoginNow for $user_text/secret: $(grep -o '"op":"UserLoginNow","args":{[^}]*}' "$log" | tail -n 1)"
echo "login name: $user_text"
echo "PASS"
