# What the MinGW-w64 cross builds share (mingw-w64-x86_64.cmake, mingw-w64-i686.cmake, which
# set VELLOMAR_MINGW_TRIPLET first): the real windows.h and dsound.h, and programs linked
# statically so that they run on a Windows machine with nothing installed. Tests run under Wine.

# The compilers with the POSIX thread model: the other (win32) one lacks std::mutex and
# std::condition_variable, which GoogleTest needs. The program itself starts no thread.
set(CMAKE_C_COMPILER ${VELLOMAR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELLOMAR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELLOMAR_MINGW_TRIPLET}-windres)

# Libraries and headers come from the toolchain's own tree only, never from the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${VELLOMAR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/${VELLOMAR_MINGW_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ZLIB_USE_STATIC_LIBS ON)

# No DLL of the compiler's runtime (libgcc, libstdc++, winpthread) is needed next to the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest and GoogleTest's test discovery start the test programs through Wine, in a Wine
# prefix of the build's own (see wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
