#!/usr/bin/env bash
# The real client under a real window manager with its compositor, on an X server of its
# own with a 32-px panel along the top, looked at from outside with X tools:
#   - the first pop-up at the end of its slide: its frame in the bottom right corner of
#     the work area, its client area and frame width, its window properties;
#   - its fade: the opacity steps, then the window gone, and a click where it stood
#     does nothing;
#   - a pop-up shown while the main window is minimised leaves it minimised;
#   - a click on the pop-up's button brings the main window back and active and reloads
#     the channel: from minimised, from the front, and from behind another window.
# Prints one row per check, "WM | check | expected | got | ok/FAIL", and figure lines
# for the slide and the fade; exits 1 when a check failed.
# With --scale S the client draws at QT_SCALE_FACTOR=S on a 1920x1080 screen; sizes in
# the checks are then device pixels: a length L of the design is ceil(L*S).
# With --dpi D the desktop says Xft.dpi: D, as a desktop set to scale D/96 does: the
# window manager draws its frames at that scale and the client draws at D/96 by itself,
# on a 1920x1080 screen.
# With --panel EDGE:HEIGHT the panel runs along that edge (top or bottom), HEIGHT high;
# by default top:32.
# mutter-wayland is a Wayland compositor with no screen (headless, one virtual monitor)
# and the client in its XWayland: the checks that need a click to reach the compositor
# are skipped there, each with a line that says why.
# gnome-shell is the same Mutter with GNOME's shell on it, headless, the client in its
# XWayland, on a system bus of the run's own. The table runs with the overview closed;
# then one more case: the main window minimised and the overview shown, a click on the
# pop-up brings the window back, active, and the overview closed.
# usage: run_wm.sh [--scale S | --dpi D] [--panel EDGE:HEIGHT]
#                  openbox|metacity|xfwm4|kwin|mutter|mutter-wayland|gnome-shell
#                  MAROVIA NEWSDESK XDOCK XSPY
set -uo pipefail
all=("$@")
scale=1 dpi="" panel_edge=top panel_height=32
while [[ ${1:-} == --* ]]; do
  case $1 in
    --scale) scale=$2 ;;
    --dpi) dpi=$2 scale=$(awk -v d="$2" 'BEGIN { print d / 96 }') ;;
    --panel) panel_edge=${2%%:*} panel_height=${2#*:} ;;
    *) echo "run_wm.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
  shift 2
done
[[ $panel_edge == top || $panel_edge == bottom ]] || { echo "run_wm.sh: no panel edge '$panel_edge'" >&2; exit 2; }
wm=$1 marovia=$2 newsdesk=$3 xdock=$4 xspy=$5
here=$(cd "$(dirname "$0")" && pwd)
case $wm in
  openbox | metacity | xfwm4 | kwin | mutter | mutter-wayland | gnome-shell) ;;
  *) echo "run_wm.sh: unknown window manager '$wm'" >&2; exit 2 ;;
esac
screen_w=1280 screen_h=1024
[[ $scale != 1 ]] && screen_w=1920 screen_h=1080
# Never the display of the caller: the window manager would take it over.
if [[ -z ${MAROVIA_WM_DISPLAY:-} ]]; then
  export MAROVIA_WM_DISPLAY=1
  exec bash "$here/isolated.sh" --bus --screen "${screen_w}x${screen_h}x24" -- bash "$0" "${all[@]}"
fi
manager=$wm
[[ $scale != 1 ]] && wm="$wm@$scale"  # in the table

work=$(mktemp -d)
export MAROVIA_RUNTIME_DIR=$work/run
mkdir -p "$MAROVIA_RUNTIME_DIR"
source "$here/../../scripts/env.sh"
# Fresh settings for the window managers and the client; no accessibility bus.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
log=$work/requests.log

pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

