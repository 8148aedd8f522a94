zegarnik_add_test(tst_form1_startup SOURCES ui/tst_form1_startup.cpp)
zegarnik_add_test(tst_form1_schedule SOURCES ui/tst_form1_schedule.cpp)
zegarnik_add_test(tst_form1_alarm SOURCES ui/tst_form1_alarm.cpp)
zegarnik_add_test(tst_form1_sound_choice SOURCES ui/tst_form1_sound_choice.cpp)
zegarnik_add_test(tst_form3_editor SOURCES ui/tst_form3_editor.cpp)
zegarnik_add_test(tst_form1_tray SOURCES ui/tst_form1_tray.cpp)
zegarnik_add_test(tst_accessible_names SOURCES ui/tst_accessible_names.cpp)
zegarnik_add_test(tst_web_pages SOURCES ui/tst_web_pages.cpp)

# Weeks of the main window on a fake clock in Europe/Warsaw (the test sets TZ itself).
zegarnik_add_test(tst_long_run SOURCES ui/tst_long_run.cpp)
