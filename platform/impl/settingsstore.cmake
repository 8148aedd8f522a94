# The settings store, compiled once for the program, the tests that kill and damage its saves and
# the fuzz build (fuzz/ includes this file too).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layers.cmake)
if(NOT TARGET zegarnik_settings_store)
    add_library(zegarnik_settings_store STATIC
        ${CMAKE_CURRENT_LIST_DIR}/qtsettingsstore.h ${CMAKE_CURRENT_LIST_DIR}/qtsettingsstore.cpp)
    # Texts the user reads are never built from untyped byte strings.
    target_compile_definitions(zegarnik_settings_store PRIVATE QT_NO_CAST_FROM_ASCII)
    zegarnik_layer_headers(zegarnik_settings_store PUBLIC platform/impl FILES qtsettingsstore.h)
    target_link_libraries(zegarnik_settings_store PUBLIC zegarnik_core Qt6::Core)
endif()
