zegarnik_add_test(tst_schedule_rules SOURCES core/tst_schedule_rules.cpp LIBS zegarnik_core)
zegarnik_add_test(tst_keyfilter SOURCES core/tst_keyfilter.cpp LIBS zegarnik_core)
zegarnik_add_test(tst_alarm_rules SOURCES core/tst_alarm_rules.cpp LIBS zegarnik_core)
zegarnik_add_test(tst_tray_message SOURCES core/tst_tray_message.cpp LIBS zegarnik_core)
zegarnik_add_test(tst_wake_time_fields SOURCES core/tst_wake_time_fields.cpp LIBS zegarnik_core)
zegarnik_add_test(tst_version SOURCES core/tst_version.cpp LIBS zegarnik_core)
zegarnik_add_test(tst_weblinks_tables SOURCES core/tst_weblinks_tables.cpp LIBS zegarnik_core)

zegarnik_add_test(tst_stored_settings SOURCES core/tst_stored_settings.cpp
    LIBS zegarnik_core zegarnik_platform_settings zegarnik_fakes)
target_compile_definitions(tst_stored_settings PRIVATE
    ZEGARNIK_SETTINGS_CORPUS="${CMAKE_CURRENT_SOURCE_DIR}/data/settings")

# The settings store's worker thread on a disk the test holds shut or open.
zegarnik_add_test(tst_settings_worker SOURCES core/tst_settings_worker.cpp
    LIBS zegarnik_platform_settings)
