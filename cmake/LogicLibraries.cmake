# The logic libraries link no window: no Qt Widgets or Gui, and none of the
# window's libraries. Two checks keep it so:
#  - at configure time, their link graphs are walked (a window library in it
#    stops the configure);
#  - the test logic_libraries_include_no_window scans their sources for a
#    window header (cmake/check_logic_includes.cmake). Debian's Qt keeps every
#    module under one include root, so <QtWidgets/QWidget> would compile
#    without Widgets on the link line: the scan catches that too.
# Call after every library target is defined.

set(HALVEX_LOGIC_LIBRARIES halvex_platform halvex_profiles halvex_session gatewayprobe_logic)
# Source folders of the logic libraries; the session's window side, compiled
# into halvex_app, is left out (HALVEX_SESSION_WINDOW_SOURCES).
set(HALVEX_LOGIC_FOLDERS platform profiles session gatewayprobe)
set(HALVEX_WINDOW_LIBRARIES Qt5::Widgets Qt5::Gui halvex_app halvex_dialogs halvex_resources)

# Every target `target` links, directly or through others (static libraries
# carry their private links as $<LINK_ONLY:...>, and a link may be chosen by
# a generator expression).
function(halvex_linked_targets target out)
    set(seen "")
    set(pending ${target})
    while(pending)
        list(POP_FRONT pending current)
        foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(links ${current} ${property})
            if(NOT links)
                continue()
            endif()
            foreach(entry IN LISTS links)
                # A generator expression may name targets in any branch
                # ($<LINK_ONLY:...>, $<$<BOOL:...>:...>): each counts as linked.
                string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" names "${entry}")
                foreach(link IN LISTS names)
                    if(TARGET ${link} AND NOT link IN_LIST seen)
                        list(APPEND seen ${link})
                        list(APPEND pending ${link})
                    endif()
                endforeach()
            endforeach()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(halvex_check_logic_libraries)
    foreach(library IN LISTS HALVEX_LOGIC_LIBRARIES)
        halvex_linked_targets(${library} linked)
        foreach(window IN LISTS HALVEX_WINDOW_LIBRARIES)
            if(window IN_LIST linked)
                message(FATAL_ERROR "${library} is a logic library but links ${window}")
            endif()
        endforeach()
    endforeach()

    if(NOT BUILD_TESTING)
        return()
    endif()
    set(window_header_dirs ${Qt5Widgets_INCLUDE_DIRS} ${Qt5Gui_INCLUDE_DIRS})
    list(FILTER window_header_dirs INCLUDE REGEX "/Qt(Widgets|Gui)/?$")
    list(REMOVE_DUPLICATES window_header_dirs)
    # Passed through a file: the lists are long and hold semicolons.
    set(arguments ${CMAKE_BINARY_DIR}/logic_includes_arguments.cmake)
    file(WRITE ${arguments}
        "set(SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")\n"
        "set(FOLDERS \"${HALVEX_LOGIC_FOLDERS}\")\n"
        "set(WINDOW_SIDE \"${HALVEX_SESSION_WINDOW_SOURCES}\")\n"
        "set(WINDOW_HEADER_DIRS \"${window_header_dirs}\")\n")
    add_test(NAME logic_libraries_include_no_window
        COMMAND ${CMAKE_COMMAND} -DARGUMENTS=${arguments} -P ${PROJECT_SOURCE_DIR}/cmake/check_logic_includes.cmake)
    set_tests_properties(logic_libraries_include_no_window PROPERTIES LABELS unit)
    # The scan itself, over small trees holding each way of naming a window header.
    add_test(NAME logic_include_check_cases
        COMMAND ${CMAKE_COMMAND} -DARGUMENTS=${arguments} -DWORK_DIR=${CMAKE_BINARY_DIR}/logic_include_check_cases
            -P ${PROJECT_SOURCE_DIR}/cmake/check_logic_includes_cases.cmake)
    set_tests_properties(logic_include_check_cases PROPERTIES LABELS unit)
endfunction()
