# The update check that binding starts goes to a stand-in that answers nothing.
target_sources(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/offline_https_get.cpp)
target_link_libraries(bench_${name} PRIVATE pvb_editor pvb_host pvb_webview_testing)
target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
