# Cross-compiles for 64-bit Windows with Debian's mingw-w64 and runs the results under Wine.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# scripts/build-windows.sh builds the libraries this needs into QUILLET_WINDOWS_DEPS first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix variants: the win32-threads ones have no std::thread, std::jthread or std::mutex.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# One self-contained program: libstdc++, libgcc and winpthreads linked in, so that nothing but
# the system's own DLLs has to lie beside the .exe on a stick.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(QUILLET_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps"
    CACHE PATH "Prefix holding GoogleTest, ISA-L and libsodium built for Windows")
get_filename_component(QUILLET_WINDOWS_DEPS "${QUILLET_WINDOWS_DEPS}" ABSOLUTE)
# try_compile() projects read this file again; they need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLET_WINDOWS_DEPS)

# Libraries, headers and package files come from the cross prefix and the compiler's own
# sysroot only, never from the build machine's /usr; programs (ninja, wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH "${QUILLET_WINDOWS_DEPS}" /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg_check_modules() sees only the cross prefix's .pc files. Set here rather than by the build
# script so that a configure run started by ninja later sees the same.
set(ENV{PKG_CONFIG_LIBDIR} "${QUILLET_WINDOWS_DEPS}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

# Tests (and gtest's discovery of them) run through Wine in a prefix of the build tree's own, with
# the settings of scripts/wine-env.sh: quietly, without a display, without the Mono and Gecko prompts.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(QUILLET_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the tests run in")
    set(CMAKE_CROSSCOMPILING_EMULATOR env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX=${QUILLET_WINEPREFIX}
        WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine)
endif()
