# ThreadSanitizer over the page functions: the page polls the meters at 60 Hz, draws the decay curve and edits
# parameters on the main thread while the bundle's processor keeps processing on another.
echo "=== tsan: page functions stress test"
mkdir -p build-tsan
if cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPVB_TSAN=ON -DPVB_BENCH=OFF \
     >build-tsan/configure-pagefns.log 2>&1 && cmake --build build-tsan -j "$jobs" --target page_stress_tests; then
  if TSAN_OPTIONS="halt_on_error=1" PVB_STRESS_POLLS=120 build-tsan/tests/editor/page_stress_tests \
       >build-tsan/page_stress.log 2>&1; then
    summary+=("tsan: page functions stress test passed")
  else
    tail -60 build-tsan/page_stress.log; summary+=("tsan: page functions stress test FAILED"); status=1
  fi
else
  cat build-tsan/configure-pagefns.log; summary+=("tsan: page functions build FAILED"); status=1
fi
