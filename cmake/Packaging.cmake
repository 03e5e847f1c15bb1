# What cmake --install puts in place, and the Debian package that cpack -G DEB makes of it:
#   bin/                                    vellomar, vellomar-songc, vellomar-render, and on Linux
#                                           vellomar-studio
#   share/man/man1/                         a man page for each (from docs/man/*.scd, by scdoc)
#   share/bash-completion/completions/      completion of the tools' options (docs/completion/)
#   share/doc/vellomar/                     README.md, FORMAT.md, the tune's source vellomar.song
#                                           as an example, the pages of docs/ (MIDI.md among them) and the piano roll
#                                           in docs/, the package's copyright (which holds the
#                                           licence) and changelog.gz
# The Windows build (cpack --preset windows-zip) makes a zip of vellomar.exe, vellomar-render.exe,
# the same documentation and START.txt: cmake/WindowsZip.cmake.
include(GNUInstallDirs)

# The documentation, with its links as they are installed (cmake/InstalledDoc.cmake): the pages
# beside each other in one folder.
file(GLOB VELLOMAR_DOC_PAGES CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/docs/*.md)
set(VELLOMAR_INSTALLED_DOCS)
foreach(name README.md song/FORMAT.md ${VELLOMAR_DOC_PAGES})
  set(built ${CMAKE_BINARY_DIR}/doc/${name})
  add_custom_command(
    OUTPUT ${built}
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/${name} -DOUT=${built} $<$<BOOL:${WIN32}>:-DNEWLINE=CRLF>
            -P ${CMAKE_SOURCE_DIR}/cmake/InstalledDoc.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/${name} ${CMAKE_SOURCE_DIR}/cmake/InstalledDoc.cmake
    COMMENT "Documentation ${name}"
    VERBATIM)
  list(APPEND VELLOMAR_INSTALLED_DOCS ${built})
endforeach()
add_custom_target(vellomar_docs ALL DEPENDS ${VELLOMAR_INSTALLED_DOCS})
# README.md and FORMAT.md stand at the top of the documentation folder, the pages of docs/ below.
set(VELLOMAR_INSTALLED_TOP ${CMAKE_BINARY_DIR}/doc/README.md ${CMAKE_BINARY_DIR}/doc/song/FORMAT.md)
list(REMOVE_ITEM VELLOMAR_INSTALLED_DOCS ${VELLOMAR_INSTALLED_TOP})

if(WIN32)
  include(cmake/WindowsZip.cmake)
  return()
endif()

install(TARGETS vellomar vellomar-songc vellomar-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(VELLOMAR_TOOLS vellomar-songc vellomar-render)
if(TARGET vellomar-studio)  # Linux only
  install(TARGETS vellomar-studio RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND VELLOMAR_TOOLS vellomar-studio)
endif()

set(VELLOMAR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vellomar)
install(FILES ${VELLOMAR_INSTALLED_TOP} song/vellomar.song DESTINATION ${VELLOMAR_DOC_DIR})
install(FILES ${VELLOMAR_INSTALLED_DOCS} docs/vellomar-roll.png DESTINATION ${VELLOMAR_DOC_DIR}/docs)
# What Debian asks of every package's documentation: the copyright in its machine-readable form
# and the changelog, compressed (its newest entry names the version of project()).
install(FILES cmake/debian/copyright DESTINATION ${VELLOMAR_DOC_DIR})
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND sh -c "gzip -n -9 <\"$0\" >\"$1\"" ${CMAKE_SOURCE_DIR}/cmake/debian/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog
  VERBATIM)
add_custom_target(vellomar_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${VELLOMAR_DOC_DIR})
foreach(tool ${VELLOMAR_TOOLS})
  install(FILES docs/completion/${tool}.bash RENAME ${tool} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endforeach()

# The man pages are written in scdoc's plain-text syntax and built into roff, compressed as
# Debian keeps them. Without scdoc the programs still build, without their pages.
find_program(VELLOMAR_SCDOC scdoc)
if(VELLOMAR_SCDOC)
  set(pages)
  set(pages_wanted vellomar.1)
  foreach(tool ${VELLOMAR_TOOLS})
    list(APPEND pages_wanted ${tool}.1)
  endforeach()
  foreach(page ${pages_wanted})
    set(source ${CMAKE_SOURCE_DIR}/docs/man/${page}.scd)
    set(built ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(
      OUTPUT ${built}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND sh -c "\"$0\" <\"$1\" | gzip -n -9 >\"$2\"" ${VELLOMAR_SCDOC} ${source} ${built}
      DEPENDS ${source}
      COMMENT "Man page ${page}"
      VERBATIM)
    list(APPEND pages ${built})
  endforeach()
  add_custom_target(vellomar_man ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "scdoc was not found: the man pages are not built (scripts/setup.sh installs it)")
endif()

# Who answers for the package: a name with an address, as Debian's Maintainer field wants it.
set(VELLOMAR_MAINTAINER "The Vellomar authors <authors@vellomar.example>" CACHE STRING
    "the package's maintainer, a name and an address")
set(CPACK_PACKAGE_NAME vellomar)
set(CPACK_PACKAGE_VENDOR "The Vellomar authors")
set(CPACK_PACKAGE_CONTACT "${VELLOMAR_MAINTAINER}")
# Debian's synopsis: no article, under 80 characters; the lines below it under 80 too.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "executable music: one tune, synthesised in real time")
set(CPACK_PACKAGE_DESCRIPTION
    "Vellomar plays one built-in tune on three pulse-wave voices, synthesised
sample by sample in real time and looped for ever, with its credits and a
running clock on the console. The package also holds the musician's tools:
vellomar-songc, the song assembler, disassembler, checker and report;
vellomar-render, which renders the tune off line, sample for sample as the
player plays it, into WAV, FLAC, Ogg Vorbis, Opus, AIFF, AU or raw samples;
and vellomar-studio, which plays a song in the terminal while it is written
and plays each save of the file at once.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELLOMAR_MAINTAINER}")
# The run-time dependencies are read off the programs' libraries (dpkg-shlibdeps); the sound
# server's plugin for ALSA's default device is what a desktop plays through.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2-plugins")
include(CPack)
