zegarnik_add_test(tst_version SOURCES core/tst_version.cpp LIBS zegarnik_core)
zegarnik_add_test(tst_weblinks_tables SOURCES core/tst_weblinks_tables.cpp LIBS zegarnik_core)
