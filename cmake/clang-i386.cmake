# 32-bit x86 Linux with clang-14, whose i386 runtimes carry libFuzzer and the sanitizers.
include(${CMAKE_CURRENT_LIST_DIR}/linux-i386.cmake)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
