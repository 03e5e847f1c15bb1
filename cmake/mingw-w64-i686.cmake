# Cross build for 32-bit Windows with Debian's MinGW-w64 toolchain (g++-mingw-w64-i686): as
# mingw-w64-x86_64.cmake, for the i686 processor. Its records have the 32-bit layouts (a
# DSBUFFERDESC of 36 bytes). Tests run under Wine's 32-bit half (wine32).
#   cmake --preset windows-i686
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VELLOMAR_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# The floating point as in the 64-bit build: double and float in SSE2 registers, each operation
# rounded to its own precision, and long double on the x87 unit; the x87 unit's default for
# double would round in extended precision and then again to double. The SSE code finds the
# stack aligned whatever the caller left it at.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
