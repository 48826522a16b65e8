# Runs cmake/check_logic_includes.cmake over small trees, one per case: a
# logic source with one include line, beside an application, a dialogs folder
# and a session window side. Each case says whether the check must fail.
# Run by the test logic_include_check_cases (cmake/LogicLibraries.cmake), which
# writes WINDOW_HEADER_DIRS into ARGUMENTS and gives WORK_DIR.
cmake_minimum_required(VERSION 3.25)
include(${ARGUMENTS})

# file | include line | window (the check fails) or clean
set(cases
    "profiles/logic.cpp|#include <QtWidgets/QLabel>|window"
    "profiles/logic.cpp|#include <QtGui>|window"
    "profiles/logic.cpp|#include <QLabel>|window"
    "profiles/logic.cpp|#include \"QLabel\"|window"
    "profiles/logic.cpp|#include \"QtWidgets/QLabel\"|window"
    "profiles/logic.cpp|#include \"app/mainwindow.h\"|window"
    "profiles/logic.cpp|#include <app/mainwindow.h>|window"
    "profiles/logic.cpp|#include \"dialogs/ui_mainwindow.h\"|window"
    "profiles/logic.cpp|#include \"../app/connection_state.h\"|window"
    "profiles/logic.cpp|#include \"../dialogs/password_dialog.h\"|window"
    "profiles/logic.h|#include \"app/mainwindow.h\"|window"
    "platform/logic.h|  #  include   <QtGui/QIcon>|window"
    "session/logic.cpp|#include \"session/vpn_info.h\"|window"
    "session/logic.cpp|#include \"vpn_info.h\"|window"
    "session/logic.h|#include \"window_ui.h\"|window"
    "session/logic.cpp|#include \"session/../app/mainwindow.h\"|window"
    "profiles/logic.cpp|#include <QString>|clean"
    "profiles/logic.cpp|#include <QtCore/QString>|clean"
    "profiles/logic.cpp|#include <gnutls/gnutls.h>|clean"
    "profiles/logic.cpp|#include \"profiles/holder.h\"|clean"
    "profiles/logic.cpp|#include \"holder.h\"|clean"
    "profiles/logic.cpp|// #include <QWidget>|clean"
    "session/logic.cpp|#include \"progress_text.h\"|clean"
    "session/logic.cpp|#include \"../profiles/holder.h\"|clean"
    "session/vpn_info.cpp|#include \"app/mainwindow.h\"|clean"
    "app/mainwindow.cpp|#include <QWidget>|clean"
)

set(tree_files
    app/mainwindow.h app/connection_state.h dialogs/password_dialog.h
    profiles/holder.h session/progress_text.h session/vpn_info.h session/window_ui.h)
set(failures "")
set(number 0)
foreach(case IN LISTS cases)
    math(EXPR number "${number} + 1")
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 file)
    list(GET fields 1 line)
    list(GET fields 2 expected)

    set(tree ${WORK_DIR}/case${number})
    file(REMOVE_RECURSE ${tree})
    foreach(existing IN LISTS tree_files)
        file(WRITE ${tree}/${existing} "#pragma once\n")
    endforeach()
    file(WRITE ${tree}/platform/plain.cpp "#include <QString>\n")
    file(APPEND ${tree}/${file} "${line}\n")
    file(WRITE ${tree}/arguments.cmake
        "set(SOURCE_DIR \"${tree}\")\n"
        "set(FOLDERS \"platform;profiles;session\")\n"
        "set(WINDOW_SIDE \"${tree}/session/vpn_info.h;${tree}/session/vpn_info.cpp;${tree}/session/window_ui.h\")\n"
        "set(WINDOW_HEADER_DIRS \"${WINDOW_HEADER_DIRS}\")\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -DARGUMENTS=${tree}/arguments.cmake
            -P ${CMAKE_CURRENT_LIST_DIR}/check_logic_includes.cmake
        RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(result EQUAL 0)
        set(found clean)
    else()
        set(found window)
    endif()
    if(NOT found STREQUAL expected)
        list(APPEND failures "${file}: ${line}: expected ${expected}, the check found ${found}")
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "The include check misjudges:\n  ${text}")
endif()
message(STATUS "${number} cases judged right")
