#!/usr/bin/env bash
# The installed /usr/bin/marovia, started by an ordinary user with the environment a
# login gives (home, user, path, locale), a private runtime folder and the display, on
# the X server and network that isolated.sh gives this run, with newsdesk on
# 127.0.0.1:809:
#  - the main window maps, with its icon (_NET_WM_ICON) and the toolbar's glyphs drawn:
#    both are SVG images, drawn only when Qt finds its SVG plugins;
#  - the channel pages are asked of the service, and the first is drawn;
#  - with the sandbox on, the engine's helper processes run in a user namespace of their
#    own, none of them with the sandbox switched off;
#  - every file under /usr that the client and its helpers map comes from a package the
#    installed one depends on, directly or through others (DEPENDENCIES lists them);
#  - SIGTERM ends the client and every process it started.
# SANDBOX is on, or off where an ordinary user cannot have it (check_package.sh says why).
# usage: isolated.sh -- run_installed.sh NEWSDESK USER HOME RUNTIME_DIR DEPENDENCIES SANDBOX
set -uo pipefail
newsdesk=$1 user=$2 home=$3 runtime=$4 dependencies=$5 sandbox=$6
work=$(mktemp -d)
log=$work/requests.log
service_pid="" client_pid=""

fail() {
  echo "FAIL: $*" >&2
  echo "--- client output (last lines):" >&2
  tail -n 20 "$work/client.out" >&2
  exit 1
}
# The processes of the test's user, which it started: the client and its helpers.
users_processes() { ps -o pid= -u "$user" | tr -d ' '; }
cleanup() {
  local pid
  [[ -n $client_pid ]] && kill "$client_pid" 2>/dev/null
  for pid in $(users_processes); do kill -KILL "$pid" 2>/dev/null; done
  [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# wait_for SECONDS COMMAND...: until the command succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

"$newsdesk" --listen 127.0.0.1:809 --log "$log" >"$work/service.out" 2>&1 &
service_pid=$!
wait_for 10 grep -q listening "$work/service.out" ||
  fail "newsdesk did not start on 127.0.0.1:809: $(cat "$work/service.out")"

environment=(HOME="$home" XDG_RUNTIME_DIR="$runtime" DISPLAY="$DISPLAY" USER="$user" LOGNAME="$user"
  PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8)
[[ $sandbox == off ]] && environment+=(QTWEBENGINE_DISABLE_SANDBOX=1)
(cd "$home" && exec setpriv --reuid="$user" --regid="$user" --clear-groups \
  env -i "${environment[@]}" /usr/bin/marovia) >"$work/client.out" 2>&1 &
client_pid=$!

main_window() { xdotool search --onlyvisible --name '^MaroviaV2\.0 -- ' 2>/dev/null | head -n 1; }
mapped() { [[ -n $(main_window) ]]; }
wait_for 60 mapped || fail "the main window did not map"
window=$(main_window)
echo "the main window maps"

asked() { grep -q '"query":"nid=' "$log" 2>/dev/null; }
wait_for 30 asked || fail "no channel page was asked of the service"
# The first channel's page drawn by the engine's renderer: newsdesk's pages head the
# channel with a band of #b3202a.
magick=$(command -v magick || command -v convert)
count_pixels() { # IMAGE COLOUR
  "$magick" "$1" -alpha off -fuzz 3% -fill white +opaque "$2" -fill black -opaque "$2" -colorspace Gray -negate \
    -format '%[fx:round(mean*w*h)]' info:
}
drawn() {
  import -window "$window" "$work/window.png" 2>/dev/null && (($(count_pixels "$work/window.png" '#b3202a') >= 1000))
}
wait_for 30 drawn || fail "the channel page is not drawn"
echo "the channel page is drawn"

# The window's icon: ARGB pixels, some of them not transparent.
icon=$(xprop -id "$window" -notype 32c _NET_WM_ICON)
[[ $icon == *=* ]] || fail "the main window has no icon (_NET_WM_ICON): $icon"
opaque=$(tr -s ', ' '\n' <<<"${icon#*=}" | tail -n +3 | awk '$1 >= 16777216' | wc -l)
((opaque > 0)) || fail "the main window's icon is blank"
echo "the window's icon: $(cut -c1-60 <<<"${icon#*= }")..., $opaque pixels drawn"

# The toolbar's glyphs: dark pixels in rows 13 to 26 of the four buttons, the glyphs'
# upper halves. Without its glyph, a button centres its caption, from row 30 down.
dark=$("$magick" "$work/window.png" -crop 280x14+0+13 +repage -colorspace Gray -threshold 50% -negate \
  -format '%[fx:round(mean*w*h)]' info:)
((dark >= 150)) || fail "the toolbar's glyphs are not drawn ($dark dark pixels where they belong)"
echo "the toolbar's glyphs: $dark dark pixels"

# The client's processes: itself and, below it, the engine's helpers.
processes=$(ps -e -o pid=,ppid= | awk -v root="$client_pid" '
  { parent[$1] = $2 }
  END {
    print root
    do { grown = 0
      for (p in parent) if (!(p in seen) && (parent[p] in seen || parent[p] == root)) { seen[p] = 1; print p; grown = 1 }
    } while (grown)
  }')
helpers=()
for pid in $processes; do
  [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == */QtWebEngineProcess ]] && helpers+=("$pid")
done
((${#helpers[@]} > 0)) || fail "the engine started no helper process"
if [[ $sandbox == on ]]; then
  own=$(readlink "/proc/$client_pid/ns/user")
  sandboxed=0
  for pid in "${helpers[@]}"; do
    [[ $(tr '\0' ' ' <"/proc/$pid/cmdline") == *--no-sandbox* ]] && fail "helper $pid runs with --no-sandbox"
    [[ $(readlink "/proc/$pid/ns/user") != "$own" ]] && ((++sandboxed))
  done
  ((sandboxed > 0)) || fail "none of the engine's ${#helpers[@]} helper processes is in a user namespace of its own"
  echo "the sandbox: $sandboxed of ${#helpers[@]} helper processes in user namespaces of their own"
fi

# What the processes map under /usr, and the packages that own it. dpkg may know a
# library by its path from before /usr was merged: the path under /lib is asked too.
for pid in $processes; do
  readlink "/proc/$pid/exe"
  awk '$6 ~ /^\/usr\// { print $6 }' "/proc/$pid/maps"
done 2>/dev/null | sort -u >"$work/mapped"
sed -n 's|^/usr\(/lib.*\)|\1|p' "$work/mapped" | cat "$work/mapped" - | xargs dpkg-query --search 2>/dev/null |
  grep -v '^diversion by ' >"$work/owners"
awk -v dependencies="$dependencies" '
  BEGIN {
    while ((getline name < dependencies) > 0) wanted[name] = 1
    wanted["marovia"] = 1
    # Opened by Qt where it is there, for themed cursors; without it X draws its own.
    wanted["libxcursor1"] = 1
  }
  FILENAME != ARGV[ARGC - 1] {  # "package[:arch][, package[:arch]]: path"
    i = index($0, ": "); n = split(substr($0, 1, i - 1), names, ", ")
    for (k = 1; k <= n; k++) { sub(/:.*/, "", names[k]); owners[substr($0, i + 2)] = owners[substr($0, i + 2)] " " names[k] }
    next
  }
  {
    alias = $0; sub(/^\/usr/, "", alias)
    n = split(owners[$0] owners[alias], names, " ")
    if (n == 0) next  # no package owns it: made on this machine
    for (k = 1; k <= n; k++) if (names[k] in wanted) next
    printf "FAIL: %s (package%s) is mapped by the client, but not among the package'"'"'s dependencies\n", $0, owners[$0] owners[alias]
    bad = 1
  }
  END { exit bad }' "$work/owners" "$work/mapped" >&2 ||
  fail "the client needs packages it does not depend on (above)"
echo "the files it maps under /usr: $(wc -l <"$work/mapped"), each from a package it depends on or from none"

kill -TERM "$client_pid"
ended() { ! kill -0 "$client_pid" 2>/dev/null; }
wait_for 15 ended || fail "the client did not end on SIGTERM"
wait "$client_pid"
code=$?
client_pid=""
((code == 0)) || fail "the client ended with status $code on SIGTERM"
left() { [[ -z $(users_processes) ]]; }
wait_for 10 left || fail "processes outlived the client: $(ps -o pid=,args= -u "$user" | cut -c1-100)"
echo "SIGTERM ends the client and its helpers"
