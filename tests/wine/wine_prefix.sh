#!/usr/bin/env bash
# One fresh Wine prefix for a run of the Windows suites, shared by every test through a CTest
# fixture. The prefix lives in a temporary folder whose path is kept in STATE_FILE.
#   wine_prefix.sh setup STATE_FILE       creates and boots the prefix (wineboot -i)
#   wine_prefix.sh exec STATE_FILE CMD... runs CMD with WINEPREFIX and the quiet, headless settings
#   wine_prefix.sh cleanup STATE_FILE     stops its wineserver and removes it
# Exit code 77 tells CTest that the test was skipped (Wine missing, or no prefix was made).
set -euo pipefail

skip=77
action=${1:?action}
state=${2:?state file}
shift 2

# No debug chatter, no Mono or Gecko installers (they would try to download), and no display:
# the programs under test are console programs.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY

if ! command -v wine >/dev/null 2>&1 || ! command -v wineserver >/dev/null 2>&1; then
  echo "Wine is not installed: the Windows suites are skipped (./setup.sh installs wine64)"
  exit $skip
fi

case "$action" in
  setup)
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/pelmarin-wine.XXXXXX")
    echo "$prefix" >"$state"
    export WINEPREFIX=$prefix
    # The server is kept running for the whole suite: each program start then takes a fraction
    # of a second instead of starting a server of its own.
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot -i </dev/null >/dev/null 2>&1
    # Making the prefix leaves two service control managers running, each answering every other
    # call. A plain boot after a restart of the server starts one, here, so that no test's program
    # starts it with the test's output pipes as its own.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot </dev/null >/dev/null 2>&1
    echo "Wine prefix ready in $prefix"
    ;;
  exec)
    if [ ! -s "$state" ]; then
      echo "no Wine prefix was set up (the wine_prefix_setup test did not run)"
      exit $skip
    fi
    WINEPREFIX=$(cat "$state")
    export WINEPREFIX
    exec "$@"
    ;;
  cleanup)
    [ -s "$state" ] || exit 0
    WINEPREFIX=$(cat "$state")
    export WINEPREFIX
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    case "$WINEPREFIX" in
      */pelmarin-wine.*) rm -rf -- "$WINEPREFIX" ;;
    esac
    rm -f -- "$state"
    ;;
  *)
    echo "unknown action $action" >&2
    exit 2
    ;;
esac