checks=0 failed=0
# a length of the design in device pixels
dev() { awk -v v="$1" -v s="$scale" 'BEGIN { x = v * s; c = int(x); if (c < x - 1e-9) c++; print c }'; }
printf '%s | %s | %s | %s | %s\n' "$wm" check expected got result
row() {  # NAME EXPECTED GOT OK(0/1)
  ((++checks))
  local verdict=ok
  if (($4 != 1)); then verdict=FAIL; ((++failed)); fi
  printf '%s | %s | %s | %s | %s\n' "$wm" "$1" "$2" "$3" "$verdict"
}
eq() { row "$1" "$2" "$3" "$([[ $2 == "$3" ]] && echo 1 || echo 0)"; }
# Something the checks need did not happen: stop here.
fail() {
  row "$1" "$2" "$3" 0
  {
    echo "--- request log:"; cut -c1-200 "$log" | tail -n 20
    for f in wm cm client; do
      [[ -s $work/$f.out ]] && { echo "--- $f output (last lines):"; tail -n 15 "$work/$f.out"; }
    done
  } >&2
  echo "$wm: $((checks - failed)) passed, $failed failed"
  exit 1
}
wait_for() {  # SECONDS COMMAND...: until the command succeeds
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# --- reading the X server
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
is_visible() { [[ -n $(visible "$1") ]]; }
# WIN -> "X Y W H" of its client area on the screen
geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X:/ {x = $NF} /Absolute upper-left Y:/ {y = $NF}
    /^ +Width:/ {w = $NF} /^ +Height:/ {h = $NF} END {if (w != "") print x, y, w, h}'
}
client_size() { local x y w h; read -r x y w h <<<"$(geometry "$1")"; echo "$w $h"; }
map_state() { xwininfo -id "$1" 2>/dev/null | awk '/Map State:/ {print $NF; f = 1} END {if (!f) print "gone"}'; }
# WIN PROPERTY -> its values, separated by spaces, or nothing
property() { xprop -id "$1" "$2" 2>/dev/null | grep -F ' = ' | sed 's/^[^=]*= //; s/,//g'; }
root_property() { xprop -root "$1" 2>/dev/null | grep -E ' = |#' | sed 's/^[^=#]*[=#] //; s/,//g'; }
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | awk '/window state:/ {print $3; f = 1} END {if (!f) print "none"}'; }
active() { local a; read -r a _ <<<"$(root_property _NET_ACTIVE_WINDOW)"; printf '%d' "${a:-0}"; }
has_state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -qw "_NET_WM_STATE_$2" && echo set || echo unset; }
outer() {  # WIN -> "X Y W H" of its frame
  local x y w h l r t b
  read -r x y w h <<<"$(geometry "$1")"
  read -r l r t b <<<"$(property "$1" _NET_FRAME_EXTENTS)"
  echo "$((x - ${l:-0})) $((y - ${t:-0})) $((w + ${l:-0} + ${r:-0})) $((h + ${t:-0} + ${b:-0}))"
}
transient_for() { local t; t=$(xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | grep -E '[=#]' | sed 's/^[^=#]*[=#] *//'); echo "${t:-none}"; }
# the current desktop's work area: "X Y W H"
work_area() {
  local -a a
  read -r -a a <<<"$(root_property _NET_WORKAREA)"
  local d; d=$(root_property _NET_CURRENT_DESKTOP)
  d=${d:-0}
  ((${#a[@]} >= 4 * (d + 1))) && echo "${a[@]:4*d:4}"
}
# WIN -> until its client geometry has stayed the same for a second (the slide is over)
settle() {
  local last="" now same=0 deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    now=$(geometry "$1")
    if [[ -n $now && $now == "$last" ]]; then
      ((++same >= 10)) && { echo "$now"; return 0; }
    else
      same=0 last=$now
    fi
    sleep 0.1
  done
  return 1
}
stacked_above() {  # A B: A is above B in the window manager's stacking order
  local -a s
  read -r -a s <<<"$(root_property _NET_CLIENT_LIST_STACKING)"
  local i ia=-1 ib=-1
  for i in "${!s[@]}"; do
    (($(printf '%d' "${s[i]}") == $1)) && ia=$i
    (($(printf '%d' "${s[i]}") == $2)) && ib=$i
  done
  ((ia > ib && ib >= 0))
}

# --- the service and the client
count() { grep -c -F -- "$1" "$log" 2>/dev/null || true; }
logged() { grep -q -F -- "$1" "$log" 2>/dev/null; }
nid_count() { count "\"query\":\"nid=$1\""; }
publish() { curl -fsS --max-time 5 -d "nid=$1" --data-urlencode "text=$2" http://127.0.0.1:809/admin/publish >/dev/null; }
popup_title='^新消息提示$'
main_title='^MaroviaV2\.0 -- '
no_popup() { ! is_visible "$popup_title"; }
minimised() { [[ $(wm_state "$main") == Iconic ]]; }
is_active() { (($(active) == $1)); }
# where the pop-up's button is, from its client geometry "X Y W H" (lower if the client
# area cuts the button off, so that the click still lands on it)
click_button() {
  local x y w h
  read -r x y w h <<<"$1"
  local dy; dy=$(dev $((128 + 12)))
  ((dy > h - 3)) && dy=$((h - 3))
  xdotool mousemove $((x + $(dev $((48 + 80))))) $((y + dy)) click 1
}

gone() { [[ $(map_state "$popup") != IsViewable ]]; }
# NAME: the pop-up is unmapped (or destroyed)
hidden_row() { local m; m=$(map_state "$popup"); row "$1" "IsUnMapped or gone" "$m" "$([[ $m != IsViewable ]] && echo 1 || echo 0)"; }

# --- the desktop: X server, window manager, compositor, panel
wm_running() { [[ -n $(root_property _NET_SUPPORTING_WM_CHECK) ]]; }
compositing() { [[ $("$xspy" --cm) != 0x0 ]]; }
# The desktop's dpi, where the window manager and the client both read it.
[[ -n $dpi ]] && xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$dpi
"
case $manager in
  openbox)
    openbox --sm-disable >"$work/wm.out" 2>&1 &
    pids+=($!)
    wait_for 10 wm_running || fail "window manager running" yes no
    xcompmgr >"$work/cm.out" 2>&1 &
    pids+=($!)
    ;;
  metacity)
    metacity --sm-disable --compositor=xrender >"$work/wm.out" 2>&1 &
    pids+=($!)
    ;;
  xfwm4)
    xfwm4 --compositor=on --vblank=off >"$work/wm.out" 2>&1 &
    pids+=($!)
    ;;
  kwin)
    kwin_x11 --replace >"$work/wm.out" 2>&1 &
    pids+=($!)
    ;;
  mutter)
    mutter --x11 --replace --sm-disable >"$work/wm.out" 2>&1 &
    pids+=($!)
    ;;
  mutter-wayland | gnome-shell)
    # Its XWayland takes the first free X display and says which; the X server of the
    # run goes unused.
    export XDG_RUNTIME_DIR=$work/xdg
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    cmd=(mutter)
    if [[ $manager == gnome-shell ]]; then
      # The shell does not start without a system bus: a bus of the run's own stands in.
      cat >"$work/system.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus</listen>
  <policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/></policy>
