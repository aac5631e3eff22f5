#!/usr/bin/env bash
# The Debian package as a distribution takes it, made by CPack from the build:
#  - lintian finds no error and no warning in it;
#  - its files are root's, folders and the program 0755, everything else 0644;
#  - the program is stripped and hardened: position independent, relocations read-only
#    and bound at start-up, stack protector, fortified calls;
#  - its changelog is one dpkg reads, of the package's version and maintainer.
# As root with apt, and only with MAROVIA_TEST_PACKAGE_INSTALL=1 in the environment (CI
# sets it), the package is also installed with apt-get, and the installed client is
# started by an ordinary user with the browser engine's sandbox on (run_installed.sh);
# then the package is removed again, with whatever apt installed for it.
# Exits 77 (skipped) when all of that passed but the sandbox could not be had here.
# usage: check_package.sh BUILD_DIR NEWSDESK
set -uo pipefail
build=$1 newsdesk=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

# Undone in reverse order at exit: whatever the install part set up.
undo=()
cleanup() {
  local i
  for ((i = ${#undo[@]} - 1; i >= 0; i--)); do eval "${undo[i]}"; done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

echo "--- the package"
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pack" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack could not make the package"
  exit 1
fi
debs=("$work"/pack/marovia_*.deb)
deb=${debs[0]}
[[ -f $deb ]] || { fail "cpack made no marovia_*.deb"; exit 1; }
echo "${deb##*/}"
dpkg-deb -f "$deb" Depends

echo "--- lintian"
if ! command -v lintian >/dev/null; then
  fail "lintian is not installed (package lintian)"
else
  lintian --fail-on none --display-info --pedantic "$deb" >"$work/lintian.out" 2>"$work/lintian.err" ||
    fail "lintian did not run: $(cat "$work/lintian.err")"
  [[ -s $work/lintian.out ]] && cat "$work/lintian.out" || echo "no tags"
  grep -E '^[EW]: ' "$work/lintian.out" >/dev/null && fail "lintian reports errors or warnings (above)"
fi

echo "--- files and permissions"
while read -r mode owner _ _ _ path rest; do
  [[ $mode == l* ]] && continue
  case $path in
    */) want=drwxr-xr-x ;;
    ./usr/bin/*) want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
  esac
  [[ $mode == "$want" && $owner == root/root && -z $rest ]] || fail "$path: $mode $owner, not $want root/root"
done < <(dpkg-deb -c "$deb")
root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/marovia usr/share/applications/marovia.desktop usr/share/icons/hicolor/scalable/apps/marovia.svg \
  usr/share/man/man1/marovia.1.gz usr/share/man/zh_CN/man1/marovia.1.gz \
  usr/share/doc/marovia/copyright usr/share/doc/marovia/changelog.Debian.gz; do
  [[ -s $root/$file ]] || fail "the package has no /$file"
done

echo "--- the program: stripped and hardened"
program=$root/usr/bin/marovia
# elf WHAT READELF-OPTION REGEX: the program's readelf output matches REGEX.
elf() {
  grep -Eq -- "$3" <<<"$(readelf -W "$2" "$program" 2>&1)" || fail "the program is not $1"
}
elf "position independent" --file-header 'Type: +DYN'
elf "position independent" --dynamic 'FLAGS_1.*PIE'
elf "relocated read-only" --program-headers 'GNU_RELRO'
elf "bound at start-up" --dynamic 'BIND_NOW|FLAGS_1.* NOW'
elf "stack-protected" --dyn-syms ' __stack_chk_fail(@|$)'
elf "fortified" --dyn-syms ' __[a-z0-9_]+_chk(@|$)'
if readelf -W --section-headers "$program" | grep -Eo ' \.(symtab|debug_[a-z_]+|comment) ' | sort -u | grep .; then
  fail "the program is not stripped (sections above)"
fi

echo "--- changelog"
gzip -dc "$root/usr/share/doc/marovia/changelog.Debian.gz" >"$work/changelog"
for field in Version Maintainer; do
  packaged=$(dpkg-deb -f "$deb" "$field")
  logged=$(dpkg-parsechangelog -l "$work/changelog" -S "$field" 2>&1)
  [[ $logged == "$packaged" ]] || fail "changelog's $field '$logged', the package's '$packaged'"
done

if ((status)); then exit "$status"; fi

# --- installed, started by a user, removed
why_not=""
if [[ ${MAROVIA_TEST_PACKAGE_INSTALL:-} != 1 ]]; then
  why_not="MAROVIA_TEST_PACKAGE_INSTALL=1 is not set"
elif ((EUID != 0)); then
  why_not="not root"
elif ! command -v apt-get >/dev/null; then
  why_not="no apt-get"
fi
if [[ -n $why_not ]]; then
  echo "--- not installed and started: $why_not"
  exit 0
fi

echo "--- apt-get install"
if dpkg-query -W -f='${Status}\n' marovia 2>/dev/null | grep -q ' installed$'; then
  fail "marovia is already installed here: the test would replace it and then remove it"
  exit 1
fi
installed() { dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }
installed >"$work/before"
undo+=(remove_package)
remove_package() {
  echo "--- apt-get remove"
  local pulled
  mapfile -t pulled < <(comm -13 "$work/before" <(installed) | grep -vx 'marovia')
  DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -q -o DPkg::Lock::Timeout=120 marovia "${pulled[@]}" \
    >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "apt-get remove failed"; }
  ((${#pulled[@]} == 0)) || echo "removed with it what apt installed for it: ${pulled[*]}"
  diff "$work/before" <(installed) >&2 || fail "the installed packages are not those from before the test"
}
# Waits for dpkg's lock where another install is under way.
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=120 --no-install-recommends "$deb" >"$work/install.log" 2>&1; then
  tail -n 30 "$work/install.log" >&2
  fail "apt-get install ${deb##*/} failed"
  exit 1
fi
grep -E '^(Get|Setting up)' "$work/install.log" | grep -v 'Setting up marovia ' || true
# The packages the installed one depends on, directly or through others, and those every
# system has (Essential, which no package names): whatever the client loads must come
# from one of them.
{
  apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances marovia | grep -v '^ ' | tr -d '<>'
  dpkg-query -W -f='${Essential} ${Package}\n' | awk '$1 == "yes" { print $2 }'
} | sort -u >"$work/dependencies"

# An ordinary user of its own, with a home and a private runtime folder.
user=marovia-test-$$
home=$(mktemp -d "${TMPDIR:-/tmp}/marovia-pkgtest-home.XXXXXX")
runtime=$(mktemp -d "${TMPDIR:-/tmp}/marovia-pkgtest-run.XXXXXX")
undo+=("rm -rf '$home' '$runtime'")
useradd --system --user-group --no-create-home --home-dir "$home" --shell /usr/sbin/nologin "$user" ||
  { fail "could not add the user $user"; exit 1; }
undo+=("userdel '$user' || fail 'could not remove the user $user'")
chown "$user:$user" "$home" "$runtime"
chmod 700 "$home" "$runtime"

# The engine's sandbox puts its helper processes in user, process and network
# namespaces of their own, which an ordinary user may make only where the kernel lets
# them (and never inside a chroot).
sandbox=on
if ! setpriv --reuid="$user" --regid="$user" --clear-groups unshare --user --pid --net --fork true 2>"$work/probe.err"; then
  sandbox=off
  setting() { cat "/proc/sys/$1" 2>/dev/null || echo absent; }
  echo "************************************************************************"
  echo "THE ENGINE'S SANDBOX CANNOT RUN HERE: an ordinary user may not make user"
  echo "namespaces ($(cat "$work/probe.err"))."
  echo "  user.max_user_namespaces=$(setting user/max_user_namespaces)"
  echo "  kernel.unprivileged_userns_clone=$(setting kernel/unprivileged_userns_clone)"
  echo "  kernel.apparmor_restrict_unprivileged_userns=$(setting kernel/apparmor_restrict_unprivileged_userns)"
  echo "  (or this run is inside a chroot, where the kernel allows none)"
  echo "The client is started with the sandbox OFF (QTWEBENGINE_DISABLE_SANDBOX=1) for"
  echo "the other checks; the test then reports itself skipped."
  echo "************************************************************************"
fi

echo "--- the installed client, started by $user"
bash "$here/../e2e/isolated.sh" -- bash "$here/run_installed.sh" "$newsdesk" "$user" "$home" "$runtime" \
  "$work/dependencies" "$sandbox" || fail "the installed client (above)"
if ((status == 0)) && [[ $sandbox == off ]]; then
  echo "skipped: all passed, but with the engine's sandbox off (see above)"
  status=77
fi
exit "$status"
