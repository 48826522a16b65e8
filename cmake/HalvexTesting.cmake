# halvex_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [ENV ...] [TIMEOUT s])
#
# Builds a test program and registers it with ctest. Every test gets a HOME,
# XDG_CONFIG_HOME and XDG_RUNTIME_DIR of its own under the build tree, so no
# test ever reads or writes the real user's settings or keys, and runs Qt on
# the offscreen platform unless its ENV says otherwise.
function(halvex_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt5::Test ${T_LIBS})
    halvex_register_test(NAME ${T_NAME} COMMAND $<TARGET_FILE:${T_NAME}>
        LABELS ${T_LABELS} ENV ${T_ENV} TIMEOUT ${T_TIMEOUT})
endfunction()

# halvex_register_test(NAME name COMMAND cmd... [LABELS ...] [ENV ...] [TIMEOUT s])
# Registers an existing command (a script, a built program) with the same
# private environment as halvex_add_test.
function(halvex_register_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;LABELS;ENV" ${ARGN})
    set(home ${CMAKE_BINARY_DIR}/test-home/${T_NAME})
    set(runtime ${CMAKE_BINARY_DIR}/test-runtime/${T_NAME})
    file(MAKE_DIRECTORY ${home} ${runtime})
    file(CHMOD ${runtime} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
    set_tests_properties(${T_NAME} PROPERTIES
        LABELS "${T_LABELS}"
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_RUNTIME_DIR=${runtime};QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=120000;HALVEX_SOURCE_DIR=${CMAKE_SOURCE_DIR};HALVEX_BINARY_DIR=${CMAKE_BINARY_DIR};${T_ENV}")
endfunction()

find_program(HALVEX_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(HALVEX_WINE wine)

# halvex_add_wine_test(NAME name SOURCES ... [LIBS ...])
#
# Cross-builds a Windows test program with mingw-w64 (warnings as errors) and
# registers its run under Wine, label wine. SOURCES are taken relative to the
# calling folder; LIBS are Windows libraries (ws2_32). The program is rebuilt
# when a source, a header beside one or a test-support header changes. Without mingw-w64 or Wine the
# test is left out, with a warning.
function(halvex_add_wine_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
    if(NOT HALVEX_MINGW_CXX OR NOT HALVEX_WINE)
        message(WARNING "mingw-w64 or wine missing: ${T_NAME} is not built")
        return()
    endif()
    set(sources "")
    set(headers "")
    foreach(source IN LISTS T_SOURCES)
        get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        get_filename_component(folder ${source} DIRECTORY)
        file(GLOB folder_headers ${folder}/*.h)
        list(APPEND sources ${source})
        list(APPEND headers ${folder_headers})
    endforeach()
    file(GLOB support_headers ${PROJECT_SOURCE_DIR}/tests/support/*.h)
    list(APPEND headers ${support_headers})
    list(REMOVE_DUPLICATES headers)
    list(TRANSFORM T_LIBS PREPEND -l)
    set(exe ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.exe)
    add_custom_command(OUTPUT ${exe}
        COMMAND ${HALVEX_MINGW_CXX} -std=c++17 -O1 -Wall -Wextra -Werror -static
            -I${PROJECT_SOURCE_DIR} ${sources} ${T_LIBS} -o ${exe}
        DEPENDS ${sources} ${headers}
        COMMENT "Cross-building ${T_NAME}.exe with mingw-w64"
        VERBATIM)
    add_custom_target(${T_NAME} ALL DEPENDS ${exe})
    halvex_register_test(NAME ${T_NAME}
        COMMAND ${PROJECT_SOURCE_DIR}/tests/platform/run-under-wine ${exe}
        LABELS wine TIMEOUT 260)
endfunction()
