# Helpers for tests that drive the real platform services.
find_package(Threads REQUIRED)
add_library(zegarnik_test_support STATIC
    support/pulsefixture.h support/pulsefixture.cpp
    support/traydisplay.h support/traydisplay.cpp
    support/sessionbus.h support/sessionbus.cpp
    support/statusnotifierpanel.h support/statusnotifierpanel.cpp
    support/notificationserver.h support/notificationserver.cpp
    support/fakelogind.h support/fakelogind.cpp
)
target_include_directories(zegarnik_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zegarnik_test_support PUBLIC Qt6::Core Qt6::DBus Qt6::Test Threads::Threads)

# Plays real files through its own PulseAudio daemon. Debian packages: pulseaudio,
# pulseaudio-utils, sox, libsox-fmt-mp3, ffmpeg.
# The cases that time what they hear (lengths, gaps, silence after a stop) never run beside
# another test that does: they hold the audio lock. The tests that hold it run one after
# another, the long ones first (COST), so the chain starts at once and the rest of the suite fills
# the other core. The cases of files that cannot play wait only for a report or a sound with
# seconds to spare: they run beside anything.
zegarnik_add_test(tst_mediaplayer_real
    SOURCES integration/tst_mediaplayer_real.cpp
    LIBS zegarnik_platform zegarnik_test_support
    FUNCTIONS playsWholeFileAtFullLevel replaysFromTheBeginning loopsWithoutAGapUntilStopped
        staysSilentAfterStop
)
set_tests_properties(tst_mediaplayer_real PROPERTIES RESOURCE_LOCK audio COST 500)
zegarnik_add_test_entry(tst_mediaplayer_unplayable PROGRAM tst_mediaplayer_real
    FUNCTIONS reportsUnplayableFileOncePerStart callsWithoutPlayableFileStaySilent)
target_compile_definitions(tst_mediaplayer_real PRIVATE
    ZEGARNIK_ALARM_SOUND="${CMAKE_BINARY_DIR}/alarm/01.mp3")
# The built-in sound is copied beside the executables by zegarnik_data.
add_dependencies(tst_mediaplayer_real zegarnik_data)

# The real notification-area icon on a private Xvfb display with trayer as the notification area,
# clicked through xdotool (Debian: xvfb, trayer, xdotool, x11-utils).
zegarnik_add_test(tst_tray_real SOURCES integration/tst_tray_real.cpp
    LIBS zegarnik_platform zegarnik_platform_x11 zegarnik_fake_services zegarnik_test_support)

# The program's question whether a D-Bus panel is there, against a watcher of the test's own on a
# private session bus (Debian: dbus-daemon).
zegarnik_add_test(tst_status_notifier_watch SOURCES integration/tst_status_notifier_watch.cpp
    LIBS zegarnik_platform zegarnik_test_support)

# The clock's title written on a private Xvfb display without its echo (Debian: xvfb, x11-utils).
if(TARGET zegarnik_platform_x11)
    zegarnik_add_test(tst_window_title_real SOURCES integration/tst_window_title_real.cpp
        LIBS zegarnik_platform_x11 zegarnik_test_support PkgConfig::XCB)
endif()

# Desktop notifications over a private session bus with a notification server of the test's own
# (Debian: dbus-daemon).
zegarnik_add_test(tst_notifier_dbus SOURCES integration/tst_notifier_dbus.cpp
    LIBS zegarnik_platform zegarnik_test_support)

# The program's side of zegarnik-wake: the moments it hands over, a helper started again after it
# was killed, waking turned off once when it cannot work. A stand-in of the test's own records
# what it is handed, on a fake clock.
add_executable(zegarnik_wake_standin support/wakestandin.cpp)
zegarnik_add_test(tst_helper_wake_alarm SOURCES integration/tst_helper_wake_alarm.cpp
    LIBS zegarnik_platform zegarnik_fakes zegarnik_ui ENVIRONMENT TZ=Europe/Warsaw)
target_compile_definitions(tst_helper_wake_alarm PRIVATE
    ZEGARNIK_WAKE_STANDIN="$<TARGET_FILE:zegarnik_wake_standin>")
add_dependencies(tst_helper_wake_alarm zegarnik_wake_standin)

# Sleep held off while the alarm rings, through a logind of the test's own on a private bus that
# plays the system bus (Debian: dbus-daemon).
zegarnik_add_test(tst_sleep_inhibitor SOURCES integration/tst_sleep_inhibitor.cpp
    LIBS zegarnik_platform zegarnik_test_support)

# A ring's sleep lock end to end on the bus: taken at the ring, given back at "UCISZ", at "Ucisz
# po" and half an hour after the wake time (the alarm on a fake clock, the real inhibitor).
zegarnik_add_test(tst_ring_sleep_lock SOURCES integration/tst_ring_sleep_lock.cpp
    LIBS zegarnik_platform zegarnik_test_support zegarnik_fakes zegarnik_ui)
