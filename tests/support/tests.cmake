# What the tests share, and the small programs they start.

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
# The sound fixture asks the server itself what pactl cannot (Debian: libpulse-dev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZEGARNIK_TEST_PULSE REQUIRED IMPORTED_TARGET libpulse)
target_link_libraries(zegarnik_test_support PRIVATE PkgConfig::ZEGARNIK_TEST_PULSE)

# The built program itself on a private desktop: Xvfb with trayer, a private PulseAudio, the
# windows read and driven from outside (Debian: xvfb, trayer, xdotool, libx11-dev, pulseaudio).
find_package(X11 REQUIRED)
add_library(zegarnik_e2e_support STATIC
    support/xdesktop.h support/xdesktop.cpp
    support/programrun.h support/programrun.cpp
    e2e/e2e.h e2e/e2e.cpp
    e2e/desktopdriver.h e2e/editingrunner.h e2e/editingrunner.cpp
    e2e/x11driver.h e2e/x11driver.cpp
)
target_include_directories(zegarnik_e2e_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zegarnik_e2e_support PUBLIC zegarnik_test_support Qt6::Gui Qt6::Test X11::X11)

# A small HTTP(S) server on 127.0.0.1 that the web tests start themselves.
add_library(zegarnik_http_responder STATIC support/httpresponder.h support/httpresponder.cpp)
target_include_directories(zegarnik_http_responder PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zegarnik_http_responder PUBLIC Qt6::Network)

# The main window on the real settings file, every other service faked; prints what it shows.
add_executable(zegarnik_settings_probe support/settingsprobe.cpp)
target_link_libraries(zegarnik_settings_probe PRIVATE
    zegarnik_fake_services zegarnik_platform_settings)

# Saves through the real store in a loop until it is killed.
add_executable(zegarnik_settings_writer support/settingswriter.cpp)
target_link_libraries(zegarnik_settings_writer PRIVATE zegarnik_core zegarnik_platform_settings)

# Holds a lock file through QLockFile, as another live program would, until its input closes.
add_executable(zegarnik_lock_holder support/lockholder.cpp)
target_link_libraries(zegarnik_lock_holder PRIVATE Qt6::Core)

# Stands in for zegarnik-wake: records what the program's side of it hands over.
add_executable(zegarnik_wake_standin support/wakestandin.cpp)
