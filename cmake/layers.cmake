# Sources include each other as "layer/file.h" from the repository's root, but no target gets the
# root itself as an include path: a layer's headers are reached through a folder of the build
# tree that holds links to that layer alone. A target sees the layers it links and nothing more,
# so a window that includes a real service, or the core that includes a window, fails to compile.
include_guard(GLOBAL)

# zegarnik_layer_headers(<target> <PUBLIC|PRIVATE|INTERFACE> <folder> [FILES <header>...])
# Makes <folder> (relative to the repository's root) includable as "<folder>/x.h" by <target>
# and, unless PRIVATE, by what links it. FILES links only those headers of the folder, for a
# folder whose subfolders belong to other layers.
function(zegarnik_layer_headers target scope folder)
    cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
    # Found from this file, not a variable: the function is global, a variable is not.
    get_filename_component(source "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
    string(MAKE_C_IDENTIFIER "${folder}" root)
    if(ARG_FILES)
        string(APPEND root "_${target}")
    endif()
    set(root "${CMAKE_BINARY_DIR}/layers/${root}")
    if(ARG_FILES)
        # Made anew, so a header taken off the list is no longer reachable.
        file(REMOVE_RECURSE "${root}")
        file(MAKE_DIRECTORY "${root}/${folder}")
        foreach(header IN LISTS ARG_FILES)
            if(NOT EXISTS "${source}/${folder}/${header}")
                message(FATAL_ERROR "${target}: no ${folder}/${header}")
            endif()
            file(CREATE_LINK "${source}/${folder}/${header}"
                 "${root}/${folder}/${header}" SYMBOLIC)
        endforeach()
    else()
        get_filename_component(parent "${root}/${folder}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        file(CREATE_LINK "${source}/${folder}" "${root}/${folder}" SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} "${root}")
endfunction()
