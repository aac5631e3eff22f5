#!/usr/bin/env bash
# Installs the build into a staging folder and checks what a desktop expects there.
# usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" >/dev/null
status=0
expect() {
  if [[ ! -s $stage/$1 ]]; then
    echo "missing: $1" >&2
    status=1
  fi
}
expect bin/marovia
expect share/applications/marovia.desktop
expect share/icons/hicolor/scalable/apps/marovia.svg
expect share/man/man1/marovia.1.gz
expect share/man/zh_CN/man1/marovia.1.gz
expect share/doc/marovia/copyright
for size in 16 24 32 48 64 128 256; do
  expect share/icons/hicolor/${size}x${size}/apps/marovia.png
  if [[ -s $stage/share/icons/hicolor/${size}x${size}/apps/marovia.png ]]; then
    identify -format '%wx%h' "$stage/share/icons/hicolor/${size}x${size}/apps/marovia.png" | grep -qx "${size}x${size}" ||
      { echo "wrong size: ${size}x${size} icon" >&2; status=1; }
  fi
done
desktop-file-validate "$stage/share/applications/marovia.desktop" || status=1
# Only the client is installed, with its documentation: no test, benchmark or tool.
extra=$(find "$stage" -type f | grep -v -E '/(bin/marovia|share/applications/marovia.desktop|share/icons/hicolor/.*/apps/marovia\.(png|svg)|share/man/(zh_CN/)?man1/marovia\.1\.gz|share/doc/marovia/copyright)$' || true)
[[ -z $extra ]] || { echo "unexpected files installed:" >&2; echo "$extra" >&2; status=1; }
[[ -x $stage/bin/marovia ]] || { echo "bin/marovia is not executable" >&2; status=1; }
exit $status
