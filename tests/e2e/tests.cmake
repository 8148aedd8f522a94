# The built program driven from outside on private displays and servers (zegarnik_e2e_support).

# The cases that time a ring against the wall clock hold the audio lock, like every such test;
# the rest (the first start and the window, the exit, the exit with the settings file's lock held
# by another process, the file dialog's preview, the preview of a file that cannot play, a wake
# time without a kind, a kind picked during a ring, the restored week, an update check whose name
# server keeps silent: about 25 s, as root in a mount namespace of its own) run beside any other
# test.
zegarnik_add_test(tst_program_e2e SOURCES e2e/tst_program_e2e.cpp LIBS zegarnik_e2e_support
    FUNCTIONS firstStartOnAnEmptyStore firstStartShowsSevenPlaceholders aSecondCopyEndsAtOnce
    theTitleShowsTheClockAlsoWhileHidden theTrayIconShowsTheWindowAndOpensTheMenu
    aStaleLockDoesNotBlockTheNextStart exitAnsweredNoSavesAndYesEnds
    aSettingsLockHeldElsewhereStopsNeitherTheClockNorTheEnd
    aFileChosenInTheDialogPlaysAsPreview aPreviewThatCannotPlayItsFileSaysSo
    withoutAKindNothingRings aKindPickedDuringARingSilencesItFirst theRestoredWeekAsShown
    anUpdateCheckWithASilentNameServerKeepsTheClock)
target_compile_definitions(tst_program_e2e PRIVATE ZEGARNIK_PROGRAM="$<TARGET_FILE:zegarnik>"
    ZEGARNIK_LOCK_HOLDER="$<TARGET_FILE:zegarnik_lock_holder>")
add_dependencies(tst_program_e2e zegarnik zegarnik_data zegarnik_lock_holder)
zegarnik_add_test_entry(tst_program_e2e_sound PROGRAM tst_program_e2e
    FUNCTIONS aDaySetInTheEditorRings theAlarmRingsWhileHidden theTrayMenuSnoozesARing)
set_tests_properties(tst_program_e2e_sound PROPERTIES RESOURCE_LOCK audio COST 300)
# A file chosen in the dialog and previewed, then stopped by "UCISZ", on PipeWire (see
# tst_editing_e2e_pipewire).
zegarnik_add_test_entry(tst_program_e2e_pipewire PROGRAM tst_program_e2e
    FUNCTIONS aFileChosenInTheDialogPlaysAsPreview)
set_property(TEST tst_program_e2e_pipewire APPEND PROPERTY
    ENVIRONMENT ZEGARNIK_E2E_SOUND_SERVER=pipewire)
# The README's picture of the main window, taken anew by every run.
target_compile_definitions(tst_program_e2e PRIVATE
    ZEGARNIK_SCREENSHOT="${CMAKE_BINARY_DIR}/e2e/screenshot.png")

# Every way of editing the wake times and the minute fields, the kind list and the silencing of a
# ring, by real input. The sound cases time the ring against the wall clock (the long waits on a
# fake clock running three times as fast, through libfaketime, Debian package faketime): they run
# alone; the editing cases run beside the others.
find_library(ZEGARNIK_FAKETIME_LIBRARY NAMES libfaketimeMT.so.1
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/faketime /usr/lib/faketime NO_DEFAULT_PATH)
set(zegarnik_faketime "")
if(ZEGARNIK_FAKETIME_LIBRARY)
    set(zegarnik_faketime "${ZEGARNIK_FAKETIME_LIBRARY}")
endif()
# One program, two entries: the editing cases, then the sound cases alone.
add_executable(tst_editing_e2e e2e/tst_editing_e2e.cpp)
target_link_libraries(tst_editing_e2e PRIVATE Qt6::Test zegarnik_e2e_support)
target_compile_definitions(tst_editing_e2e PRIVATE
    ZEGARNIK_PROGRAM="$<TARGET_FILE:zegarnik>"
    ZEGARNIK_FAKETIME_LIBRARY="${zegarnik_faketime}")
add_dependencies(tst_editing_e2e zegarnik zegarnik_data)
add_test(NAME tst_editing_e2e
    COMMAND tst_editing_e2e theEditorTakesEveryWayOfEditing theMinuteFieldsTakeClicksAndKeys)
add_test(NAME tst_editing_e2e_sound
    COMMAND tst_editing_e2e aRingSoundsUntilSilenced ringsGoOnUnderTheMissingFileMessage)
set_tests_properties(tst_editing_e2e tst_editing_e2e_sound PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600 LABELS e2e)
# Mostly waiting for wake times, with margins of a second or more: beside the light tests, but
# never beside the other ring test that times its sound, and first, as the longest.
set_tests_properties(tst_editing_e2e_sound PROPERTIES
    RESOURCE_LOCK audio COST 1000)
# The desktops of today play through PipeWire with WirePlumber and pipewire-pulse (Debian:
# pipewire, pipewire-bin, pipewire-pulse, wireplumber), not the PulseAudio daemon: one ring on a
# private one, heard at its wake time, clicked silent by "UCISZ", then ">" heard.
add_test(NAME tst_editing_e2e_pipewire COMMAND tst_editing_e2e
    "aRingSoundsUntilSilenced:kind by mouse, UCISZ clicked, then a preview")
