# What linking cannot enforce: Qt6::Core hands every target Qt's whole include folder, so a layer
# that links Qt Core alone could still include a widget's header, and a "../" include reaches past
# the layer folders of layers.cmake. A build step scans the sources and fails on either.
#
# Included by the project, this file defines zegarnik_scan_includes(); run with `cmake -P`, it is
# that step.
cmake_policy(VERSION 3.25)

# The project's sources (.h, .cpp, .c) relative to root, skipping hidden folders and build
# folders: binary and any other that holds a CMakeCache.txt. moc's output includes "../" paths.
function(zegarnik_project_sources root binary out)
    file(GLOB entries LIST_DIRECTORIES true "${root}/*")
    set(patterns "")
    foreach(entry IN LISTS entries)
        get_filename_component(name "${entry}" NAME)
        string(FIND "${binary}/" "${entry}/" at)
        if(IS_DIRECTORY "${entry}" AND NOT name MATCHES "^\\." AND NOT at EQUAL 0
           AND NOT EXISTS "${entry}/CMakeCache.txt")
            list(APPEND patterns "${entry}/*.h" "${entry}/*.cpp" "${entry}/*.c")
        endif()
    endforeach()
    file(GLOB_RECURSE sources RELATIVE "${root}" ${ARGN} ${patterns})
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
    include_guard(GLOBAL)

    # zegarnik_scan_includes(FOLDERS <folder>... MODULES <Qt module>... TARGETS <target>...)
    # The FOLDERS (relative to the repository's root) may include no header of the Qt MODULES,
    # whether named <QtWidgets/QWidget>, <QWidget> or <qwidget.h>; no source of the project may
    # include a "../" path. The TARGETS are built only once the scan has passed.
    function(zegarnik_scan_includes)
        cmake_parse_arguments(ARG "" "" "FOLDERS;MODULES;TARGETS" ${ARGN})
        get_filename_component(root "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
        # Each module's header folder as the installed Qt gives it to its users; QtCore's last.
        set(module_dirs "")
        foreach(module IN LISTS ARG_MODULES ITEMS Core)
            get_target_property(dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
            list(FILTER dirs INCLUDE REGEX "/Qt${module}$")
            if(NOT dirs)
                message(FATAL_ERROR "no header folder of Qt6::${module}")
            endif()
            list(APPEND module_dirs ${dirs})
        endforeach()
        # Globbed again at each build, so a new source is scanned too.
        zegarnik_project_sources("${root}" "${CMAKE_BINARY_DIR}" sources CONFIGURE_DEPENDS)
        list(TRANSFORM sources PREPEND "${root}/")
        list(JOIN ARG_MODULES ", " modules)
        list(JOIN ARG_FOLDERS "/, " folders)
        set(stamp "${CMAKE_BINARY_DIR}/includescan.stamp")
        add_custom_command(OUTPUT "${stamp}"
            COMMAND "${CMAKE_COMMAND}" "-DROOT=${root}" "-DBINARY=${CMAKE_BINARY_DIR}"
                    "-DFOLDERS=${ARG_FOLDERS}" "-DMODULE_DIRS=${module_dirs}" "-DSTAMP=${stamp}"
                    -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
            DEPENDS ${sources} "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
            COMMENT "Scanning includes: no Qt ${modules} in ${folders}/; no ../ anywhere"
            VERBATIM)
        add_custom_target(zegarnik_include_scan ALL DEPENDS "${stamp}")
        foreach(target IN LISTS ARG_TARGETS)
            add_dependencies(${target} zegarnik_include_scan)
        endforeach()
    endfunction()
    return()
endif()

# The scan itself.
list(POP_BACK MODULE_DIRS core_dir)
file(GLOB core_headers LIST_DIRECTORIES false RELATIVE "${core_dir}" "${core_dir}/*")
set(forbidden "")
set(module_names "")
foreach(dir IN LISTS MODULE_DIRS)
    get_filename_component(module "${dir}" NAME)
    list(APPEND module_names "${module}")
    file(GLOB headers LIST_DIRECTORIES false RELATIVE "${dir}" "${dir}/*")
    # A name QtCore has too is QtCore's, as the include path finds it first.
    list(REMOVE_ITEM headers ${core_headers})
    list(APPEND forbidden ${headers})
endforeach()
list(JOIN module_names "|" module_alternatives)

set(include_line "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
set(problems "")

# Adds "file:line: what" for the first line of file that holds text.
function(report file text what)
    file(READ "${ROOT}/${file}" content)
    string(FIND "${content}" "${text}" at)
    string(SUBSTRING "${content}" 0 ${at} before)
    string(REGEX MATCHALL "\n" breaks "${before}")
    list(LENGTH breaks line)
    math(EXPR line "${line} + 1")
    set(problems "${problems}\n  ${file}:${line}: ${what}" PARENT_SCOPE)
endfunction()

zegarnik_project_sources("${ROOT}" "${BINARY}" sources)
foreach(source IN LISTS sources)
    string(REGEX REPLACE "/.*" "" folder "${source}")
    file(STRINGS "${ROOT}/${source}" lines REGEX "${include_line}" ENCODING UTF-8)
    foreach(text IN LISTS lines)
        string(REGEX MATCH "${include_line}" matched "${text}")
        set(header "${CMAKE_MATCH_1}")
        if(header MATCHES "(^|/)\\.\\./")
            report("${source}" "${text}" "\"${header}\" is relative: name it from the \
repository's root, as \"layer/file.h\"")
        elseif(folder IN_LIST FOLDERS)
            if(header MATCHES "^(${module_alternatives})/")
                string(REGEX REPLACE "/.*" "" module "${header}")
            elseif(header IN_LIST forbidden)
                foreach(dir IN LISTS MODULE_DIRS)
                    if(EXISTS "${dir}/${header}")
                        get_filename_component(module "${dir}" NAME)
                    endif()
                endforeach()
            else()
                continue()
            endif()
            report("${source}" "${text}" "<${header}> is ${module}: ${folder}/ uses Qt Core only")
        endif()
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "Includes that break the layers:${problems}")
endif()
file(TOUCH "${STAMP}")
