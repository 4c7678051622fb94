# Cross-compiles 32-bit Windows binaries with MinGW-w64 and runs them with Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(NIVOLTA_TRIPLET i686-w64-mingw32)
# The posix-threads variant: GoogleTest needs std::mutex, which the win32 variant lacks.
set(CMAKE_C_COMPILER   ${NIVOLTA_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NIVOLTA_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${NIVOLTA_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NIVOLTA_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test programs run under Wine through a wrapper, written into the build folder
# by the project, that runs them in that build folder's own Wine prefix (of
# the arch NIVOLTA_WINEARCH names at run time, so one build serves both).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
