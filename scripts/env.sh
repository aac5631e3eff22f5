# Sourced by the scripts: what Qt WebEngine needs on these machines. The client's own
# code sets none of this.
#  - As root, Chromium's sandbox cannot start its zygote: switch it off.
#  - A writable HOME and a private XDG_RUNTIME_DIR (mode 0700) for the engine's files.
#  - No GPU flag: the client draws its pages in software by itself
#    (browser/engine_flags.h), and needs no OpenGL at all.
if [[ $(id -u) == 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
if [[ -z ${MAROVIA_RUNTIME_DIR:-} ]]; then
  MAROVIA_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/marovia-run.XXXXXX")
  export MAROVIA_RUNTIME_DIR
fi
chmod 700 "$MAROVIA_RUNTIME_DIR"
export XDG_RUNTIME_DIR="$MAROVIA_RUNTIME_DIR"
if [[ ! -w ${HOME:-/nonexistent} ]]; then
  export HOME="$MAROVIA_RUNTIME_DIR"
fi
# Chromium would otherwise try to reach the network for its own services.
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --disable-background-networking --disable-component-update"
