# The aarch64 wheel's cross-compilation (tools/wheel.sh): Debian's
# g++-aarch64-linux-gnu, with the interpreter's headers and GMP of a Debian
# arm64 root given to CMake by the script.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
