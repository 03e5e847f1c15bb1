# What the Windows cross builds (toolchain files mingw-w64-x86_64.cmake, mingw-w64-i686.cmake) add to the build.

# GoogleTest, built for Windows from the sources that Debian's libgtest-dev ships; they define
# the same names (GTest::gtest, GTest::gmock, ...) that find_package(GTest) gives on the host.
if(BUILD_TESTING)
  set(VELLOMAR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VELLOMAR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# The platform is the real one here. The names under which win32/ gives its stand-in on Linux
# stand for it: the toolchain's own windows.h and dsound.h, and the system libraries (the
# sound library DSound.dll is not linked: the program loads it when it starts).
add_library(vellomar_win32_headers INTERFACE)
add_library(vellomar_win32 INTERFACE)
target_link_libraries(vellomar_win32 INTERFACE user32 kernel32)

# The song compiler runs on the build machine while the tune is built, so it comes from a host
# build (the test command builds build/ first).
set(VELLOMAR_SONGC ${CMAKE_SOURCE_DIR}/build/vellomar-songc CACHE FILEPATH
    "vellomar-songc of a host build, which assembles the tune for the cross build")
if(NOT EXISTS ${VELLOMAR_SONGC})
  message(FATAL_ERROR "The Windows build needs the host's song compiler ${VELLOMAR_SONGC}: build it first "
                      "(cmake --preset default && cmake --build --preset default --target vellomar-songc), "
                      "or name another with -DVELLOMAR_SONGC=PATH.")
endif()
