zegarnik_add_test(tst_form1_startup SOURCES ui/tst_form1_startup.cpp)
zegarnik_add_test(tst_form1_schedule SOURCES ui/tst_form1_schedule.cpp)
zegarnik_add_test(tst_form3_editor SOURCES ui/tst_form3_editor.cpp)
zegarnik_add_test(tst_form1_tray SOURCES ui/tst_form1_tray.cpp LIBS zegarnik_platform)
