target_link_libraries(${name} PRIVATE pvb_plugin pvb_host)