</busconfig>
EOF
      dbus-daemon --config-file="$work/system.conf" --nofork --print-address=3 \
        3>"$work/system_bus.address" 2>"$work/system_bus.out" &
      pids+=($!)
      wait_for 10 test -s "$work/system_bus.address" || fail "system bus" started "$(tail -n 3 "$work/system_bus.out")"
      export DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$work/system_bus.address")
      cmd=(gnome-shell)
    fi
    DISPLAY= "${cmd[@]}" --wayland --headless --virtual-monitor ${screen_w}x$screen_h --sm-disable \
      >"$work/wm.out" 2>&1 &
    pids+=($!)
    xwayland_display() { grep -oE 'Using public X11 display :[0-9]+' "$work/wm.out" 2>/dev/null | grep -oE ':[0-9]+$'; }
    wait_for 20 xwayland_display >/dev/null || fail "XWayland display" ":N" "$(tail -n 3 "$work/wm.out")"
    export DISPLAY=$(xwayland_display) XAUTHORITY
    XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1)
    echo "# $wm: XWayland on $DISPLAY"
    ;;
esac
wait_for 10 wm_running || fail "window manager running" yes no
wait_for 10 compositing || fail "compositor running" yes no
# the shell's overview: "true", "false", or nothing when it cannot be read
overview() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive 2>/dev/null |
    grep -oE 'true|false'
}
set_overview() {  # true|false
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive "<$1>" >/dev/null
}
overview_is() { [[ $(overview) == "$1" ]]; }
if [[ $manager == gnome-shell ]]; then
  # The shell starts with its overview shown; the table runs on the desktop.
  wait_for 10 overview_is true || fail "overview at start" true "$(overview)"
  set_overview false
  wait_for 5 overview_is false || fail "overview closed for the table" false "$(overview)"