set_tests_properties(tst_editing_e2e_pipewire PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZEGARNIK_E2E_SOUND_SERVER=pipewire"
    TIMEOUT 300 LABELS e2e RESOURCE_LOCK audio COST 200)

# The Debian packages, the program's and the wake helper's, made as `make package` makes them
# (Debian: dpkg-dev, file), then unpacked into a scratch root and run from there
# (desktop-file-utils checks the desktop entries, lintian the packages, appstream the AppStream
# file, man-db's lexgrog the manual pages). Run as root, it also installs both into this machine's
# root and reads the helper's privilege with getcap (libcap2-bin), then purges them.
set(zegarnik_package_dir ${CMAKE_BINARY_DIR}/e2e/package)
add_test(NAME package_deb
    COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
            -B ${zegarnik_package_dir})
set_tests_properties(package_deb PROPERTIES
    FIXTURES_SETUP zegarnik_deb TIMEOUT 300 LABELS e2e)
zegarnik_add_test(tst_package_e2e SOURCES e2e/tst_package_e2e.cpp
    LIBS zegarnik_e2e_support zegarnik_core)
target_compile_definitions(tst_package_e2e PRIVATE
    ZEGARNIK_PROGRAM="$<TARGET_FILE:zegarnik>"
    ZEGARNIK_WAKE_HELPER="$<TARGET_FILE:zegarnik-wake>"
    ZEGARNIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZEGARNIK_PACKAGE_DIR="${zegarnik_package_dir}"
    ZEGARNIK_SERVER_URL="${ZEGARNIK_SERVER_URL}"
    ZEGARNIK_HOME_URL="${ZEGARNIK_HOME_URL}")
set_tests_properties(tst_package_e2e PROPERTIES FIXTURES_REQUIRED zegarnik_deb)

# The program in a D-Bus panel (StatusNotifierItem): a watcher and a host of the test's own on a
# private session bus (Debian: dbus-daemon), the window watched on Xvfb. The ring cases time
# their sound: they run alone, beside no other ring. The snooze and skip cases run a copy of the
# program beside the stand-in for zegarnik-wake, which writes down the moments it is handed.
add_executable(tst_dbus_tray_e2e e2e/tst_dbus_tray_e2e.cpp)
target_link_libraries(tst_dbus_tray_e2e PRIVATE Qt6::Test zegarnik_e2e_support)
target_compile_definitions(tst_dbus_tray_e2e PRIVATE
    ZEGARNIK_PROGRAM="$<TARGET_FILE:zegarnik>"
    ZEGARNIK_WAKE_STANDIN="$<TARGET_FILE:zegarnik_wake_standin>"
    ZEGARNIK_SERVER_URL="${ZEGARNIK_SERVER_URL}"
    ZEGARNIK_HOME_URL="${ZEGARNIK_HOME_URL}")
add_dependencies(tst_dbus_tray_e2e zegarnik zegarnik_data zegarnik_wake_standin)
add_test(NAME tst_dbus_tray_e2e COMMAND tst_dbus_tray_e2e
    theIconComesWithAPanelStartedLater theIconRegistersOnceWithAPanelAlreadyThere
    thePanelReadsTheMenu aRightClickOpensNoMenuOfTheProgram showHideItemToggles
    dayItemOpensTheEditor pageItemsOpenTheirPages aboutItemAsksAndOpensTheHomePage
    updateItemChecks exitItemEndsAndTakesTheIcon skipItemSkipsTheNextWakeTimeOnce
    nothingToSkipWithoutARing theIconComesWithAClassicAreaStartedLater)
add_test(NAME tst_dbus_tray_e2e_sound COMMAND tst_dbus_tray_e2e
    silenceItemSilencesARing snoozeItemSnoozesARing)
set_tests_properties(tst_dbus_tray_e2e tst_dbus_tray_e2e_sound PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 LABELS e2e)
set_tests_properties(tst_dbus_tray_e2e_sound PROPERTIES RESOURCE_LOCK audio)
# Desktop notifications of the built program: a private session bus (Debian: dbus-daemon) where
# the test plays the notification server, and a wall clock moved under the running program
# through libfaketime. The cases whose rings are timed hold the audio lock; those where nothing
# may sound, or nothing can, run beside any other test. A new case (or row) joins one of the two.
zegarnik_add_test(tst_notify_e2e SOURCES e2e/tst_notify_e2e.cpp LIBS zegarnik_e2e_support
    FUNCTIONS aRingWithoutSoundIsTold "aWakeTimePassedIsTold:clock stepped two hours over it"
        "aWakeTimePassedIsTold:no kind of sound chosen")
target_compile_definitions(tst_notify_e2e PRIVATE
    ZEGARNIK_PROGRAM="$<TARGET_FILE:zegarnik>"
    ZEGARNIK_FAKETIME_LIBRARY="${zegarnik_faketime}"
    ZEGARNIK_WAKE_STANDIN="$<TARGET_FILE:zegarnik_wake_standin>")
