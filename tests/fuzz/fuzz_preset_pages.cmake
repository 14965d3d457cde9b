target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/recording_webview.cpp)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(${name} PRIVATE pvb_editor pvb_host)
