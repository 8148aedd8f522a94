# Plays real files through its own PulseAudio daemon. Debian packages: pulseaudio,
# pulseaudio-utils, sox, libsox-fmt-mp3, ffmpeg.
# The cases that time what they hear (lengths, gaps, silence after a stop) never run beside
# another test that does: they hold the audio lock. The tests that hold it run one after
# another, the long ones first (COST), so the chain starts at once and the rest of the suite fills
# the other core. The cases of files that cannot play wait only for a report or a sound with
# seconds to spare: they run beside anything.
zegarnik_add_test(tst_mediaplayer_real
    SOURCES integration/tst_mediaplayer_real.cpp
    LIBS zegarnik_platform_sound zegarnik_test_support PkgConfig::PULSE
    FUNCTIONS playsWholeFileAtFullLevel replaysFromTheBeginning loopsWithoutAGapUntilStopped
        staysSilentAfterStop namesItsStreamForItsRole followsItsStreamAndTheServer
)
set_tests_properties(tst_mediaplayer_real PROPERTIES RESOURCE_LOCK audio COST 500)
zegarnik_add_test_entry(tst_mediaplayer_unplayable PROGRAM tst_mediaplayer_real
    FUNCTIONS reportsUnplayableFileOncePerStart callsWithoutPlayableFileStaySilent)
target_compile_definitions(tst_mediaplayer_real PRIVATE
    ZEGARNIK_ALARM_SOUND="${CMAKE_BINARY_DIR}/alarm/01.mp3")
# The built-in sound is copied beside the executables by zegarnik_data.
add_dependencies(tst_mediaplayer_real zegarnik_data)

zegarnik_add_test(tst_midi_rendering SOURCES integration/tst_midi_rendering.cpp
    LIBS zegarnik_platform_sound)
