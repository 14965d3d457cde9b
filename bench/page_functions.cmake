# The update check that binding starts goes to a stand-in that answers nothing.
target_link_libraries(bench_${name} PRIVATE pvb_test_offline_https)
target_link_libraries(bench_${name} PRIVATE pvb_editor pvb_host pvb_webview_testing)
target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
