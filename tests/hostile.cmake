# Hostile conditions: damaged settings, killed saves, racing copies, weeks of clock.

# The main window on the real settings file, every other service faked; prints what it shows.
add_executable(zegarnik_settings_probe support/settingsprobe.cpp)
target_link_libraries(zegarnik_settings_probe PRIVATE
    zegarnik_fake_services zegarnik_settings_store)

zegarnik_add_test(tst_hostile_settings SOURCES integration/tst_hostile_settings.cpp
    LIBS zegarnik_core)
target_compile_definitions(tst_hostile_settings PRIVATE
    ZEGARNIK_SETTINGS_CORPUS="${CMAKE_CURRENT_SOURCE_DIR}/data/settings")
add_dependencies(tst_hostile_settings zegarnik_settings_probe)

# Saves through the real store in a loop until it is killed.
add_executable(zegarnik_settings_writer support/settingswriter.cpp)
target_link_libraries(zegarnik_settings_writer PRIVATE zegarnik_core zegarnik_settings_store)
zegarnik_add_test(tst_killed_writes SOURCES integration/tst_killed_writes.cpp
    LIBS zegarnik_core zegarnik_test_support)
add_dependencies(tst_killed_writes zegarnik_settings_writer)

# The real program, two copies at a time.
zegarnik_add_test(tst_single_instance_race SOURCES integration/tst_single_instance_race.cpp)
target_compile_definitions(tst_single_instance_race PRIVATE
    ZEGARNIK_PROGRAM="$<TARGET_FILE:zegarnik>")
add_dependencies(tst_single_instance_race zegarnik)

# Weeks of the main window on a fake clock in Europe/Warsaw (the test sets TZ itself).
zegarnik_add_test(tst_long_run SOURCES ui/tst_long_run.cpp)
