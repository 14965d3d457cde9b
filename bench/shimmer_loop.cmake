target_link_libraries(bench_${name} PRIVATE pvb_engine)
