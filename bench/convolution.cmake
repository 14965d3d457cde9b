# zita-convolver (Debian libzita-convolver-dev) is the partitioned convolver we measure against.
find_library(PVB_ZITA_CONVOLVER zita-convolver REQUIRED)
target_link_libraries(bench_${name} PRIVATE pvb_engine ${PVB_ZITA_CONVOLVER} Threads::Threads)
