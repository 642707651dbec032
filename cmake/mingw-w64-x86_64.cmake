# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, for std::thread and std::mutex). Used to build Qt for Windows and
# the Windows programs:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
# KV27_WINDOWS_PREFIXES (a list) names prefixes built for Windows (Qt,
# QCustomPlot, googletest) that find_package searches beside mingw's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KV27_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KV27_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KV27_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KV27_MINGW_TRIPLE}-windres)

# Libraries and headers come from the Windows prefixes only; programs that
# run during the build (moc, rcc, lrelease) from this machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KV27_MINGW_TRIPLE} ${KV27_WINDOWS_PREFIXES})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KV27_WINDOWS_PREFIXES)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
