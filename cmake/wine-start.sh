# Sourced by the Wine runners: finds wine64 and makes sure a wineserver runs for WINEPREFIX with the prefix
# booted. The first runner boots it under a lock, with its output detached, so that Wine's service processes
# never hold the output pipe of a test or a build step.
pvb_wine=/usr/lib/wine/wine64
command -v wine64 >/dev/null 2>&1 && pvb_wine=wine64
pvb_server=/usr/lib/wine/wineserver
command -v wineserver >/dev/null 2>&1 && pvb_server=wineserver
export pvb_wine pvb_server
mkdir -p "$WINEPREFIX"
# The server's socket lies in /tmp/.wine-<uid>/ upstream and in /tmp/wine-XXXXXX/ on Debian.
flock -o "$WINEPREFIX.boot-lock" sh -c '
  dir="server-$(printf "%x-%x" $(stat -c "%d %i" "$WINEPREFIX"))"
  for socket in "/tmp/.wine-$(id -u)/$dir/socket" /tmp/wine-*/"$dir"/socket; do
    [ -S "$socket" ] && exit 0
  done
  "$pvb_server" -p 30 </dev/null >/dev/null 2>&1
  "$pvb_wine" cmd /c exit </dev/null >/dev/null 2>&1
' </dev/null >/dev/null 2>&1
