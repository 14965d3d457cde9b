target_link_libraries(${name} PRIVATE pvb_helper_protocol)
