#!/bin/sh
# Runs a Windows program of the cross-build under wine64: quiet, in a prefix of its own unless one is given.
: "${WINEDEBUG:=-all}"
: "${WINEPREFIX:=${TMPDIR:-/tmp}/pellionvb-wine-$(id -u)}"
export WINEDEBUG WINEPREFIX
if command -v wine64 >/dev/null 2>&1; then
  exec wine64 "$@"
fi
exec /usr/lib/wine/wine64 "$@"
