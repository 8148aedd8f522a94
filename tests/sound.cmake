zegarnik_add_test(tst_midi_rendering SOURCES integration/tst_midi_rendering.cpp
    LIBS zegarnik_platform)
target_include_directories(tst_midi_rendering PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
