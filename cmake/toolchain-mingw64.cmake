# Cross-build for 64-bit Windows with Debian's mingw-w64 POSIX-thread compilers (std::thread and std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PVB_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${PVB_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PVB_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PVB_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PVB_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Linux .pc files never describe target libraries.
set(ENV{PKG_CONFIG_LIBDIR} "")

# Nothing but Windows' own DLLs at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Programs built here run under wine64: tests through ctest, build-time tools through custom commands.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
# Programs that open windows set their CROSSCOMPILING_EMULATOR to this one.
set(PVB_WINDOWED_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run-windowed.sh)
