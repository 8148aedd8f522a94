# What Debian and the software centres read beside the program: the copyright and the changelog
# under /usr/share/doc/zegarnik, the manual pages and the AppStream metadata. Made at configure
# time; their addresses come from the same build settings as the program's own.
string(REGEX REPLACE "/+$" "" zegarnik_server "${ZEGARNIK_SERVER_URL}")
string(REGEX REPLACE "/+$" "" zegarnik_home_page "${ZEGARNIK_HOME_URL}")
# As core::WebAddresses makes them: the page, and the folder of the program's files beside the
# version file, where the maker puts the picture the README shows (docs/screenshot.png).
set(zegarnik_program_page "${zegarnik_server}/index.php?s=prg/zegarnik")
set(zegarnik_screenshot "${zegarnik_server}/prg/zegarnik/screenshot.png")

set(zegarnik_package_docs ${CMAKE_CURRENT_BINARY_DIR}/package-docs)
set(zegarnik_metainfo ${zegarnik_package_docs}/pl.korvinex.zegarnik.metainfo.xml)
configure_file(copyright.in ${zegarnik_package_docs}/copyright @ONLY)
configure_file(pl.korvinex.zegarnik.metainfo.xml.in ${zegarnik_metainfo} @ONLY)

# Compressed as Debian ships documents: -9, and -n for no name or time stamp inside, so the same
# sources make the same package.
find_program(ZEGARNIK_GZIP gzip REQUIRED)
function(zegarnik_gzipped source output)
    if(source MATCHES "\\.in$")
        configure_file(${source} ${output} @ONLY)
    else()
        configure_file(${source} ${output} COPYONLY)
    endif()
    execute_process(COMMAND ${ZEGARNIK_GZIP} -9n -c ${output} OUTPUT_FILE ${output}.gz
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip could not compress ${output}")
    endif()
endfunction()
zegarnik_gzipped(changelog.in ${zegarnik_package_docs}/changelog.Debian)
zegarnik_gzipped(zegarnik.1.in ${zegarnik_package_docs}/man/zegarnik.1)
zegarnik_gzipped(zegarnik.pl.1.in ${zegarnik_package_docs}/man/pl/zegarnik.1)
