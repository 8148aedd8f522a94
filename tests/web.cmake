zegarnik_add_test(tst_version SOURCES core/tst_version.cpp LIBS zegarnik_core)
zegarnik_add_test(tst_weblinks_tables SOURCES core/tst_weblinks_tables.cpp LIBS zegarnik_core)

# A small HTTP(S) server on 127.0.0.1 that the web tests start themselves.
add_library(zegarnik_http_responder STATIC support/httpresponder.h support/httpresponder.cpp)
target_include_directories(zegarnik_http_responder PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zegarnik_http_responder PUBLIC Qt6::Network)

zegarnik_add_test(tst_update_check_real SOURCES integration/tst_update_check_real.cpp
    LIBS zegarnik_platform zegarnik_fake_services zegarnik_http_responder)
target_compile_definitions(tst_update_check_real PRIVATE
    ZEGARNIK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
zegarnik_add_test(tst_web_pages SOURCES ui/tst_web_pages.cpp)
