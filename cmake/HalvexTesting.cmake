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