fi
"$xdock" "$panel_edge" "$panel_height" &
pids+=($!)
# the panel takes its rows off the work area
if [[ $panel_edge == top ]]; then
  expected_area="0 $panel_height $screen_w $((screen_h - panel_height))"
else
  expected_area="0 0 $screen_w $((screen_h - panel_height))"
fi
panel_area() { [[ $(work_area) == "$expected_area" ]]; }
wait_for 10 panel_area
read -r wa_x wa_y wa_w wa_h <<<"$(work_area)"
eq "work area (x y w h)" "$expected_area" "${wa_x:-?} ${wa_y:-?} ${wa_w:-?} ${wa_h:-?}"
[[ -n ${wa_h:-} ]] || fail "work area readable" yes no

[[ $scale != 1 && -z $dpi ]] && export QT_SCALE_FACTOR=$scale
"$newsdesk" --listen 127.0.0.1:809 --log "$log" --count 100 >"$work/service.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q listening "$work/service.out" || fail "newsdesk on 127.0.0.1:809" listening "$(head -c 200 "$work/service.out")"
"$marovia" >"$work/client.out" 2>&1 &
pids+=($!)
wait_for 30 is_visible "$main_title" || fail "main window shown" yes no
main=$(visible "$main_title")
for nid in 741616810819 797191167624 403742972733 473483123559 699085865074; do
  wait_for 20 logged "\"query\":\"nid=$nid\"" || fail "channel $nid loaded" yes no
done
eq "main window state at start" Normal "$(wm_state "$main")"
# the frame as drawn: a window manager may draw it a moment after the window shows
sleep 1
read -r mx my mw mh <<<"$(outer "$main")"
row "main window's frame inside the work area" "$wa_x,$wa_y to $((wa_x + wa_w)),$((wa_y + wa_h))" \
  "$mx,$my to $((mx + mw)),$((my + mh))" \
  "$((mx >= wa_x && my >= wa_y && mx + mw <= wa_x + wa_w && my + mh <= wa_y + wa_h))"
# The status bar is the client area's last rows: seen when they are on the screen.
read -r _ cy _ ch <<<"$(geometry "$main")"
row "main window's status bar on the screen" "bottom <= $screen_h" "$((cy + ch))" "$((cy + ch <= screen_h))"
# The designed size where it fits; otherwise as tall as the work area allows (the frame
# within a logical pixel of it).
read -r fl fr ft fb <<<"$(property "$main" _NET_FRAME_EXTENTS)"
opened=$(client_size "$main")
if (($(dev 567) + ${ft:-0} + ${fb:-0} <= wa_h)); then
  eq "main window's client size at start" "$(dev 805) $(dev 567)" "$opened"
else
  row "main window's frame height at start (work area too low)" "$((wa_h - $(dev 1))) to $wa_h" "$mh" \
    "$((mh >= wa_h - $(dev 1) && mh <= wa_h))"
fi
# Openbox and KWin maximise only when asked (KWin did when a window was, frame and all, as
# tall as the work area when it first managed it, and then kept it that tall).
if [[ $manager == openbox || $manager == kwin ]]; then
  eq "main window not maximised at start" no \
    "$(xprop -id "$main" _NET_WM_STATE 2>/dev/null | grep -q MAXIMIZED && echo yes || echo no)"
