# The cross toolchain of mingw-i686.cmake with the win32-threads compilers:
# their static C++ runtime imports nothing newer than Windows XP has (the
# posix-threads runtime brings in functions of Vista).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
set(CMAKE_C_COMPILER   ${NIVOLTA_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${NIVOLTA_TRIPLET}-g++-win32)