add_dependencies(tst_notify_e2e zegarnik zegarnik_data zegarnik_wake_standin)
set_tests_properties(tst_notify_e2e PROPERTIES TIMEOUT 600)
zegarnik_add_test_entry(tst_notify_e2e_sound PROGRAM tst_notify_e2e
    FUNCTIONS aRingWhileHidden
        "aWakeTimePassedIsTold:clock stepped minutes, landing 5 s after it" aSnoozedRing)
set_tests_properties(tst_notify_e2e_sound PROPERTIES RESOURCE_LOCK audio COST 400)

# The main window by keyboard alone: Tab round its controls, a day's editor opened by Space and
# Enter, Enter after a ring pressing "UCISZ". Its ring is heard but not timed: no audio lock.
zegarnik_add_test(tst_keyboard_e2e SOURCES e2e/tst_keyboard_e2e.cpp LIBS zegarnik_e2e_support)
target_compile_definitions(tst_keyboard_e2e PRIVATE ZEGARNIK_PROGRAM="$<TARGET_FILE:zegarnik>")
add_dependencies(tst_keyboard_e2e zegarnik zegarnik_data)
set_tests_properties(tst_keyboard_e2e PROPERTIES TIMEOUT 600)

# The program on a display without any notification area: the form's own menu, opened by a right
# click. The ring case times its sound and holds the audio lock; the skip case runs beside any.
zegarnik_add_test(tst_form_menu_e2e SOURCES e2e/tst_form_menu_e2e.cpp LIBS zegarnik_e2e_support
    FUNCTIONS theNextWakeTimeSkippedFromTheFormsMenu)
target_compile_definitions(tst_form_menu_e2e PRIVATE ZEGARNIK_PROGRAM="$<TARGET_FILE:zegarnik>")
add_dependencies(tst_form_menu_e2e zegarnik zegarnik_data)
zegarnik_add_test_entry(tst_form_menu_e2e_sound PROGRAM tst_form_menu_e2e
    FUNCTIONS aRingSnoozedFromTheFormsMenu)
set_tests_properties(tst_form_menu_e2e_sound PROPERTIES RESOURCE_LOCK audio)

# The program with the real zegarnik-wake: a wake alarm armed in the kernel (as root here), a
# killed helper started again, and a system without the right, where it still rings. Its ring is
# heard but not timed: no audio lock.
zegarnik_add_test(tst_wake_e2e SOURCES e2e/tst_wake_e2e.cpp LIBS zegarnik_e2e_support)
target_compile_definitions(tst_wake_e2e PRIVATE ZEGARNIK_PROGRAM="$<TARGET_FILE:zegarnik>")
add_dependencies(tst_wake_e2e zegarnik zegarnik_data zegarnik-wake)
set_tests_properties(tst_wake_e2e PROPERTIES TIMEOUT 600)

# The ring kept sounding: a chosen file whose open never returns (a FIFO, and a FUSE mount that
# never answers, served by tests/support/silentfs.py through Debian's python3-fuse; skipped where
# /dev/fuse cannot mount), the sound server killed and started again before, during and at the
# ring (PulseAudio with module-device-restore, which brings the sink back as the ring left it),
# the ring's stream killed by the server, and SIGTERM during a ring. The ring cases share one
# program run, moved from one morning's wake time to the next on a fake clock. All of them time
# their sound.
zegarnik_add_test(tst_ring_e2e SOURCES e2e/tst_ring_e2e.cpp LIBS zegarnik_e2e_support)
target_compile_definitions(tst_ring_e2e PRIVATE
    ZEGARNIK_PROGRAM="$<TARGET_FILE:zegarnik>"
    ZEGARNIK_FAKETIME_LIBRARY="${zegarnik_faketime}"
    ZEGARNIK_WAKE_STANDIN="$<TARGET_FILE:zegarnik_wake_standin>"
    ZEGARNIK_SILENT_FS="${CMAKE_CURRENT_SOURCE_DIR}/support/silentfs.py")
add_dependencies(tst_ring_e2e zegarnik zegarnik_data zegarnik_wake_standin)
set_tests_properties(tst_ring_e2e PROPERTIES RESOURCE_LOCK audio COST 300)
# The server's cases again on PipeWire: pipewire-pulse killed and started again, with the test
# sink it holds. The stream killed on its own runs on PulseAudio only: on PipeWire it now and then
# stayed silent in a run of the whole program (not yet understood), while alone it passes.
zegarnik_add_test_entry(tst_ring_e2e_pipewire PROGRAM tst_ring_e2e
    FUNCTIONS "theRingIsKeptSounding:the server killed and restarted during the ring"
        "theRingIsKeptSounding:the server restarted just before the wake time"
        "theRingIsKeptSounding:no server at the wake second, then one started"
        aSigtermDuringARingPutsTheDeviceBack)
set_property(TEST tst_ring_e2e_pipewire APPEND PROPERTY
    ENVIRONMENT ZEGARNIK_E2E_SOUND_SERVER=pipewire)
set_tests_properties(tst_ring_e2e_pipewire PROPERTIES RESOURCE_LOCK audio COST 200)
