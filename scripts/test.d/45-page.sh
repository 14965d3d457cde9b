# The editor page in headless Chromium (Playwright) against answers recorded from the module's own page
# functions; screenshots go to build/page/. Sourced by scripts/test after the Release build.
page_stage() {
  local out="$root/build/page"
  mkdir -p "$out"
  if [[ ! -x build/tests/page/page_answers || ! -f build/VST3/PellionVB.vst3/Contents/Resources/index.html ]]; then
    summary+=("page: the Release build has no page_answers or no page: FAILED"); status=1; return
  fi
  if ! build/tests/page/page_answers build/VST3/PellionVB.vst3 "$out/answers.json" >"$out/answers.log" 2>&1; then
    cat "$out/answers.log"; summary+=("page: recording the answers FAILED"); status=1; return
  fi
  echo "=== page: browser tests"
  if PVB_PAGE_RESOURCES="$root/build/VST3/PellionVB.vst3/Contents/Resources" PVB_PAGE_ANSWERS="$out/answers.json" \
     PVB_PAGE_ARTEFACTS="$out" NODE_PATH="$root/node_modules" \
     timeout 600 node --test --test-concurrency=1 tests/page/page_test.js >"$out/page-test.log" 2>&1; then
    summary+=("page: $(grep -E '^# pass' "$out/page-test.log" | awk '{print $3}') passed, 0 failed (screenshots in build/page)")
  else
    grep -v '^ *at ' "$out/page-test.log" | tail -80
    summary+=("page: $(grep -E '^# pass' "$out/page-test.log" | awk '{print $3}') passed, $(grep -E '^# fail' "$out/page-test.log" | awk '{print $3}') failed FAILED")
    status=1
  fi
}
page_stage

# The page has started and drawn every view from the module's answers, or has given up with an error.
page_started='(function(){ var a = document.getElementById("app"); return a && (a.dataset.error || (a.dataset.ready === "true" && a.dataset.firstDrawMs !== undefined)); })()'

editor_tool=build/tools/editor/pellionvb-editor

# Fails the named stage when the editor tool was not built.
editor_built() {
  [[ -x "$editor_tool" ]] && return
  summary+=("$1: $editor_tool is missing FAILED"); status=1; return 1
}

# A fresh HOME for one editor run, with update checks off; prints its path.
editor_home() {
  local home
  home=$(mktemp -d)
  mkdir -p "$home/Documents/PellionVB"
  printf 'check=0\nskip=\nremind-until=0\n' >"$home/Documents/PellionVB/update-settings.txt"
  echo "$home"
}

# The same page in the real Linux editor under Xvfb: opened from the built bundle, every page function called
# once from the page and answered, a screenshot taken. HOME is a fresh folder with update checks off.
page_editor_stage() {
  local out="$root/build/page" tool=$editor_tool home log
  log="$out/editor-linux.log"
  editor_built "page in the Linux editor" || return
  home=$(editor_home)
  echo "=== page: in the Linux editor under Xvfb"
  HOME="$home" timeout 240 xvfb-run -a -s "-screen 0 1920x1200x24" tests/page/run_editor.sh "$tool" --bundle build/VST3/PellionVB.vst3 \
    --timeout 60 --wait-for "$page_started" --eval "$(cat tests/page/every_function.js)" --screenshot "$out/editor-linux.png" \
    >"$log" 2>&1
  rm -rf "$home"
  if node tests/page/check_editor_run.js "$log" >"$out/editor-linux.txt"; then
    cat "$out/editor-linux.txt"
    summary+=("page in the Linux editor: 1 passed, 0 failed ($(cat "$out/editor-linux.txt"); build/page/editor-linux.png)")
  else
    tail -20 "$log"; summary+=("page in the Linux editor: 0 passed, 1 failed FAILED"); status=1
  fi
}
page_editor_stage

# The page at content scale 1.5 in the real editor: WebKit's zoom applies on top of a layout in CSS pixels.
page_editor_scale_stage() {
  local out="$root/build/page" tool=$editor_tool home log
  log="$out/editor-linux-150.log"
  editor_built "page in the Linux editor at 150 %" || return
  home=$(editor_home)
  echo "=== page: in the Linux editor at content scale 1.5"
  HOME="$home" timeout 120 xvfb-run -a -s "-screen 0 2560x1600x24" "$tool" --bundle build/VST3/PellionVB.vst3 \
    --timeout 60 --wait-for "$page_started" --content-scale 1.5 --wait-for "$(cat tests/page/scale_applied.js)" \
    --eval "$(cat tests/page/layout_probe.js)" \
    --screenshot "$out/editor-linux-150.png" >"$log" 2>&1
  rm -rf "$home"
  if PVB_EDITOR_SCALE=1.5 node tests/page/check_editor_run.js "$log" >"$out/editor-linux-150.txt"; then
    cat "$out/editor-linux-150.txt"
    summary+=("page in the Linux editor at 150 %: 1 passed, 0 failed ($(cat "$out/editor-linux-150.txt"))")
  else
    tail -20 "$log"; summary+=("page in the Linux editor at 150 %: 0 passed, 1 failed FAILED"); status=1
  fi
}
page_editor_scale_stage
