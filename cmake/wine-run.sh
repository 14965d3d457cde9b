#!/bin/sh
# Runs a Windows program of the cross-build under wine64: quiet, in a prefix of its own unless one is given,
# and without a display, so that nothing can open a window or wait on a dialog.
: "${WINEDEBUG:=-all}"
: "${WINEPREFIX:=${TMPDIR:-/tmp}/pellionvb-wine-$(id -u)}"
export WINEDEBUG WINEPREFIX
unset DISPLAY WAYLAND_DISPLAY
. "$(dirname "$0")/wine-start.sh"
pvb_exec "$pvb_wine" "$@"