fi

# --- the first pop-up: where it stands, its size and properties; then its fade
ch1=797191167624
# The slide is followed from the pop-up's map on: its outer frame after every change.
"$xspy" --slide "${popup_title//[\^$]/}" 3 >"$work/slide.out" 2>&1 &
slide_spy=$!
pids+=($slide_spy)
wait_for 5 grep -q ready "$work/slide.out" || fail "slide spy started" yes "$(cat "$work/slide.out")"
publish $ch1 "沪指放量上涨 券商股领涨" || fail "publish" ok failed
wait_for 20 is_visible "$popup_title" || fail "first pop-up shown" yes no
popup=$(visible "$popup_title")
"$xspy" "$popup" 60 >"$work/spy.out" 2>&1 &
pids+=($!)
wait_for 5 grep -q ready "$work/spy.out" || fail "opacity spy started" yes "$(cat "$work/spy.out")"
geo=$(settle "$popup") || fail "first pop-up's slide ends" "within 10 s" "$(geometry "$popup")"
slide_end=$SECONDS
read -r cx cy cw ch <<<"$geo"
read -r el er et eb <<<"$(property "$popup" _NET_FRAME_EXTENTS)"
if [[ -z ${eb:-} ]]; then
  row "popup _NET_FRAME_EXTENTS" "l r t b" none 0
  el=0 er=0 et=0 eb=0
fi
ox=$((cx - el)) oy=$((cy - et)) ow=$((cw + el + er)) oh=$((ch + et + eb))
echo "# $wm: pop-up client ${cw}x$ch at $cx,$cy, frame extents l r t b = $el $er $et $eb, outer ${ow}x$oh at $ox,$oy"
eq "popup outer right edge (left+width)" $((wa_x + wa_w - 1)) $((ox + ow))
eq "popup outer bottom edge (top+height)" $((wa_y + wa_h)) $((oy + oh))
# the button's bottom edge is at 153: a client area that tall holds it whole
row "popup client height (button whole)" ">= $(dev 154)" "$ch" "$((ch >= $(dev 154)))"
eq "popup outer width ($(dev 275)+l+r)" $(($(dev 275) + el + er)) "$ow"
eq "popup WM_TRANSIENT_FOR" none "$(transient_for "$popup")"
for s in ABOVE SKIP_TASKBAR SKIP_PAGER; do
  eq "popup _NET_WM_STATE_$s" set "$(has_state "$popup" "$s")"
done

