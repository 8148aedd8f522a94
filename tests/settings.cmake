zegarnik_add_test(tst_store_and_instance_real SOURCES integration/tst_store_and_instance_real.cpp
    LIBS zegarnik_platform)
zegarnik_add_test(tst_stored_settings SOURCES core/tst_stored_settings.cpp
    LIBS zegarnik_core zegarnik_settings_store zegarnik_fakes)
target_compile_definitions(tst_stored_settings PRIVATE
    ZEGARNIK_SETTINGS_CORPUS="${CMAKE_CURRENT_SOURCE_DIR}/data/settings")
