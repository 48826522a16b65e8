# Cross-building for 64-bit Windows with mingw-w64 (posix thread model), against
# the libraries scripts/build-windows builds into one prefix:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-toolchain.cmake -DHALVEX_WIN64_PREFIX=DIR ...
# (or HALVEX_WIN64_PREFIX in the environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HALVEX_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HALVEX_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HALVEX_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${HALVEX_MINGW_HOST}-windres)

if(NOT HALVEX_WIN64_PREFIX)
    set(HALVEX_WIN64_PREFIX "$ENV{HALVEX_WIN64_PREFIX}")
endif()
if(NOT IS_DIRECTORY "${HALVEX_WIN64_PREFIX}/lib")
    message(FATAL_ERROR "HALVEX_WIN64_PREFIX (${HALVEX_WIN64_PREFIX}) is not a prefix made by scripts/build-windows")
endif()
set(HALVEX_WIN64_PREFIX "${HALVEX_WIN64_PREFIX}" CACHE PATH "The prefix of the cross-built libraries")
# try_compile projects read this file again, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HALVEX_WIN64_PREFIX)

# Libraries and headers only from the prefix and the mingw sysroot; programs
# (moc, rcc, uic, pkg-config) from the build machine.
set(CMAKE_FIND_ROOT_PATH ${HALVEX_WIN64_PREFIX} /usr/${HALVEX_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH ${HALVEX_WIN64_PREFIX})

set(ENV{PKG_CONFIG_LIBDIR} "${HALVEX_WIN64_PREFIX}/lib/pkgconfig:/usr/${HALVEX_MINGW_HOST}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
