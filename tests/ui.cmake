zegarnik_add_test(tst_form1_startup SOURCES ui/tst_form1_startup.cpp)
zegarnik_add_test(tst_form1_schedule SOURCES ui/tst_form1_schedule.cpp)
zegarnik_add_test(tst_form1_alarm SOURCES ui/tst_form1_alarm.cpp)
zegarnik_add_test(tst_form1_sound_choice SOURCES ui/tst_form1_sound_choice.cpp)
zegarnik_add_test(tst_form3_editor SOURCES ui/tst_form3_editor.cpp)
zegarnik_add_test(tst_form1_tray SOURCES ui/tst_form1_tray.cpp)
zegarnik_add_test(tst_accessible_names SOURCES ui/tst_accessible_names.cpp)

# The digits-only filter under every key of a real X keyboard, pressed through XTEST on a
# private Xvfb (Debian: xvfb, xdotool, libx11-dev).
find_package(X11 REQUIRED)
zegarnik_add_test(tst_key_filter_x11 SOURCES integration/tst_key_filter_x11.cpp
    LIBS zegarnik_ui zegarnik_test_support X11::X11)
