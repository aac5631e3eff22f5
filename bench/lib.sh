# shellcheck shell=bash
# What the measuring scripts share (bench/startup, bench/idle, scripts/soak):
# a private Xvfb and newsdesk, the programs under test each started as the
# leader of its own process group, and readers of /proc, of xev's reports and
# of newsdesk's request log that fork nothing (a fork and exec costs a few ms
# of CPU, which the measured programs would feel on this machine).
#
# A script sets `me` (its name in messages), parses its options with
# bench_option, then calls bench_programs and bench_begin. Everything started
# through these functions is ended when the script exits.

# The variables set here are read by the scripts that source this file, and
# `me` is theirs:
# shellcheck disable=SC2034,SC2154

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${MAROVIA_BUILD_DIR:-$root/build}"
marovia_bin="" bare_bin="" newsdesk_bin="" tree_pages_bin=""
port=""
work="" tickfd="" display=""
xvfb_pid="" xev_pid="" newsdesk_pid="" run_pid=""

die() { echo "$me: $*" >&2; exit 1; }

# ---- options ------------------------------------------------------------------

# The options every script takes:
#   --build DIR        the build directory (default build/, or $MAROVIA_BUILD_DIR)
#   --marovia PATH     the client (default DIR/app/marovia)
#   --bare PATH        the reference program (default DIR/bench/bare/bare_browser)
#   --newsdesk PATH    the stand-in service (default DIR/tools/newsdesk/newsdesk)
#   --port PORT        newsdesk's port (default: the one the client in DIR was
#                      built for, its CMake cache's MAROVIA_SERVICE_PORT, or 809)
# bench_option ARGS... sets opt_shift to the number of arguments it took, 0
# when the first is none of these.
bench_option() {
  opt_shift=2
  case $1 in
    --build) build=$2 ;;
    --marovia) marovia_bin=$2 ;;
    --bare) bare_bin=$2 ;;
    --newsdesk) newsdesk_bin=$2 ;;
    --port) port=$2 ;;
    *) opt_shift=0; return 0 ;;
  esac
  (($# >= 2)) || die "$1 needs a value"
}

# The port the client in the build directory talks to.
built_port() {
  local line
  line=$(grep -s '^MAROVIA_SERVICE_PORT:' "$build/CMakeCache.txt" || true)
  echo "${line#*=}"
}

# Fills in the defaults and checks that the named programs (marovia, bare,
# newsdesk, tree_pages) and the given tools exist.
#   bench_programs "marovia newsdesk" "Xvfb xdotool"
bench_programs() {
  local name var client_port
  marovia_bin=${marovia_bin:-$build/app/marovia}
  bare_bin=${bare_bin:-$build/bench/bare/bare_browser}
  newsdesk_bin=${newsdesk_bin:-$build/tools/newsdesk/newsdesk}
  tree_pages_bin=${tree_pages_bin:-$build/bench/bare/tree_pages}
  client_port=$(built_port)
  client_port=${client_port:-809}
  port=${port:-$client_port}
  base="http://127.0.0.1:$port"
  declare -A target_of=([marovia]=marovia [bare]=bare_browser [newsdesk]=newsdesk [tree_pages]=tree_pages)
  for name in $1; do
    var=${name}_bin
    [[ -x ${!var} ]] || die "${!var} is missing; build the target ${target_of[$name]} (or pass --$name PATH)"
  done
  for name in ${2:-}; do
    command -v "$name" >/dev/null || die "$name is missing (scripts/setup installs it)"
  done
  if [[ $port != "$client_port" && " $1 " == *" marovia "* ]]; then
    echo "$me: warning: the client in $build was built for port $client_port, newsdesk listens on $port" >&2
  fi
}

# ---- the run's directory, the clock, the end -----------------------------------

# Makes the private directory $work and arranges for the cleanup.
bench_begin() {
  work=$(mktemp -d "/tmp/marovia-$me.XXXXXX")
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
  mkfifo "$work/tick"
  exec {tickfd}<>"$work/tick"
}

# Ends what was started here, by PID, and removes $work. A script may define
# bench_before_cleanup to save what it needs first.
bench_cleanup() {
  if declare -F bench_before_cleanup >/dev/null; then bench_before_cleanup || true; fi
  [[ -n $run_pid ]] && stop_tree "$run_pid"
  local pid
  for pid in "$newsdesk_pid" "$xev_pid" "$xvfb_pid"; do
    if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  done
  newsdesk_pid="" xev_pid="" xvfb_pid=""
  [[ -n $work ]] && rm -rf "$work"
}

# Sets now to the wall clock in microseconds.
clock() { now=${EPOCHREALTIME//[.,]/}; now=$((10#$now)); }

# Sleeps SECONDS (fractions allowed) in the shell itself, on a FIFO that nobody
# writes to.
nap() { read -r -t "$1" -u "$tickfd" _ || true; }

# Sleeps until the wall clock (microseconds) reaches UNTIL.
nap_until() {
  local step pause
  clock
  ((now < $1)) || return 0
  step=$((($1 - now) / 1000))
  printf -v pause '%d.%03d' $((step / 1000)) $((step % 1000))
  nap "$pause"
}

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# Median of column COL of the tab-separated FILE over the rows whose first
# column is NAME ("" when there are none).
median() {
  awk -F'\t' -v name="$2" -v col="$3" '$1 == name { print $col }' "$1" | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) exit; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# ---- the process tree -------------------------------------------------------

# Sets tree to the PIDs of ROOT and all its descendants, read from /proc.
tree_pids() {
  local top=$1 stat rest pid ppid
  local -A children=()
  for stat in /proc/[0-9]*/stat; do
    { read -r rest <"$stat"; } 2>/dev/null || continue
    pid=${rest%% *}
    rest=${rest##*) }          # the command name may hold blanks and parentheses
    rest=${rest#* }            # skip the state
    ppid=${rest%% *}
    children[$ppid]+=" $pid"
  done
  local queue=("$top")
  tree=()
  while ((${#queue[@]})); do
    pid=${queue[0]}; queue=("${queue[@]:1}")
    [[ -e /proc/$pid ]] || continue
    tree+=("$pid")
    # shellcheck disable=SC2206
    queue+=(${children[$pid]:-})
  done
}

# Sets proc_rss and proc_pss (kB) of PID; 0 when it has gone.
sample_process() {
  local key value _
  proc_rss=0 proc_pss=0
  {
    while read -r key value _; do
      case $key in
        Rss:) proc_rss=$value ;;
        Pss:) proc_pss=$value ;;
      esac
    done <"/proc/$1/smaps_rollup"
  } 2>/dev/null || true
}

# Sets sample_rss, sample_pss (kB), sample_procs and sample_threads for the
# tree of ROOT, and raises peak_rss and peak_pss to them.
peak_rss=0 peak_pss=0
sample_tree() {
  local pid key value _
  tree_pids "$1"
  sample_rss=0 sample_pss=0 sample_procs=0 sample_threads=0
  for pid in "${tree[@]}"; do
    sample_process "$pid"
    ((proc_rss)) || continue
    sample_rss=$((sample_rss + proc_rss))
    sample_pss=$((sample_pss + proc_pss))
    {
      while read -r key value _; do
        [[ $key == Threads: ]] && sample_threads=$((sample_threads + value))
      done <"/proc/$pid/status"
    } 2>/dev/null || true
    sample_procs=$((sample_procs + 1))
  done
  if ((sample_rss > peak_rss)); then peak_rss=$sample_rss; fi
  if ((sample_pss > peak_pss)); then peak_pss=$sample_pss; fi
}

# Sets tree_own_kb to the distinct physical pages (kB) that the tree of ROOT
# holds: its PSS as it would be if nothing else on the machine shared its
# libraries (tree_pages). Forks; not for the tight loops.
sample_tree_pages() {
  local _
  tree_pids "$1"
  tree_own_kb=0
  read -r tree_own_kb _ < <("$tree_pages_bin" "${tree[@]}") || true
}

# Sets cpu_ticks to the CPU time (user and system, clock ticks) of the tree of
# ROOT, with what its members have collected of children that ended, and
# own_ticks to that of ROOT itself (its own threads only).
tree_cpu() {
  local pid rest
  local -a f
  tree_pids "$1"
  cpu_ticks=0 own_ticks=0
  for pid in "${tree[@]}"; do
    { read -r rest <"/proc/$pid/stat"; } 2>/dev/null || continue
    rest=${rest##*) }
    read -r -a f <<<"$rest"   # f[0] is field 3 (state): utime is f[11], stime f[12]
    cpu_ticks=$((cpu_ticks + f[11] + f[12] + f[13] + f[14]))
    if [[ $pid == "$1" ]]; then own_ticks=$((f[11] + f[12])); fi
  done
}
clock_ticks=$(getconf CLK_TCK)

# Sets tree_ns to the run time (ns, schedstat) of every thread now in the tree
# of ROOT, and own_ns to that of ROOT's own threads. Finer than the clock ticks
# of tree_cpu, but it forgets threads that ended: for differences over seconds.
tree_run_ns() {
  local pid task ns _
  tree_pids "$1"
  tree_ns=0 own_ns=0
  for pid in "${tree[@]}"; do
    for task in "/proc/$pid/task/"[0-9]*; do
      { read -r ns _ <"$task/schedstat"; } 2>/dev/null || continue
      tree_ns=$((tree_ns + ns))
      if [[ $pid == "$1" ]]; then own_ns=$((own_ns + ns)); fi
    done
  done
}

# Sets fds to the number of open descriptors of PID.
count_fds() {
  local -a entries
  entries=("/proc/$1/fd/"*)
  fds=${#entries[@]}
  [[ ${entries[0]} != "/proc/$1/fd/*" ]] || fds=0  # the pattern itself: no such process
}

# Ends the process group PID leads, and whatever of its tree is left after
# that, by PID.
stop_tree() {
  local pid=$1 p i
  local -a left
  tree_pids "$pid"
  left=("${tree[@]}")
  kill -TERM -- "-$pid" 2>/dev/null || true
  for ((i = 0; i < 100 && ${#left[@]}; i++)); do
    nap 0.1
    for p in "${!left[@]}"; do [[ -e /proc/${left[$p]} ]] || unset "left[$p]"; done
  done
  if ((${#left[@]})); then
    echo "$me: killing what is left of the tree: ${left[*]}" >&2
    kill -KILL -- "-$pid" 2>/dev/null || true
    for p in "${left[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  fi
  wait "$pid" 2>/dev/null || true
  [[ $run_pid == "$pid" ]] && run_pid=""
  return 0
}

# ---- the programs under test -------------------------------------------------

# What a program runs as and the title of its main window (an xdotool regular
# expression).
command_of() {
  case $1 in
    marovia) printf '%s\n' "$marovia_bin" ;;
    bare) printf '%s\n' "$bare_bin" "$base" ;;
  esac
}
title_of() {
  case $1 in
    marovia) echo '^MaroviaV2\.0 -- ' ;;
    bare) echo '^bare_browser -- seven views$' ;;
  esac
}

# Extra VAR=VALUE settings for the bare program's environment (bench/startup's
# --bare-env), to measure what one engine switch does to the reference.
bare_env=()

# Starts program NAME on the display with a fresh, writable HOME and
# XDG_RUNTIME_DIR under HOME_DIR and the sandbox off (what WebEngine needs as
# root), output to OUT. Sets run_pid and run_t0 (the clock just before the
# start). setsid runs it in place (same PID) as the leader of a new process
# group, which is what stop_tree ends. The bare program gets bare_env too.
launch() {
  local name=$1 home=$2 out=$3
  local -a cmd extra=()
  mapfile -t cmd < <(command_of "$name")
  [[ $name != bare ]] || extra=("${bare_env[@]}")
  mkdir -p "$home/runtime"
  chmod 700 "$home/runtime"
  clock; run_t0=$now
  env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u QTWEBENGINE_CHROMIUM_FLAGS \
      HOME="$home" XDG_RUNTIME_DIR="$home/runtime" DISPLAY="$display" QTWEBENGINE_DISABLE_SANDBOX=1 \
      "${extra[@]}" setsid "${cmd[@]}" >"$out" 2>&1 &
  run_pid=$!
}

# ---- the display and the service -------------------------------------------

start_xvfb() {
  local fdfile=$work/display i
  : >"$fdfile"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fdfile" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for ((i = 0; i < 100; i++)); do
    if [[ -s $fdfile ]]; then display=":$(tr -d '[:space:]' <"$fdfile")"; export DISPLAY=$display; return; fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$me: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1
}

# Starts newsdesk on 127.0.0.1:$port logging to $log, opened for reading on
# logfd, with the options in the array newsdesk_options.
newsdesk_options=()
start_newsdesk() {
  local i
  log=$work/requests.jsonl
  : >"$log"
  "$newsdesk_bin" --listen "127.0.0.1:$port" --log "$log" "${newsdesk_options[@]}" >"$work/newsdesk.out" 2>&1 &
  newsdesk_pid=$!
  for ((i = 0; i < 100; i++)); do
    if grep -qs "newsdesk listening on" "$work/newsdesk.out"; then
      exec {logfd}<"$log"
      return
    fi
    kill -0 "$newsdesk_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$me: newsdesk did not start on 127.0.0.1:$port:" >&2; cat "$work/newsdesk.out" >&2; exit 1
}

# Calls HANDLER LINE for every complete line that newsdesk has appended to
# its log since the last call; reads on logfd without forking.
log_partial=""
read_log() {
  local handler=$1 line
  while IFS= read -r -u "$logfd" line || { log_partial+=$line; false; }; do
    "$handler" "$log_partial$line"
    log_partial=""
  done
  return 0
}

# Watches the display: xev reports every top-level window that is mapped.
start_xev() {
  mkfifo "$work/xev"
  xev -display "$display" -root -event substructure >"$work/xev" 2>/dev/null &
  xev_pid=$!
  exec {xevfd}<"$work/xev"
}

# Reads what xev has reported, waiting up to SECONDS for it (and so serves as
# the loop's sleep), and appends the ids of the windows that were mapped to
# new_windows. xev ends an event's last line only when the next event comes,
# so a line cut short by the time-out is looked at as it is and again once it
# is complete (an id may so be queued twice).
xev_pending=""
xev_in_map=0
new_windows=()
read_xev() {
  local wait=$1 piece rc
  while :; do
    if IFS= read -r -t "$wait" -u "$xevfd" piece; then
      xev_line "$xev_pending$piece"
      xev_pending=""
    else
      rc=$?
      ((rc > 128)) || return 0  # xev is gone
      xev_pending+=$piece
      [[ -n $xev_pending ]] && xev_line "$xev_pending"
      return 0
    fi
    wait=0.001
  done
}
xev_line() {
  if [[ $1 == *"MapNotify event,"* ]]; then
    xev_in_map=1
  elif [[ $1 == *" event, serial "* ]]; then
    xev_in_map=0
  elif ((xev_in_map)) && [[ $1 =~ window\ (0x[0-9a-f]+),\ override ]]; then
    new_windows+=("${BASH_REMATCH[1]}")
    xev_in_map=0
  fi
}
