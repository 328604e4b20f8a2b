# Sourced by the benches that start Pellmont: use_fresh_home DIR points HOME and the XDG folders
# into DIR and creates them (the runtime folder private to the user), so that Pellmont starts
# with default settings and an empty history, and leaves nothing behind once DIR is removed.
use_fresh_home() {
  export HOME=$1 XDG_CONFIG_HOME=$1/config XDG_DATA_HOME=$1/data XDG_CACHE_HOME=$1/cache \
    XDG_RUNTIME_DIR=$1/runtime
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}
