# The built-in tune: song/vellomar.song assembled by vellomar-tune-image into the song image, both
# as a file (build/song/vellomar.bin, for the tools and tests) and as generated C++ that
# defines the constant SongImage, compiled into the library vellomar_tune.
#
# The tune's two figures that the console's info block announces are set here and nowhere
# else: the build writes them into song/Tune.h (library vellomar_tune_figures) for the program
# and the tests, refuses a tune that breaks an invariant of the image format or whose image is
# not VELLOMAR_TUNE_SIZE bytes, and checks the compiled image's size against it once more.
set(VELLOMAR_TUNE_SIZE 2135)        # bytes of the song image
set(VELLOMAR_TUNE_PLAYTIME "03:35") # mm:ss, the length of one loop
set(VELLOMAR_TUNE_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/vellomar.song)
set(VELLOMAR_TUNE_IMAGE ${CMAKE_BINARY_DIR}/song/vellomar.bin)
set(VELLOMAR_GENERATED ${CMAKE_BINARY_DIR}/generated)
set(VELLOMAR_TUNE_CPP ${VELLOMAR_GENERATED}/song/TuneImage.inc)

configure_file(Tune.h.in ${VELLOMAR_GENERATED}/song/Tune.h @ONLY)
add_library(vellomar_tune_figures INTERFACE)
target_include_directories(vellomar_tune_figures INTERFACE ${VELLOMAR_GENERATED})

# The tune is assembled on the build machine: by this build's vellomar-tune-image (the song
# library alone, tools/songc/TuneImage.h), unless VELLOMAR_SONGC names a host build's
# vellomar-songc, which takes the same command line (a cross build's own programs would be
# programs for the target).
if(VELLOMAR_SONGC)
  set(VELLOMAR_TUNE_ASSEMBLER ${VELLOMAR_SONGC})
else()
  set(VELLOMAR_TUNE_ASSEMBLER vellomar-tune-image)
endif()

add_custom_command(
  OUTPUT ${VELLOMAR_TUNE_CPP} ${VELLOMAR_TUNE_IMAGE}
  COMMAND ${VELLOMAR_TUNE_ASSEMBLER} ${VELLOMAR_TUNE_SOURCE} -o ${VELLOMAR_TUNE_IMAGE} --cpp ${VELLOMAR_TUNE_CPP}
          --expect-size ${VELLOMAR_TUNE_SIZE}
  DEPENDS ${VELLOMAR_TUNE_ASSEMBLER} ${VELLOMAR_TUNE_SOURCE}
  COMMENT "Assembling the tune song/vellomar.song"
  VERBATIM)
set_source_files_properties(${VELLOMAR_TUNE_CPP} PROPERTIES HEADER_FILE_ONLY ON GENERATED ON)
add_library(vellomar_tune STATIC Tune.cpp ${VELLOMAR_TUNE_CPP})
set_source_files_properties(Tune.cpp PROPERTIES OBJECT_DEPENDS ${VELLOMAR_TUNE_CPP})
target_link_libraries(vellomar_tune PUBLIC vellomar_song vellomar_tune_figures)
