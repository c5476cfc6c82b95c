# Cross-building the 64-bit ARM Linux program (a Raspberry Pi 4 or 5 on a
# 64-bit system, ARM laptops) with Debian's cross toolchain, against the
# arm64 libraries dpkg's multiarch installs beside the machine's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The target's pkg-config: the arm64 libraries' .pc files, not the machine's.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH
    "pkg-config for arm64")
# Programs the build runs are the machine's; libraries are the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
