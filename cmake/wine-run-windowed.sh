#!/bin/sh
# Like wine-run.sh, for programs that need windows: in a prefix of their own (its desktop process belongs to
# the display), on the X display named by PVB_WINE_DISPLAY (the test stage starts one Xvfb for the whole run),
# else on an Xvfb of their own.
: "${WINEDEBUG:=-all}"
WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/pellionvb-wine-$(id -u)}-windowed"
export WINEDEBUG WINEPREFIX
if [ -n "${PVB_WINE_DISPLAY:-}" ]; then
  DISPLAY="$PVB_WINE_DISPLAY"
  export DISPLAY
  . "$(dirname "$0")/wine-start.sh"
  pvb_exec "$pvb_wine" "$@"
fi
unset DISPLAY
. "$(dirname "$0")/wine-start.sh"
pvb_exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$pvb_wine" "$@"
