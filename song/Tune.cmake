# The built-in tune: song/vellomar.song assembled by vellomar-songc into the song image, both
# as a file (build/song/vellomar.bin, for the tools and tests) and as generated C++ that
# defines the constant SongImage, compiled into the library vellomar_tune. The build fails
# when the tune breaks an invariant of the image format or is not the 2135 bytes that the
# console's info block gives as its size.
set(VELLOMAR_TUNE_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/vellomar.song)
set(VELLOMAR_TUNE_SIZE 2135)
set(VELLOMAR_TUNE_IMAGE ${CMAKE_BINARY_DIR}/song/vellomar.bin)
set(VELLOMAR_TUNE_CPP ${CMAKE_BINARY_DIR}/song/SongImage.cpp)

# Adding or removing the tune's source changes this folder, which makes CMake run again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR})

# The song compiler runs on the build machine: this build's own, unless VELLOMAR_SONGC names a
# host build's (a cross build's own would be a program for the target).
if(NOT VELLOMAR_SONGC)
  set(VELLOMAR_SONGC vellomar-songc)
endif()

if(EXISTS ${VELLOMAR_TUNE_SOURCE})
  add_custom_command(
    OUTPUT ${VELLOMAR_TUNE_CPP} ${VELLOMAR_TUNE_IMAGE}
    COMMAND ${VELLOMAR_SONGC} ${VELLOMAR_TUNE_SOURCE} -o ${VELLOMAR_TUNE_IMAGE} --cpp ${VELLOMAR_TUNE_CPP}
            --expect-size ${VELLOMAR_TUNE_SIZE}
    DEPENDS ${VELLOMAR_SONGC} ${VELLOMAR_TUNE_SOURCE}
    COMMENT "Assembling the tune song/vellomar.song"
    VERBATIM)
  add_library(vellomar_tune STATIC ${VELLOMAR_TUNE_CPP})
else()
  message(STATUS "song/vellomar.song is not there yet: the tune (vellomar_tune) is not built")
endif()
