zegarnik_add_test(tst_schedule_rules SOURCES core/tst_schedule_rules.cpp LIBS zegarnik_core)
zegarnik_add_test(tst_keyfilter SOURCES core/tst_keyfilter.cpp LIBS zegarnik_core)
zegarnik_add_test(tst_alarm_rules SOURCES core/tst_alarm_rules.cpp LIBS zegarnik_core)
