# Cross-building for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads variant, so that
# std::thread and std::atomic work). Everything is linked statically: glimmerbox.exe needs no DLL
# beside it. The libraries come from the sysroot that scripts/build-windows makes; its path is
# GLIMMERBOX_WINDOWS_SYSROOT, from the cache or the environment.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GLIMMERBOX_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${GLIMMERBOX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GLIMMERBOX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${GLIMMERBOX_MINGW}-windres)
set(CMAKE_AR ${GLIMMERBOX_MINGW}-gcc-ar-posix)
set(CMAKE_RANLIB ${GLIMMERBOX_MINGW}-gcc-ranlib-posix)

if(NOT GLIMMERBOX_WINDOWS_SYSROOT AND DEFINED ENV{GLIMMERBOX_WINDOWS_SYSROOT})
    set(GLIMMERBOX_WINDOWS_SYSROOT $ENV{GLIMMERBOX_WINDOWS_SYSROOT})
endif()
# try_compile projects load this file again; hand the sysroot on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GLIMMERBOX_WINDOWS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/${GLIMMERBOX_MINGW} ${GLIMMERBOX_WINDOWS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
