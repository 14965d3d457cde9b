target_link_libraries(${name} PRIVATE pvb_engine)
