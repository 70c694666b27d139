# A CMake toolchain that configures this tree on Linux as a Mac would: an Apple target for clang,
# libc++, the stand-in SDK beside this file as sysroot, and only the programs a Mac would have
# (the stand-in Mac root that scripts/check-darwin-build assembles around this file). It
# compiles; nothing links, as there is no Apple linker or library here.
#   cmake ... --toolchain <mac root>/darwin.cmake -DZSDK_ARCH=arm64|x86_64
set(ZSDK "${CMAKE_CURRENT_LIST_DIR}")
if(NOT ZSDK_ARCH)
  set(ZSDK_ARCH arm64)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZSDK_ARCH)
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 21.0)       # macOS 12, the oldest the tree builds for
set(CMAKE_SYSTEM_PROCESSOR ${ZSDK_ARCH})
set(CMAKE_OSX_ARCHITECTURES ${ZSDK_ARCH} CACHE STRING "")
# No CMAKE_OSX_DEPLOYMENT_TARGET here: the tree gives its own default, and the compile commands
# show whether it reaches the compiler (-mmacosx-version-min). The target names no version.
set(CMAKE_OSX_SYSROOT "${ZSDK}/MacOSX.sdk" CACHE PATH "")
set(CMAKE_C_COMPILER /usr/lib/llvm-14/bin/clang)
set(CMAKE_CXX_COMPILER /usr/lib/llvm-14/bin/clang++)
set(CMAKE_C_COMPILER_TARGET ${ZSDK_ARCH}-apple-darwin)
set(CMAKE_CXX_COMPILER_TARGET ${ZSDK_ARCH}-apple-darwin)
# Apple's clang uses libc++; take LLVM 14's headers, never the host's libstdc++ or glibc.
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
# Nothing links here: try-compiles make static libraries, and an executable's link step only
# makes a stand-in Mach-O file (usr/bin/ld beside this file: the architecture, the deployment
# target as its minimum macOS, the libraries it loads, an ad hoc signature), so that what waits
# for it (a test that runs the program, the bundle's install) still runs. The link lines stay in
# the build files, where the check reads them.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_CXX_LINK_EXECUTABLE
    "${ZSDK}/usr/bin/ld <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_AR /usr/lib/llvm-14/bin/llvm-ar)
set(CMAKE_RANLIB /usr/lib/llvm-14/bin/llvm-ranlib)
set(CMAKE_INSTALL_NAME_TOOL /bin/true)
# Programs: only those a Mac would have (its base system, Xcode's tools, Homebrew's), found under
# the stand-in Mac root.
set(CMAKE_FIND_ROOT_PATH "${ZSDK}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE NEVER)
list(APPEND CMAKE_PROGRAM_PATH /opt/homebrew/bin)
# Nothing of the Linux host's own prefixes is a Mac's: the packages come from the prefixes
# given (CMAKE_PREFIX_PATH, as Homebrew's), the system's headers from the SDK.
set(CMAKE_IGNORE_PREFIX_PATH /usr /usr/local /)
# Homebrew's own prefix, which CMake searches on a Mac (/opt/homebrew on Apple silicon,
# /usr/local on Intel), is the stand-in root's.
list(APPEND CMAKE_SYSTEM_PREFIX_PATH "${ZSDK}/opt/homebrew")
set(CMAKE_IGNORE_PATH /usr/include /usr/include/x86_64-linux-gnu /usr/lib /usr/lib/x86_64-linux-gnu
    /usr/local/include /usr/local/lib /lib /lib/x86_64-linux-gnu)
# A link check a static-library try-compile cannot make, answered as a Mac answers it: iconv
# lives in libiconv, not in libSystem (FindIconv).
set(Iconv_IS_BUILT_IN FALSE CACHE BOOL "macOS: iconv lives in libiconv.dylib")
