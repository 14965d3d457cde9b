get_target_property(pvb_bench_bundle PellionVB PVB_BUNDLE_DIR)
target_link_libraries(bench_${name} PRIVATE pvb_plugin pvb_host)
target_compile_definitions(bench_${name} PRIVATE PVB_BUNDLE="${pvb_bench_bundle}")
add_dependencies(bench_${name} PellionVB)
