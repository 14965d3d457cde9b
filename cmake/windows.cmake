# Cross-build pieces that Debian ships only for the build machine.

# nlohmann JSON is header-only: the build machine's headers, without the rest of /usr/include.
set(pvb_json_root ${CMAKE_BINARY_DIR}/cross-deps/json)
file(MAKE_DIRECTORY ${pvb_json_root}/include)
file(CREATE_LINK /usr/include/nlohmann ${pvb_json_root}/include/nlohmann SYMBOLIC)
file(WRITE ${pvb_json_root}/nlohmann_jsonConfig.cmake
  "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
  "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
  "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${pvb_json_root}/include)\n"
  "endif()\n")
file(WRITE ${pvb_json_root}/nlohmann_jsonConfigVersion.cmake
  "set(PACKAGE_VERSION 3.11.2)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
set(nlohmann_json_DIR ${pvb_json_root} CACHE PATH "" FORCE)

# GoogleTest and GoogleMock from Debian's source package, built for the target.
if(NOT PVB_FUZZ)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()

# Benchmarks need Google Benchmark, which Debian has for the build machine only.
set(PVB_BENCH OFF CACHE BOOL "" FORCE)

# M_PI and friends from <cmath>, as glibc gives them.
add_compile_definitions(_USE_MATH_DEFINES)
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
