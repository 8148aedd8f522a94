zegarnik_add_test(tst_midi_rendering SOURCES integration/tst_midi_rendering.cpp
    LIBS zegarnik_platform)
target_include_directories(tst_midi_rendering PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The alarm heard end to end: needs the audio fixture and the built-in sound beside the test.
zegarnik_add_test(tst_alarm_sound_real SOURCES integration/tst_alarm_sound_real.cpp
    LIBS zegarnik_platform zegarnik_fake_services zegarnik_test_support)
target_include_directories(tst_alarm_sound_real PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
add_dependencies(tst_alarm_sound_real zegarnik_data)
# No audio lock: its clock is a fake one stepped by the test, and it asks what is heard, each
# wait with seconds to spare; nothing in it is timed closely enough to suffer beside a sound test.

# Every kind of file the file dialog offers, written by sox, ffmpeg and lame, decoded by the
# player's own reader and measured. No sound server, so no audio lock.
zegarnik_add_test(tst_sound_formats SOURCES integration/tst_sound_formats.cpp
    LIBS zegarnik_platform zegarnik_test_support)
target_include_directories(tst_sound_formats PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The output device's floor while a ring sounds, on a private PulseAudio and on a private PipeWire
# with WirePlumber and pipewire-pulse: a muted device and one at 5 % raised and heard, put back
# after "UCISZ", "Ucisz po", each play of "Powtórz po" and a kill followed by a new start. It
# measures levels, not time, yet plays real sound: it holds the audio lock, about 9 s a server.
zegarnik_add_test(tst_output_floor_real SOURCES integration/tst_output_floor_real.cpp
    LIBS zegarnik_platform zegarnik_fakes zegarnik_ui zegarnik_test_support)
target_include_directories(tst_output_floor_real PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(tst_output_floor_real PROPERTIES RESOURCE_LOCK audio COST 100)
add_test(NAME tst_output_floor_real_pipewire COMMAND tst_output_floor_real)
set_tests_properties(tst_output_floor_real_pipewire PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZEGARNIK_FLOOR_SERVER=pipewire"
    TIMEOUT 300 LABELS integration RESOURCE_LOCK audio COST 100)
