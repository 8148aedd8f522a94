# The built program natively on Wayland: sway's headless backend, whose seat takes virtual input
# (Debian: sway, run as nobody when the suite runs as root, setpriv from util-linux), keys through
# wtype, clicks through wlclick, a virtual pointer built here from the protocol's XML
# (libwayland-dev, wayland-scanner), windows and titles through swaymsg, the clipboard through
# wl-clipboard; the program's Wayland platform plugin comes from qt6-wayland.
enable_language(C)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
find_program(ZEGARNIK_WAYLAND_SCANNER wayland-scanner REQUIRED)
set(zegarnik_pointer_xml ${CMAKE_CURRENT_SOURCE_DIR}/wayland/wlr-virtual-pointer-unstable-v1.xml)
set(zegarnik_pointer_dir ${CMAKE_CURRENT_BINARY_DIR}/wayland)
set(zegarnik_pointer_header
    ${zegarnik_pointer_dir}/wlr-virtual-pointer-unstable-v1-client-protocol.h)
set(zegarnik_pointer_code ${zegarnik_pointer_dir}/wlr-virtual-pointer-unstable-v1-protocol.c)
add_custom_command(OUTPUT ${zegarnik_pointer_header} ${zegarnik_pointer_code}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zegarnik_pointer_dir}
    COMMAND ${ZEGARNIK_WAYLAND_SCANNER} client-header ${zegarnik_pointer_xml}
            ${zegarnik_pointer_header}
    COMMAND ${ZEGARNIK_WAYLAND_SCANNER} private-code ${zegarnik_pointer_xml}
            ${zegarnik_pointer_code}
    DEPENDS ${zegarnik_pointer_xml})
add_executable(wlclick wayland/wlclick.cpp ${zegarnik_pointer_header} ${zegarnik_pointer_code})
target_include_directories(wlclick PRIVATE ${zegarnik_pointer_dir})
target_link_libraries(wlclick PRIVATE PkgConfig::WAYLAND_CLIENT)

add_executable(tst_wayland_e2e
    wayland/tst_wayland_e2e.cpp wayland/swaydesktop.h wayland/swaydesktop.cpp
    wayland/swaydriver.h wayland/swaydriver.cpp)
target_link_libraries(tst_wayland_e2e PRIVATE Qt6::Test zegarnik_e2e_support)
target_compile_definitions(tst_wayland_e2e PRIVATE
    ZEGARNIK_PROGRAM="$<TARGET_FILE:zegarnik>"
    ZEGARNIK_WLCLICK="$<TARGET_FILE:wlclick>")
add_dependencies(tst_wayland_e2e zegarnik zegarnik_data wlclick)
# The ring is timed against the wall clock: alone among the tests that time their sound. The
# ring told by a notification is heard but not timed: no audio lock.
add_test(NAME tst_wayland_e2e COMMAND tst_wayland_e2e theClockTicksAndTheExitQuestionTakesKeys
    theCloseBoxKeepsTheWindowWithoutANotificationArea theEditorTakesEveryWayOfEditing
    theMinuteFieldsTakeClicksAndKeys aRingOutOfSightIsToldAndItsButtonSilences)
add_test(NAME tst_wayland_e2e_sound COMMAND tst_wayland_e2e aRingSoundsOnTimeAndEnterSilencesIt)
set_tests_properties(tst_wayland_e2e tst_wayland_e2e_sound PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600 LABELS e2e)
set_tests_properties(tst_wayland_e2e_sound PROPERTIES RESOURCE_LOCK audio)
# The longest test outside the audio lock: started first beside the lock's chain (a COST below
# the chain's own), so it does not run alone at the end.
set_tests_properties(tst_wayland_e2e PROPERTIES COST 200)
