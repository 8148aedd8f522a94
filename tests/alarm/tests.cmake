# The alarm layer on fakes, without a window.
zegarnik_add_test(tst_alarm_clock SOURCES alarm/tst_alarm_clock.cpp
    LIBS zegarnik_alarm zegarnik_fakes)
zegarnik_add_test(tst_ring SOURCES alarm/tst_ring.cpp LIBS zegarnik_alarm zegarnik_fakes)
zegarnik_add_test(tst_update_check SOURCES alarm/tst_update_check.cpp
    LIBS zegarnik_alarm zegarnik_fake_services)
