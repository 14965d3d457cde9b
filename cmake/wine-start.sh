# Sourced by the Wine runners: finds wine64 and makes sure a wineserver runs for WINEPREFIX with the prefix
# booted. The first runner boots it under a lock, with its output detached, so that Wine's service processes
# never hold the output pipe of a test or a build step. The server stays PVB_WINE_PERSIST seconds (30 unless
# set) after its last program ends; the test stage keeps it through the whole build, so that no program meets
# a server that is shutting down.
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
  "$pvb_server" -p"${PVB_WINE_PERSIST:-30}" </dev/null >/dev/null 2>&1
  "$pvb_wine" cmd /c exit </dev/null >/dev/null 2>&1
' </dev/null >/dev/null 2>&1

# Runs a program. gtest's listing of the tests (run at build time, where no second run follows) is tried up to
# three times when Wine fails to start the program at all: a non-zero exit with nothing written.
pvb_exec() {
  case " $* " in
    *" --gtest_list_tests "*) ;;
    *) exec "$@" ;;
  esac
  pvb_out=$(mktemp) pvb_err=$(mktemp) pvb_try=1
  while :; do
    "$@" >"$pvb_out" 2>"$pvb_err"
    pvb_rc=$?
    [ "$pvb_rc" -eq 0 ] || [ -s "$pvb_out" ] || [ -s "$pvb_err" ] || [ "$pvb_try" -ge 3 ] && break
    echo "wine-run: Wine started nothing (exit $pvb_rc), try $((pvb_try + 1)) of 3" >&2
    pvb_try=$((pvb_try + 1))
    sleep 1
  done
  cat "$pvb_out"
  cat "$pvb_err" >&2
  rm -f "$pvb_out" "$pvb_err"
  exit "$pvb_rc"
}
