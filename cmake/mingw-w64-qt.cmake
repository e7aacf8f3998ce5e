# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads), for Qt and the programs
# built on it. Unlike mingw-w64.cmake the C++ runtime is shared (libstdc++-6.dll, libgcc_s_seh-1.dll,
# libwinpthread-1.dll beside the programs): the Qt DLLs and the window must use one runtime, not a
# copy each. scripts/build-windows-gui copies this file into the Qt prefix it builds, where Qt
# records its path.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Header-only packages of the build machine (CLI11, nlohmann-json, tinygltf) serve as they are.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Release builds ship without symbols.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")
