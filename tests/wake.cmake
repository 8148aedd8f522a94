# The wake helper as the program runs it: a child talking over pipes, watched through /proc.
# Arming a CLOCK_REALTIME_ALARM timer needs root or CAP_WAKE_ALARM; without either, those cases
# are skipped.
zegarnik_add_test(tst_wake_helper SOURCES integration/tst_wake_helper.cpp)
target_compile_definitions(tst_wake_helper PRIVATE
    ZEGARNIK_WAKE_HELPER="$<TARGET_FILE:zegarnik-wake>")
add_dependencies(tst_wake_helper zegarnik-wake)
