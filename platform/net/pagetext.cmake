# The text of a downloaded page, compiled once for the program and the fuzz build (fuzz/ includes
# this file too).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layers.cmake)
if(NOT TARGET zegarnik_page_text)
    add_library(zegarnik_page_text STATIC
        ${CMAKE_CURRENT_LIST_DIR}/pagetext.h ${CMAKE_CURRENT_LIST_DIR}/pagetext.cpp)
    # Texts the user reads are never built from untyped byte strings.
    target_compile_definitions(zegarnik_page_text PRIVATE QT_NO_CAST_FROM_ASCII)
    zegarnik_layer_headers(zegarnik_page_text PUBLIC platform/net FILES pagetext.h)
    target_link_libraries(zegarnik_page_text PUBLIC Qt6::Gui)
endif()
