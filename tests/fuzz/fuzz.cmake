# Initial cache for the fuzzing build (cmake -C tests/fuzz/fuzz.cmake ...):
# clang, the project's code instrumented for libFuzzer with AddressSanitizer
# and UndefinedBehaviorSanitizer, and the fuzz targets switched on.
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(HALVEX_FUZZ_FLAGS "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS "${HALVEX_FUZZ_FLAGS}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${HALVEX_FUZZ_FLAGS}" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(HALVEX_FUZZ ON CACHE BOOL "")
