# The web page in the Debian package, under share/deriv/web, where a lab's web server can
# serve it: built by Debian's clang for wasm32-wasi in a build of its own (the web
# preset's settings) when that clang builds for it and uPlot, esbuild and marked are
# installed (`npm ci` in web/, which tools/setup.sh --web runs). DERIV_WEB=AUTO looks for
# them at every configure, so that tools installed after the first one are used; ON
# demands the page, OFF leaves it out. Without the page, configuring says so, and so does
# the end of every build.
set(DERIV_WEB AUTO CACHE STRING
    "Build the web page with clang for wasm32-wasi and install it: AUTO (where its tools are found), ON or OFF")
set_property(CACHE DERIV_WEB PROPERTY STRINGS AUTO ON OFF)
set(uplot_file ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/uplot/dist/uPlot.iife.min.js)
set(esbuild_file ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/esbuild/package.json)
set(marked_file ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/marked/package.json)
set(web_toolchain ${CMAKE_CURRENT_SOURCE_DIR}/cmake/wasm32-wasi.cmake)
# Whether clang builds for wasm32-wasi: a program of the C++ library, compiled and linked
# as the toolchain file has it, needs the compiler, its linker, wasi-libc, libc++ and the
# compiler's runtime for that target, of clang's own release; before clang 15, whose
# wasm-ld links only archives with an index, llvm-ar (cmake/wasm32-wasi.cmake).
set(web_missing "")
find_program(DERIV_CLANGXX clang++)
if(DERIV_CLANGXX)
  execute_process(COMMAND ${DERIV_CLANGXX} -dumpversion OUTPUT_VARIABLE clang_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX MATCH "^[0-9]+" clang_major "${clang_version}")
  find_program(DERIV_LLVM_AR NAMES llvm-ar-${clang_major} llvm-ar)
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/wasm32_wasi_probe)
  file(WRITE ${probe}.cc "#include <array>\n#include <cmath>\nint main() { std::array<float, 1> a{std::sin(1.0f)}; return a[0] > 1; }\n")
  execute_process(COMMAND ${DERIV_CLANGXX} --target=wasm32-wasi --sysroot=/usr -std=c++20
                          -fno-exceptions -fno-rtti ${probe}.cc -o ${probe}.wasm
                  RESULT_VARIABLE no_wasm32_wasi OUTPUT_QUIET ERROR_VARIABLE probe_error)
endif()
if(NOT DERIV_CLANGXX)
  set(web_missing "clang++ is not found")
elseif(clang_major LESS 15 AND NOT DERIV_LLVM_AR)
  set(web_missing "llvm-ar (llvm-${clang_major}), which indexes the page's libraries, is not found")
elseif(no_wasm32_wasi)
  string(REGEX MATCH "[^\n]+" probe_error "${probe_error}")
  set(web_missing "clang++ does not build for wasm32-wasi (lld, wasi-libc, libc++ and the compiler's runtime for wasm32, of clang's release): ${probe_error}")
elseif(NOT EXISTS ${uplot_file} OR NOT EXISTS ${esbuild_file} OR NOT EXISTS ${marked_file})
  set(web_missing "uPlot, esbuild or marked is not installed (`npm ci` in web/)")
endif()

if(DERIV_WEB STREQUAL "AUTO")
  if(web_missing)
    set(web_left_out "${web_missing}; tools/setup.sh --web installs what it needs")
  endif()
elseif(NOT DERIV_WEB)
  set(web_left_out "DERIV_WEB is ${DERIV_WEB}; -DDERIV_WEB=AUTO builds it where its tools are found")
elseif(web_missing)
  message(FATAL_ERROR "The web page cannot be built (DERIV_WEB is ${DERIV_WEB}): ${web_missing}; "
                      "tools/setup.sh --web installs what it needs")
endif()

if(web_left_out)
  message(STATUS "The web page is not built: ${web_left_out}")
  # Said again at the end of every build, after the programs' own lines, which would
  # push the configure's line out of sight: the package made from this build lacks it.
  add_custom_target(web_page_left_out ALL
                    COMMAND ${CMAKE_COMMAND} -E echo "deriv: the web page is not built, and the package made here leaves it out: ${web_left_out}"
                    COMMENT "What this build leaves out" VERBATIM)
  # Last: after every other target that the build makes, those defined later included.
  cmake_language(DEFER CALL deriv_web_note_last)
  function(deriv_web_note_last)
    get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
      if(NOT target STREQUAL "web_page_left_out" AND NOT excluded)
        add_dependencies(web_page_left_out ${target})
      endif()
    endforeach()
  endfunction()
  return()
endif()

message(STATUS "The web page is built with ${DERIV_CLANGXX} for wasm32-wasi")

include(ExternalProject)
# In a folder of its own, page/, apart from web/, where an earlier build had emscripten's
# toolchain, which a build folder keeps once configured.
ExternalProject_Add(web_page
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/page
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${web_toolchain} -DCMAKE_BUILD_TYPE=Release
             -DDERIV_HARDENING=OFF -DBUILD_TESTING=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target site
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)
install(DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/page/site/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/deriv/web)
# lintian takes any HTML file for documentation; this one is the page itself.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME deriv)
