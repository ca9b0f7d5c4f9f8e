# A Debian package of what cmake/install.cmake installs, made with
#   cpack --config build/release/CPackConfig.cmake -G DEB
# (dpkg-shlibdeps, from dpkg-dev, finds the libraries the program links).
set(TEXTDEMO_PACKAGE_MAINTAINER "The textdemo authors <textdemo@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME textdemo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_PACKAGE_CONTACT ${TEXTDEMO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "animated 80x25 colour text with a square-wave tune
A faithful port of an old DOS text-mode demo: 16 scenes of animated colour
text with a one-voice tune as the PC speaker played it, shown in a terminal
of today or in a window pixel for pixel as the VGA drew it.

It can also capture the show: frame dumps, the speaker's tones, WAV sound,
PNG snapshots, video files, asciicast recordings and a web page that plays
the show in a browser.")

# What the program links, as dpkg-shlibdeps finds it, and the console font it
# draws its pictures with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS console-data)

# SDL (the window and the sound card), Xlib (to watch the window's display)
# and FFmpeg (video files) are opened only when a run needs them, so the show
# plays without them: Recommends. Debian names each library's package after
# its soname, whose major version is the one of the headers the program was
# built against.
set(recommends libsdl2-2.0-0 libx11-6)
foreach(library IN ITEMS libavformat libavcodec libswscale libswresample libavutil)
    string(REGEX MATCH "^[0-9]+" major "${FFMPEG_${library}_VERSION}")
    if(NOT major)
        message(FATAL_ERROR "no version of ${library} from pkg-config")
    endif()
    list(APPEND recommends ${library}${major})
endforeach()
list(JOIN recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)

include(CPack)
