# The web page in the Debian package, under share/deriv/web, where a lab's web server can
# serve it: built by emscripten in a build of its own (the web preset's settings) when
# em++ is found and uPlot, esbuild and marked are installed (`npm ci` in web/, which
# tools/setup.sh --web runs). DERIV_WEB=AUTO looks for them at every configure, so that
# tools installed after the first one are used; ON demands the page, OFF leaves it out.
# Without the page, configuring says so, and so does the end of every build.
set(DERIV_WEB AUTO CACHE STRING
    "Build the web page with emscripten and install it: AUTO (where its tools are found), ON or OFF")
set_property(CACHE DERIV_WEB PROPERTY STRINGS AUTO ON OFF)
find_program(DERIV_EMXX em++)
set(uplot_file ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/uplot/dist/uPlot.iife.min.js)
set(esbuild_file ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/esbuild/package.json)
set(marked_file ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/marked/package.json)
set(web_missing "")
if(NOT DERIV_EMXX)
  set(web_missing "em++ (emscripten) is not found")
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

# emscripten's toolchain file lies beside the real em++ (/usr/share/emscripten on Debian).
file(REAL_PATH ${DERIV_EMXX} emxx)
get_filename_component(emscripten ${emxx} DIRECTORY)
set(toolchain ${emscripten}/cmake/Modules/Platform/Emscripten.cmake)
message(STATUS "The web page is built with ${DERIV_EMXX}")

include(ExternalProject)
# Debian's emscripten needs Debian's node modules (acorn), which a node installed from
# elsewhere does not search by itself.
ExternalProject_Add(web_page
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/web
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=Release
             -DDERIV_HARDENING=OFF -DBUILD_TESTING=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs
                ${CMAKE_COMMAND} --build <BINARY_DIR> --target site
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)
install(DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/web/site/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/deriv/web)
# lintian takes any HTML file for documentation; this one is the page itself.
install(FILES web/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME deriv)
