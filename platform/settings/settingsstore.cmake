# The settings store, compiled once for the program, the tests that kill and damage its saves and
# the fuzz build (fuzz/ includes this file too).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layers.cmake)
if(NOT TARGET zegarnik_platform_settings)
    add_library(zegarnik_platform_settings STATIC
        ${CMAKE_CURRENT_LIST_DIR}/qtsettingsstore.h ${CMAKE_CURRENT_LIST_DIR}/qtsettingsstore.cpp)
    # Texts the user reads are never built from untyped byte strings.
    target_compile_definitions(zegarnik_platform_settings PRIVATE QT_NO_CAST_FROM_ASCII)
    zegarnik_layer_headers(zegarnik_platform_settings PUBLIC platform/settings)
    target_link_libraries(zegarnik_platform_settings PUBLIC zegarnik_core Qt6::Core)
endif()
