zegarnik_add_test(tst_store_and_instance_real SOURCES integration/tst_store_and_instance_real.cpp
    LIBS zegarnik_platform)
