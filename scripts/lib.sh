# The set-up the scripts share; sourced by them (`. scripts/lib.sh`) from the
# top of the tree. It holds no policy of its own: the builds are the presets
# of CMakePresets.json, the job count is one variable.
#
#   ORVA_JOBS     jobs of every build, of the fuzz targets run at once, and
#                 the default -j of the plughost runs the scripts time or
#                 test (default: the processors this process may use, so
#                 `taskset -c 4-7 scripts/...` means 4)
#   ORVA_PLUGINS  a ;-separated subset of the plugins to build (default all)

# The job count.
orva_jobs() {
  echo "${ORVA_JOBS:-$(nproc)}"
}

# orva_build [-v] [-B DIR] PRESET [TARGET...]: configures the preset (into
# DIR instead of the preset's folder with -B) and builds TARGETs, or all.
# Quiet unless it fails, when the end of the log is shown; -v shows all.
orva_build() {
  local verbose=0 dir=""
  while [ $# -gt 0 ]; do
    case $1 in
      -v) verbose=1; shift ;;
      -B) dir=$2; shift 2 ;;
      *) break ;;
    esac
  done
  local preset=$1
  shift
  local configure=(cmake --preset "$preset") build=(cmake --build --preset "$preset")
  if [ -n "$dir" ]; then
    configure+=(-B "$dir")
    build=(cmake --build "$dir")
  fi
  # Unset, the subset goes back to every plugin (the cache would keep the last one).
  if [ -n "${ORVA_PLUGINS:-}" ]; then configure+=("-DORVA_PLUGINS=$ORVA_PLUGINS"); else configure+=(-UORVA_PLUGINS); fi
  build+=(-j "$(orva_jobs)")
  [ $# -eq 0 ] || build+=(--target "$@")
  if [ $verbose = 1 ]; then
    "${configure[@]}" >/dev/null && "${build[@]}"
    return
  fi
  local log
  log=$(mktemp)
  if "${configure[@]}" >"$log" 2>&1 && "${build[@]}" >>"$log" 2>&1; then
    rm -f "$log"
  else
    echo "build of $preset failed:" >&2
    tail -n 40 "$log" >&2
    rm -f "$log"
    return 1
  fi
}

# orva_workdir: a temporary folder in $work, removed when the script ends.
# (A script that needs more at its end sets its own trap after this.)
orva_workdir() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# orva_gamefolder BUILD DIR FILES: a generated game folder of about FILES
# files (tools/gamefolder, from BUILD) in DIR.
orva_gamefolder() {
  "$1/tools/orva-gamefolder" "$2" --files "$3" >/dev/null
}

# orva_venv DIR: the Python package as a user installs it: a wheel built
# with `pip wheel --no-build-isolation ./python` (after the native-release
# build) into DIR/wheels, installed offline into a new venv of Debian's
# Python (/usr/bin/python3, with Debian's Pillow, numpy and pytest through
# --system-site-packages) in DIR/venv. Sets $wheel and $venv.
orva_venv() {
  /usr/bin/python3 -m pip wheel -q --no-build-isolation --no-deps ./python -w "$1/wheels"
  rm -rf python/build python/*.egg-info
  wheel=$(ls "$1"/wheels/plughost-*.whl)
  venv=$1/venv
  /usr/bin/python3 -m venv --system-site-packages "$venv"
  "$venv/bin/pip" install -q --no-index --no-deps "$wheel"
}
