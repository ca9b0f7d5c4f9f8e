# What `cmake --install` puts under the prefix, laid out as Debian lays out a
# package (cmake/package.cmake makes the .deb from the same rules): the
# program, its manual page, the desktop entry and icons, the licence.
include(GNUInstallDirs)

# A package's directories are 0755 whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(GZIP_EXECUTABLE gzip REQUIRED)

# gzip -9n, as Debian wants pages and changelogs: no name and no time stamp
# in the header, so the same source makes the same bytes.
function(textdemo_gzip input output)
    execute_process(COMMAND ${GZIP_EXECUTABLE} -9nc ${input} OUTPUT_FILE ${output}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip ${input}: ${status}")
    endif()
endfunction()

configure_file(doc/textdemo.1.in ${CMAKE_BINARY_DIR}/doc/textdemo.1 @ONLY)
textdemo_gzip(${CMAKE_BINARY_DIR}/doc/textdemo.1 ${CMAKE_BINARY_DIR}/doc/textdemo.1.gz)

# The changelog of a native package; its newest entry must be this version.
configure_file(packaging/changelog ${CMAKE_BINARY_DIR}/doc/changelog COPYONLY)
file(STRINGS packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^textdemo \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog: the newest entry is not version ${PROJECT_VERSION}")
endif()
textdemo_gzip(${CMAKE_BINARY_DIR}/doc/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)

# The licence in the machine-readable form Debian reads: MIT is "Expat" there,
# and the text is indented by one space, a blank line written " .".
file(READ LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${licence}")
set(copyright_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" licence_body "${licence}")
string(REGEX REPLACE "\n+$" "" licence_body "${licence_body}")
string(REPLACE "\n\n" "\n.\n" licence_body "${licence_body}")
string(REPLACE "\n" "\n " licence_body " ${licence_body}")
file(WRITE ${CMAKE_BINARY_DIR}/doc/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: textdemo\n\n"
     "Files: *\n"
     "Copyright: ${copyright_holder}\n"
     "License: Expat\n"
     "${licence_body}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)

install(TARGETS textdemo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/doc/textdemo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/textdemo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS icon_sizes)
    install(FILES ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/textdemo.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
