# The interfaces: header-only, what ui, the real services and the tests see.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/layers.cmake)
if(NOT TARGET zegarnik_platform_api)
    # Only these headers: each subfolder of platform/ is a layer of its own.
    set(zegarnik_platform_interfaces
        clock.h connectivity.h filedialog.h filesystem.h mediaplayer.h messagebox.h notifier.h
        outputfloor.h pagefetcher.h random.h shellopen.h singleinstance.h
        sleepinhibitor.h trayicon.h wakealarm.h windowtitle.h)
    add_library(zegarnik_platform_api INTERFACE)
    zegarnik_layer_headers(zegarnik_platform_api INTERFACE platform
        FILES ${zegarnik_platform_interfaces})
    target_link_libraries(zegarnik_platform_api INTERFACE Qt6::Core)
endif()
