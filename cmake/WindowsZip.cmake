# The Windows download, a zip made by cpack (cpack --preset windows-zip, from the windows-release
# build): the player and the renderer, the documentation as the Debian package installs it (the
# texts with Windows line ends), the licence, the tune's source and START.txt, which tells how to
# start it. Everything stands in one folder, vellomar-VERSION-win64/.
install(TARGETS vellomar vellomar-render RUNTIME DESTINATION .)
configure_file(${CMAKE_SOURCE_DIR}/docs/windows/START.txt ${CMAKE_BINARY_DIR}/doc/START.txt NEWLINE_STYLE CRLF)
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/doc/LICENSE.txt COPYONLY)
file(READ ${CMAKE_BINARY_DIR}/doc/LICENSE.txt licence)
string(REPLACE "\n" "\r\n" licence "${licence}")
file(WRITE ${CMAKE_BINARY_DIR}/doc/LICENSE.txt "${licence}")
configure_file(${CMAKE_SOURCE_DIR}/song/vellomar.song ${CMAKE_BINARY_DIR}/doc/vellomar.song NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/doc/START.txt ${CMAKE_BINARY_DIR}/doc/LICENSE.txt ${VELLOMAR_INSTALLED_TOP}
              ${CMAKE_BINARY_DIR}/doc/vellomar.song DESTINATION .)
install(FILES ${VELLOMAR_INSTALLED_DOCS} ${CMAKE_SOURCE_DIR}/docs/vellomar-roll.png DESTINATION docs)

set(CPACK_PACKAGE_NAME vellomar)
set(CPACK_PACKAGE_VENDOR "The Vellomar authors")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_GENERATOR ZIP)
include(CPack)