# The slide: grows visibly from its first sample to its last, the outer bottom edge on
# the work area's bottom at every sample, and no pause in the growth over 100 ms under
# KWin, which held the window still for over a second at the start. Elsewhere the bound
# is 250 ms: runs go side by side on a machine of two cores, and a compositor drawing in
# software can hold a frame that long; the stalls this guards against lasted 340-590 ms.
max_pause=250
[[ $manager == kwin ]] && max_pause=100
# The shells on Wayland draw everything, XWayland's windows included, in software.
[[ $manager == mutter-wayland || $manager == gnome-shell ]] && max_pause=400
wait_for 10 grep -q '^end' "$work/slide.out"
read -r samples first last shrinks off first_off changes pause pause_at pause_h slide_ms < <(
  awk -v bottom=$((wa_y + wa_h)) '
    # A sample off the bottom edge counts when it held for two ticks (30 ms) or more: a
    # window manager that moves and resizes in two steps can hold the half-done one
    # longer than a tick when the machine is busy, but not a tick state of the slide.
    function judge(t_end) {
      if (pending_off && t_end - pt >= 30 && !off++) first_off = pt "ms:" py "+" ph
    }
    /^[0-9]+ -?[0-9]+ [0-9]+$/ {
      t = $1; y = $2; h = $3
      judge(t)
      if (!n++) { first = h; at = t; last = h }
      if (h < last) shrinks++
      pending_off = y + h != bottom; pt = t; py = y; ph = h
      if (h != last) { changes++; if (t - at > pause) { pause = t - at; pause_at = at; pause_h = last }; at = t }
      last = h
    }
    END { judge(pt + 1000)
          printf "%d %d %d %d %d %s %d %d %d %d %d\n", n, first, last, shrinks, off, first_off == "" ? "-" : first_off,
          changes, pause, pause_at, pause_h, at }' "$work/slide.out")
echo "# $wm figure: slide: $samples samples, outer height $first to $last in $changes changes over $slide_ms ms; longest pause $pause ms (from $pause_at ms, at height $pause_h)"
row "slide: outer height, first sample to last" "grows >= 100 px, never shrinks" \
  "$first -> $last, $shrinks shrinks" "$((samples >= 2 && last - first >= 100 && shrinks == 0))"
row "slide: outer bottom edge at every sample" "$((wa_y + wa_h))" \
  "$([[ $off == 0 ]] && echo "all $samples" || echo "$off of $samples off, first $first_off")" "$((samples >= 2 && off == 0))"
row "slide: longest pause while growing" "<= $max_pause ms" "$pause ms" "$((changes >= 1 && pause <= max_pause))"
((samples >= 2 && last - first >= 100 && shrinks == 0 && off == 0 && changes >= 1 && pause <= max_pause)) ||
  { echo "--- slide samples (ms y height):"; head -n 60 "$work/slide.out"; } >&2

# With the main window minimised, a click where the pop-up stood after its fade must
# not bring it back.
xdotool windowminimize "$main"
wait_for 5 minimised || fail "main window minimised" Iconic "$(wm_state "$main")"
# slide end + 16 s hold + about 1 s fade, and some slack
wait_for $((slide_end + 24 - SECONDS)) gone
hidden_row "popup after the fade"
sleep 1  # a late burst of opacity changes
mapfile -t steps < <(grep -E '^[0-9]+ [0-9]+$' "$work/spy.out")
n=${#steps[@]} fade_ms=0
((n >= 2)) && fade_ms=$((${steps[n - 1]%% *} - ${steps[0]%% *}))
last_value=$( ((n > 0)) && echo "${steps[n - 1]#* }" || echo none)
echo "# $wm figure: fade: $n opacity changes in $fade_ms ms from the first to the last (last value $last_value)"
row "fade: opacity changes" ">= 40" "$n" "$((n >= 40))"
row "fade: first to last change" "< 3000 ms" "$fade_ms ms" "$((n >= 2 && fade_ms < 3000))"
before=$(nid_count $ch1)
click_button "$geo"
sleep 3
eq "click after the fade: new nid=$ch1 requests" 0 $(($(nid_count $ch1) - before))
eq "click after the fade: main window state" Iconic "$(wm_state "$main")"

# --- a pop-up over the minimised main window, then clicks on pop-ups
# CASE CHANNEL: publishes a message and waits for its pop-up to end its slide: sets geo
next_popup() {
  # A pop-up that a click left standing would be taken for the new one.
  if ! wait_for 25 no_popup; then
    row "$1: the last pop-up gone before the message" yes no 0
    return 1
  fi
  publish "$2" "$1: 新消息 $2" || fail "$1: publish" ok failed
  if ! wait_for 25 is_visible "$popup_title"; then
    row "$1: pop-up shown" yes no 0
    return 1
  fi
  popup=$(visible "$popup_title")
  geo=$(settle "$popup") || { row "$1: pop-up's slide ends" "within 10 s" "$(geometry "$popup")" 0; return 1; }
}
clicked() {  # CHANNEL BEFORE
  [[ $(wm_state "$main") == Normal ]] && (($(active) == main && $(nid_count "$1") > $2)) && gone
}
# CASE CHANNEL: a click on the pop-up's button, and what it did
click_case() {
  local before
  before=$(nid_count "$2")
  click_button "$geo"
  wait_for 10 clicked "$2" "$before"
  eq "$1: main window state" Normal "$(wm_state "$main")"
  eq "$1: active window" "$(printf '0x%x' "$main")" "$(printf '0x%x' "$(active)")"
  row "$1: reload nid=$2" ">= 1 new" "$(($(nid_count "$2") - before)) new" "$(($(nid_count "$2") > before))"
  hidden_row "$1: pop-up after the click"
}

minimised || xdotool windowminimize "$main"
wait_for 5 minimised || fail "main window minimised" Iconic "$(wm_state "$main")"
ch2=403742972733
if next_popup "from minimised" $ch2; then
  eq "from minimised: main window state during the pop-up" Iconic "$(wm_state "$main")"
  click_case "from minimised" $ch2
fi

xdotool windowactivate "$main"
wait_for 5 is_active "$main" ||
  fail "main window activated for the next case" "$(printf '0x%x' "$main")" "$(printf '0x%x' "$(active)")"
ch3=473483123559
next_popup "from the front" $ch3 && click_case "from the front" $ch3

# another window over the main window, active
"$xdock" cover 200 100 1000 700 &
pids+=($!)
wait_for 5 is_visible '^e2e cover$' || fail "cover window shown" yes no
cover=$(visible '^e2e cover$')
xdotool windowactivate "$cover"
wait_for 5 is_active "$cover" ||
  fail "cover window active" "$(printf '0x%x' "$cover")" "$(printf '0x%x' "$(active)")"
ch4=699085865074
if next_popup "from behind" $ch4; then
  click_case "from behind" $ch4
  eq "from behind: main window above the cover" yes "$(stacked_above "$main" "$cover" && echo yes || echo no)"
fi

# With the overview over the desktop and the main window minimised, a click on the pop-up
# brings the window back, active, and closes the overview.
if [[ $manager == gnome-shell ]]; then
  ch5=741616810819
  xdotool windowminimize "$main"
  wait_for 5 minimised || fail "overview: main window minimised" Iconic "$(wm_state "$main")"
  if next_popup "overview" $ch5; then
    set_overview true
    wait_for 5 overview_is true
    eq "overview: shown before the click" true "$(overview)"
    eq "overview: main window state before the click" Iconic "$(wm_state "$main")"
    click_case "overview" $ch5
    wait_for 5 overview_is false
    eq "overview: after the click" false "$(overview)"
    eq "overview: main window mapped" IsViewable "$(map_state "$main")"
  fi
fi

# The maximise button works: maximised, the window's frame fills the work area; restored,
# the designed size again.
allowed=$(property "$main" _NET_WM_ALLOWED_ACTIONS)
eq "main window: maximise offered" yes "$([[ $allowed == *MAXIMIZE_HORZ* && $allowed == *MAXIMIZE_VERT* ]] && echo yes || echo no)"
wmctrl -i -r "$main" -b add,maximized_vert,maximized_horz
wait_for 5 bash -c "[[ \$(xprop -id $main _NET_WM_STATE) == *MAXIMIZED_VERT* ]]"
settle "$main" >/dev/null
# Qt asks for whole logical pixels on a scaled screen (a resize increment of the scale),
# and a window manager that keeps to it stops short of an edge by less than one.
read -r inc_w inc_h < <(xprop -id "$main" WM_NORMAL_HINTS 2>/dev/null | awk '/resize increment:/ {print $(NF - 2), $NF}')
inc_w=${inc_w:-1} inc_h=${inc_h:-1}
read -r ox oy ow oh <<<"$(outer "$main")"
row "maximised: frame on the work area (resize increment $inc_w x $inc_h)" "$expected_area" "$ox $oy $ow $oh" \
  "$((ox == wa_x && oy == wa_y && ow <= wa_w && ow > wa_w - inc_w && oh <= wa_h && oh > wa_h - inc_h))"
wmctrl -i -r "$main" -b remove,maximized_vert,maximized_horz
settle "$main" >/dev/null
eq "restored: client size (as opened)" "$opened" "$(client_size "$main")"

echo "$wm: $((checks - failed)) passed, $failed failed"
((failed == 0))
