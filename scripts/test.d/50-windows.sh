# The Windows module: cross-built with mingw-w64 and tested under Wine (windowed tests on an Xvfb display of
# this stage's own). Sourced by scripts/test.
win_start=$SECONDS
export WINEPREFIX="$root/build-win/wineprefix" WINEDEBUG=-all PVB_WINE_PERSIST=900
if run_build windows build-win -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake; then
  win_xvfb_pid=""
  win_display=""
  for n in $(seq 90 120); do
    [[ -e "/tmp/.X11-unix/X$n" || -e "/tmp/.X$n-lock" ]] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$root/build-win/xvfb.log" 2>&1 &
    win_xvfb_pid=$!
    sleep 1
    if kill -0 "$win_xvfb_pid" 2>/dev/null; then win_display=":$n"; break; fi
    win_xvfb_pid=""
  done
  if [[ -z "$win_display" ]]; then
    summary+=("windows: no Xvfb display could be started FAILED"); status=1
  else
    # Wine now and then fails to start a program at all (no output, 0.01 s); the tests that failed run once more,
    # and the summary says so. The logs are read once ctest has ended: a reader that stopped at the verdict would
    # break the pipe of a ctest that still writes (the list of skipped tests comes after it).
    (cd build-win && PVB_WINE_DISPLAY="$win_display" ctest --output-on-failure -j "$jobs" >"$root/build-win/ctest.log" 2>&1)
    if ! grep -q '100% tests passed' build-win/ctest.log; then
      failed=$(grep -E '^\s+[0-9]+ - ' build-win/ctest.log | grep -vc '(Skipped)')
      echo "=== windows: $failed failed, running them once more"
      (cd build-win && PVB_WINE_DISPLAY="$win_display" ctest --rerun-failed --output-on-failure \
        >"$root/build-win/ctest-rerun.log" 2>&1)
      if grep -q '100% tests passed' build-win/ctest-rerun.log; then
        summary+=("windows: $(grep -E 'tests passed' build-win/ctest.log | tail -1); the $failed failed passed when run again")
      else
        tail -60 build-win/ctest-rerun.log
        summary+=("windows: $(grep -E 'tests passed|tests failed' build-win/ctest-rerun.log | tail -1) on the second run FAILED")
        status=1
      fi
    else
      summary+=("windows: $(grep -E 'tests passed' build-win/ctest.log | tail -1)")
    fi
    kill "$win_xvfb_pid" 2>/dev/null; wait "$win_xvfb_pid" 2>/dev/null
  fi
  # The same settings and input through the Linux and the Windows module: the output must match byte for byte.
  if [[ -x build/tests/parity/pvb_parity_render && -f build-win/tests/parity/pvb_parity_render.exe ]]; then
    if lin=$(build/tests/parity/pvb_parity_render build-win/parity-linux.raw) &&
       win=$(cmake/wine-run.sh build-win/tests/parity/pvb_parity_render.exe build-win/parity-windows.raw) &&
       cmp -s build-win/parity-linux.raw build-win/parity-windows.raw; then
      summary+=("windows: module output identical to Linux (process: Linux $lin; Wine $win)")
    else
      summary+=("windows: module output differs from the Linux build FAILED"); status=1
    fi
  fi
  # The page's parameter table is written by each build's own tool: both bundles must carry the same file.
  page_table=VST3/PellionVB.vst3/Contents/Resources/js/parameters.js
  if [[ -f build/$page_table ]]; then
    if cmp -s "build/$page_table" "build-win/$page_table"; then
      summary+=("windows: js/parameters.js identical to Linux")
    else
      summary+=("windows: js/parameters.js missing or differs from the Linux build FAILED"); status=1
    fi
  fi
  win_dll="build-win/VST3/PellionVB.vst3/Contents/x86_64-win/PellionVB.vst3"
  [[ -f "$win_dll" ]] && summary+=("windows: PellionVB.vst3 DLL $(stat -c %s "$win_dll") bytes")
fi
for prefix in "$WINEPREFIX" "$WINEPREFIX-windowed"; do
  [[ -d "$prefix" ]] && WINEPREFIX="$prefix" "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -k 2>/dev/null
done
summary+=("windows: stage took $((SECONDS - win_start)) s")
unset WINEPREFIX WINEDEBUG PVB_WINE_PERSIST