target_include_directories(tst_midi_rendering PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The alarm heard end to end: needs the audio fixture and the built-in sound beside the test.
zegarnik_add_test(tst_alarm_sound_real SOURCES integration/tst_alarm_sound_real.cpp
    LIBS zegarnik_platform_sound zegarnik_platform_system zegarnik_fake_services
        zegarnik_test_support)
target_include_directories(tst_alarm_sound_real PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
add_dependencies(tst_alarm_sound_real zegarnik_data)
# No audio lock: its clock is a fake one stepped by the test, and it asks what is heard, each
# wait with seconds to spare; nothing in it is timed closely enough to suffer beside a sound test.

# Every kind of file the file dialog offers, written by sox, ffmpeg and lame, decoded by the
# player's own reader and measured. No sound server, so no audio lock.
zegarnik_add_test(tst_sound_formats SOURCES integration/tst_sound_formats.cpp
    LIBS zegarnik_platform_sound zegarnik_test_support)
target_include_directories(tst_sound_formats PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The output device's floor while a ring sounds, on a private PulseAudio and on a private PipeWire
# with WirePlumber and pipewire-pulse: a muted device and one at 5 % raised and heard, put back
# after "UCISZ", "Ucisz po", each play of "Powtórz po" and a kill followed by a new start. It
# measures levels, not time, yet plays real sound: it holds the audio lock, about 9 s a server.
zegarnik_add_test(tst_output_floor_real SOURCES integration/tst_output_floor_real.cpp
    LIBS zegarnik_platform_sound zegarnik_platform_system zegarnik_fakes zegarnik_ui
        zegarnik_test_support)
target_include_directories(tst_output_floor_real PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(tst_output_floor_real PROPERTIES RESOURCE_LOCK audio COST 100)
add_test(NAME tst_output_floor_real_pipewire COMMAND tst_output_floor_real)
set_tests_properties(tst_output_floor_real_pipewire PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZEGARNIK_FLOOR_SERVER=pipewire"
    TIMEOUT 300 LABELS integration RESOURCE_LOCK audio COST 100)

# The note of the devices a ring raised, on the file system only: hostile paths, forged notes,
# folders of others. No sound server.
zegarnik_add_test(tst_raise_note SOURCES integration/tst_raise_note.cpp
    LIBS zegarnik_platform_sound)

# The real notification-area icon on a private Xvfb display with trayer as the notification area,
# clicked through xdotool (Debian: xvfb, trayer, xdotool, x11-utils).
zegarnik_add_test(tst_tray_real SOURCES integration/tst_tray_real.cpp
    LIBS zegarnik_platform_widgets zegarnik_platform_x11 zegarnik_fake_services
        zegarnik_test_support)

# The program's question whether a D-Bus panel is there, against a watcher of the test's own on a
# private session bus (Debian: dbus-daemon).
zegarnik_add_test(tst_status_notifier_watch SOURCES integration/tst_status_notifier_watch.cpp
    LIBS zegarnik_platform_desktop zegarnik_test_support)

# The clock's title written on a private Xvfb display without its echo (Debian: xvfb, x11-utils).
if(TARGET zegarnik_platform_x11)
    zegarnik_add_test(tst_window_title_real SOURCES integration/tst_window_title_real.cpp
        LIBS zegarnik_platform_x11 zegarnik_test_support PkgConfig::XCB)
endif()

# The digits-only filter under every key of a real X keyboard, pressed through XTEST on a
# private Xvfb (Debian: xvfb, xdotool, libx11-dev).
find_package(X11 REQUIRED)
zegarnik_add_test(tst_key_filter_x11 SOURCES integration/tst_key_filter_x11.cpp
    LIBS zegarnik_ui zegarnik_test_support X11::X11)

# Desktop notifications over a private session bus with a notification server of the test's own
# (Debian: dbus-daemon).
zegarnik_add_test(tst_notifier_dbus SOURCES integration/tst_notifier_dbus.cpp
    LIBS zegarnik_platform_desktop zegarnik_test_support)

# Sleep held off while the alarm rings, through a logind of the test's own on a private bus that
# plays the system bus (Debian: dbus-daemon).
zegarnik_add_test(tst_sleep_inhibitor SOURCES integration/tst_sleep_inhibitor.cpp
    LIBS zegarnik_platform_desktop zegarnik_test_support)

# A ring's sleep lock end to end on the bus: taken at the ring, given back at "UCISZ", at "Ucisz
# po" and half an hour after the wake time (the alarm on a fake clock, the real inhibitor).
zegarnik_add_test(tst_ring_sleep_lock SOURCES integration/tst_ring_sleep_lock.cpp
    LIBS zegarnik_platform_desktop zegarnik_test_support zegarnik_fakes zegarnik_ui)

# The wake helper as the program runs it: a child talking over pipes, watched through /proc.
# Arming a CLOCK_REALTIME_ALARM timer needs root or CAP_WAKE_ALARM; without either, those cases
# are skipped.
zegarnik_add_test(tst_wake_helper SOURCES integration/tst_wake_helper.cpp
    LIBS zegarnik_wake_rule)
target_compile_definitions(tst_wake_helper PRIVATE
    ZEGARNIK_WAKE_HELPER="$<TARGET_FILE:zegarnik-wake>")
add_dependencies(tst_wake_helper zegarnik-wake)

# The program's side of zegarnik-wake: the moments it hands over, a helper started again after it
# was killed, waking turned off once when it cannot work. A stand-in of the test's own records
# what it is handed, on a fake clock.
zegarnik_add_test(tst_helper_wake_alarm SOURCES integration/tst_helper_wake_alarm.cpp
    LIBS zegarnik_platform_system zegarnik_fakes zegarnik_ui ENVIRONMENT TZ=Europe/Warsaw)
target_compile_definitions(tst_helper_wake_alarm PRIVATE
    ZEGARNIK_WAKE_STANDIN="$<TARGET_FILE:zegarnik_wake_standin>")
add_dependencies(tst_helper_wake_alarm zegarnik_wake_standin)

# The real settings store and one-copy lock.
zegarnik_add_test(tst_store_and_instance_real SOURCES integration/tst_store_and_instance_real.cpp
    LIBS zegarnik_platform_settings zegarnik_platform_system)

# Hostile conditions: damaged settings, killed saves, racing copies.
zegarnik_add_test(tst_hostile_settings SOURCES integration/tst_hostile_settings.cpp
    LIBS zegarnik_core)
target_compile_definitions(tst_hostile_settings PRIVATE
    ZEGARNIK_SETTINGS_CORPUS="${CMAKE_CURRENT_SOURCE_DIR}/data/settings")
add_dependencies(tst_hostile_settings zegarnik_settings_probe)

zegarnik_add_test(tst_killed_writes SOURCES integration/tst_killed_writes.cpp
    LIBS zegarnik_core zegarnik_test_support)
add_dependencies(tst_killed_writes zegarnik_settings_writer)

# The real program, two copies at a time.
zegarnik_add_test(tst_single_instance_race SOURCES integration/tst_single_instance_race.cpp)
target_compile_definitions(tst_single_instance_race PRIVATE
    ZEGARNIK_PROGRAM="$<TARGET_FILE:zegarnik>")
add_dependencies(tst_single_instance_race zegarnik)

# The update check against a server of the test's own, and against a NetworkManager that never
# answers on a private system bus (Debian: dbus-daemon).
zegarnik_add_test(tst_update_check_real SOURCES integration/tst_update_check_real.cpp
    LIBS zegarnik_platform_net zegarnik_fake_services zegarnik_http_responder
        zegarnik_test_support)
target_compile_definitions(tst_update_check_real PRIVATE
    ZEGARNIK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
