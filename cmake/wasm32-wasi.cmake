# The web page's WebAssembly, built by Debian's clang for wasm32-wasi with Debian's C
# library for that target (wasi-libc), its libc++ and the compiler's runtime, which
# tools/setup.sh --web installs: no compiler, C library or optimiser of the page's own.
# web/make/site.cmake links the page's module as one that imports nothing.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# The core's static libraries are archived by llvm-ar of clang's own release where it is
# there: the wasm-ld of clang 14 (Debian 12) links only archives with an index of their
# WebAssembly objects, which binutils' ar does not write; from clang 15 on (Debian 13)
# wasm-ld reads the objects themselves, and binutils' ar will do.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion OUTPUT_VARIABLE clang_version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^[0-9]+" clang_major "${clang_version}")
find_program(CMAKE_AR NAMES llvm-ar-${clang_major} llvm-ar)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-${clang_major} llvm-ranlib)
# Debian installs the target's headers and libraries under /usr/include/wasm32-wasi and
# /usr/lib/wasm32-wasi, where clang looks from the system root /usr. The target has no
# exceptions and the page asks no type of its objects.
set(CMAKE_CXX_FLAGS_INIT "--sysroot=/usr -fno-exceptions -fno-rtti")
set(CMAKE_EXE_LINKER_FLAGS_INIT "--sysroot=/usr")
# The build's tools (node) are this machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
