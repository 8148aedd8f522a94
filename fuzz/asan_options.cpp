// Qt's libraries are built without frame pointers. ASan's fast unwinder, walking up from an
// allocation inside Qt, reads whatever the frame register holds there (often a pointer into the
// heap) as return addresses, so nearly every allocation brings a stack trace never seen before,
// and ASan keeps each one for the life of the process: a long run grew by kilobytes an input
// until libFuzzer's memory limit ended it as a crash. Without allocation and free stacks the
// memory stays flat; use-after-free and overflows are found all the same, through the shadow
// memory and the quarantine. A crash's input run again with
// ASAN_OPTIONS=fast_unwind_on_malloc=0 shows those stacks in full.
extern "C" const char* __asan_default_options()
{
    return "malloc_context_size=0";
}
