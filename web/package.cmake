# The web page in the Debian package, under share/deriv/web, where a lab's web server can
# serve it: built by emscripten in a build of its own (the web preset's settings) when
# em++ is found and uPlot, esbuild and marked are installed (`npm ci` in web/); without
# them, the package is built without the page, and configuring says so.
find_program(DERIV_EMXX em++)
set(uplot_file ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/uplot/dist/uPlot.iife.min.js)
set(esbuild_file ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/esbuild/package.json)
set(marked_file ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/marked/package.json)
set(web_default OFF)
if(DERIV_EMXX AND EXISTS ${uplot_file} AND EXISTS ${esbuild_file} AND EXISTS ${marked_file})
  set(web_default ON)
endif()
option(DERIV_WEB "Build the web page with emscripten and install it" ${web_default})

if(NOT DERIV_WEB)
  if(NOT DERIV_EMXX)
    message(STATUS "The web page is not built: em++ (emscripten) is not found")
  elseif(NOT EXISTS ${uplot_file} OR NOT EXISTS ${esbuild_file} OR NOT EXISTS ${marked_file})
    message(STATUS "The web page is not built: uPlot, esbuild or marked is not installed (run `npm ci` in web/)")
  else()
    message(STATUS "The web page is not built: DERIV_WEB is OFF")
  endif()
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
