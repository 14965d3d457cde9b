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
