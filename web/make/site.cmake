# The web page, built by Debian's clang for wasm32-wasi (the web preset,
# cmake/wasm32-wasi.cmake): the core compiled to WebAssembly, the page's entry points,
# and the page's own files, all in one folder, site/, that opens from a file as well as
# from any static web server.

# Every module linked at -O0, after the build type's -O3 (the last -O wins; the compile
# keeps its -O3): an optimised link makes clang run binaryen's wasm-opt where one is
# installed, and clang 14 hands it no features, so that it refuses the SIMD module; and a
# machine with it would build other modules than one without. A link option of the
# targets, not the cached linker flags, so that a build folder made before holds it too.
add_link_options(-O0)

# The digits of the doubles come from the stand-in for to_chars (textio/shortest.h), as
# in a library without one: libc++'s to_chars of a double brings some 110 KB of tables
# for the fixed point, twice the rest of the module, that every visitor would load. The
# floats', deriv's tables among them, come from libc++'s, whose tables are small.
target_compile_definitions(textio PRIVATE DERIV_STAND_IN_FOR_DOUBLES)

# The core's libraries once more with WebAssembly's SIMD (-msimd128), from the same
# sources and settings, for the page's second module: the browsers that have SIMD
# (Chrome 91, Firefox 89, Safari 16.4 and newer) run the sweep with it, the older ones
# (iOS 15's Safari, say) the module without, and the page picks (web/src/pick_module.js).
# The study's code for SIMD is under __wasm_simd128__, which -msimd128 defines.
foreach(library study textio)
  get_target_property(sources ${library} SOURCES)
  add_library(${library}_simd STATIC ${sources})
  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
                   INTERFACE_COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_target_property(value ${library} ${property})
    if(value)
      set_target_properties(${library}_simd PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  target_compile_options(${library}_simd PUBLIC -msimd128)
endforeach()
target_link_libraries(textio_simd PUBLIC study_simd)

# The module has no imports: the core needs nothing of the system but the C library's
# conversions and the math functions, which are compiled into it, and embed.js refuses a
# module that imports anything (the C library's standard streams, which its formatting
# would bring, import the system's writes). It is a plain module, a reactor with no main,
# that the page's script compiles once and instantiates itself, in the page and in its
# worker; _initialize builds its statics.
add_executable(page web/module/page.cc)
target_link_libraries(page PRIVATE textio)
add_executable(page_simd web/module/page.cc)
target_link_libraries(page_simd PRIVATE textio_simd)
set_target_properties(page page_simd PROPERTIES SUFFIX .wasm)
# Its exports are the entry points that web/module/page.cc marks with DERIV_EXPORT, by
# name, and no other: exporting every public symbol would export, and so keep, libc++'s own.
file(READ web/module/page.cc page_source)
string(REGEX MATCHALL "\nDERIV_EXPORT [^(\n]*[ *][a-z_0-9]+\\(" entry_points "${page_source}")
string(REGEX MATCHALL "\nDERIV_EXPORT " marks "${page_source}")
list(LENGTH marks marked)
list(LENGTH entry_points named)
if(NOT marked EQUAL named)
  message(FATAL_ERROR "web/module/page.cc marks ${marked} entry points, of which ${named} name their "
                      "function on the line of DERIV_EXPORT: each must, to be exported")
endif()
set(page_exports -Wl,--export=_initialize)
foreach(entry IN LISTS entry_points)
  string(REGEX REPLACE ".*[ *]([a-z_0-9]+)\\($" "\\1" name "${entry}")
  list(APPEND page_exports -Wl,--export=${name})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS web/module/page.cc)
# The stack below the statics, so that a stack overflow traps instead of overwriting them;
# the names of the functions left out, which only a debugger reads.
foreach(module page page_simd)
  target_link_options(${module} PRIVATE -mexec-model=reactor ${page_exports} -Wl,--stack-first
                      -Wl,-z,stack-size=1048576 -Wl,--strip-all)
endforeach()

# The renderings of the page's build, for the comparison with the native one: a WASI
# program that node runs with the files of the machine (web/tests/run_wasi.js).
add_executable(render_check web/module/render_check.cc)
target_link_libraries(render_check PRIVATE textio)
set_target_properties(render_check PROPERTIES SUFFIX .wasm)
target_link_options(render_check PRIVATE -Wl,--stack-first -Wl,-z,stack-size=1048576)

# The check that the module's one call for a sine and a cosine (musl's sincos) gives the
# bits of its separate functions at every abscissa of the sweep; a WASI program, as
# render_check is, that node runs (web/tests/run_wasi.js).
# Its SIMD build checks the SIMD module's sine and cosine the same way.
add_executable(sine_cosine_check web/module/sine_cosine_check.cc)
target_link_libraries(sine_cosine_check PRIVATE study)
add_executable(sine_cosine_check_simd web/module/sine_cosine_check.cc)
target_link_libraries(sine_cosine_check_simd PRIVATE study_simd)
foreach(check sine_cosine_check sine_cosine_check_simd)
  set_target_properties(${check} PROPERTIES SUFFIX .wasm)
  target_link_options(${check} PRIVATE -Wl,--stack-first -Wl,-z,stack-size=1048576)
endforeach()

# uPlot, esbuild and marked come from npm, pinned in web/package-lock.json; `npm ci` in
# web/ installs them before the build, which downloads nothing.
set(node_modules ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules)
set(uplot ${node_modules}/uplot/dist)
foreach(installed ${uplot}/uPlot.iife.min.js ${node_modules}/esbuild/package.json
                  ${node_modules}/marked/package.json)
  if(NOT EXISTS ${installed})
    message(FATAL_ERROR "${installed} is not installed: run tools/setup.sh --web (or `npm ci` in ${CMAKE_CURRENT_SOURCE_DIR}/web)")
  endif()
endforeach()
find_program(NODE node REQUIRED)

set(site ${CMAKE_CURRENT_BINARY_DIR}/site)
set(site_files)
# The page's script: its modules (web/src) and its worker's, bundled by esbuild into one
# script, which a page opened from a file may load.
file(GLOB page_modules CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/src/*.js)
# The worksheet's page has its script too, from the same modules.
add_custom_command(OUTPUT ${site}/page.js ${site}/laboratorio.js
                   COMMAND ${NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/make/bundle.js ${site}/page.js ${site}/laboratorio.js
                   DEPENDS ${page_modules} web/make/bundle.js ${node_modules}/esbuild/package.json VERBATIM)
list(APPEND site_files ${site}/page.js ${site}/laboratorio.js)
foreach(source index.html page.css)
  add_custom_command(OUTPUT ${site}/${source}
                     COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/web/static/${source} ${site}/${source}
                     DEPENDS web/static/${source} VERBATIM)
  list(APPEND site_files ${site}/${source})
endforeach()
# uPlot's script inside a guard of the page's own, which keeps it from failing to load
# where the browser's language tag is one Intl refuses (guard_uplot.js says how).
add_custom_command(OUTPUT ${site}/uPlot.iife.min.js
                   COMMAND ${NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/make/guard_uplot.js
                           ${uplot}/uPlot.iife.min.js ${site}/uPlot.iife.min.js
                   DEPENDS ${uplot}/uPlot.iife.min.js web/make/guard_uplot.js VERBATIM)
add_custom_command(OUTPUT ${site}/uPlot.min.css
                   COMMAND ${CMAKE_COMMAND} -E copy ${uplot}/uPlot.min.css ${site}/uPlot.min.css
                   DEPENDS ${uplot}/uPlot.min.css VERBATIM)
list(APPEND site_files ${site}/uPlot.iife.min.js ${site}/uPlot.min.css)
# The lab's worksheet as a page of the site, from its Markdown by marked (from npm too),
# with its style.
add_custom_command(OUTPUT ${site}/laboratorio.html
                   COMMAND ${NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/make/worksheet.js
                           ${CMAKE_CURRENT_SOURCE_DIR}/docs/laboratorio.md ${site}/laboratorio.html
                   DEPENDS docs/laboratorio.md web/make/worksheet.js ${node_modules}/marked/package.json VERBATIM)
add_custom_command(OUTPUT ${site}/laboratorio.css
                   COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/web/static/laboratorio.css ${site}/laboratorio.css
                   DEPENDS web/static/laboratorio.css VERBATIM)
list(APPEND site_files ${site}/laboratorio.html ${site}/laboratorio.css)
# uPlot's licence asks for its notice beside every copy.
add_custom_command(OUTPUT ${site}/uPlot.LICENSE
                   COMMAND ${CMAKE_COMMAND} -E copy ${uplot}/../LICENSE ${site}/uPlot.LICENSE
                   DEPENDS ${uplot}/../LICENSE VERBATIM)
list(APPEND site_files ${site}/uPlot.LICENSE)
# The modules as scripts that hold their bytes: a page opened from a file may load
# scripts but not fetch a file beside it. The SIMD one in module.js, which every visit
# loads; the plain one in module_plain.js, which the page loads only in a browser without
# SIMD: carried in module.js as well, it would cost every visit 40 KB more over the
# network, some 200 ms to the first answer on a slow phone's connection.
foreach(script_module module.js:derivModuleSimd:page_simd module_plain.js:derivModule:page)
  string(REPLACE ":" ";" script_module ${script_module})
  list(GET script_module 0 script)
  list(GET script_module 1 variable)
  list(GET script_module 2 module)
  add_custom_command(OUTPUT ${site}/${script}
                     COMMAND ${NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/make/embed.js ${site}/${script}
                             ${variable}=$<TARGET_FILE:${module}>
                     DEPENDS ${module} web/make/embed.js VERBATIM)
  list(APPEND site_files ${site}/${script})
endforeach()
# The page in one file, deriv.html, for a course site or a mail: the site's files inside
# it, and each page of the site that index.html links to (the worksheet) as a section of
# its own. Written from all of the site's other files, so it comes after them.
add_custom_command(OUTPUT ${site}/deriv.html
                   COMMAND ${NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/make/one_file.js ${site} ${site}/deriv.html
                   DEPENDS ${site_files} web/make/one_file.js VERBATIM)
list(APPEND site_files ${site}/deriv.html)
# The app a phone keeps, where the site is served over HTTPS or from localhost: its
# manifest and icons, and the service worker that keeps the site's files offline (not
# deriv.html, which needs none of it), written last with the version of those files.
add_custom_command(OUTPUT ${site}/icon-192.png ${site}/icon-512.png
                   COMMAND ${NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/make/icons.js ${site} 192 512
                   DEPENDS web/make/icons.js VERBATIM)
add_custom_command(OUTPUT ${site}/manifest.webmanifest
                   COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/web/static/manifest.webmanifest
                           ${site}/manifest.webmanifest
                   DEPENDS web/static/manifest.webmanifest VERBATIM)
set(kept index.html page.js page.css module.js module_plain.js uPlot.iife.min.js uPlot.min.css uPlot.LICENSE
         laboratorio.html laboratorio.css laboratorio.js manifest.webmanifest icon-192.png icon-512.png)
list(TRANSFORM kept PREPEND ${site}/ OUTPUT_VARIABLE kept_files)
add_custom_command(OUTPUT ${site}/sw.js
                   COMMAND ${NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/make/offline.js ${site} ${site}/sw.js ${kept}
                   DEPENDS ${kept_files} web/make/offline.js web/src/offline_worker.js VERBATIM)
list(APPEND site_files ${site}/icon-192.png ${site}/icon-512.png ${site}/manifest.webmanifest ${site}/sw.js)
add_custom_target(site ALL DEPENDS ${site_files})

# The tests: the module alone under node; the same characters as the native build's; and
# the page in a real browser. The last two compare with the native programs, of the
# default build unless told another, which a test of its own, native_build, builds first
# (native_build.sh), so that they run only with its programs there and up to date.
set(DERIV_NATIVE_BUILD ${CMAKE_CURRENT_SOURCE_DIR}/build/default CACHE PATH
    "The native build whose programs the page's tests compare with")
if(NOT EXISTS ${DERIV_NATIVE_BUILD}/CMakeCache.txt)
  if(DERIV_NATIVE_BUILD STREQUAL "${CMAKE_CURRENT_SOURCE_DIR}/build/default")
    message(STATUS "No native build in ${DERIV_NATIVE_BUILD}: the page's tests configure and build it first")
  else()
    message(WARNING "${DERIV_NATIVE_BUILD} (DERIV_NATIVE_BUILD) holds no native build: the page's "
                    "tests, which compare with its programs, will stop at once")
  endif()
endif()
enable_testing()
# Each of the two builds of the module alike; the one with SIMD gives the other's bytes.
foreach(module page page_simd)
  string(REPLACE page "" suffix ${module})
  set(build plain)
  if(suffix)
    set(build simd)
  endif()
  foreach(name module sweep_parts)
    add_test(NAME ${name}${suffix} COMMAND ${NODE} --test web/tests/${name}.test.js
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${name}${suffix} PROPERTIES ENVIRONMENT
      "DERIV_MODULE=$<TARGET_FILE:${module}>;DERIV_MODULE_PLAIN=$<TARGET_FILE:page>;DERIV_MODULE_BUILD=${build}")
  endforeach()
endforeach()
foreach(check sine_cosine sine_cosine_simd)
  string(REPLACE sine_cosine sine_cosine_check program ${check})
  add_test(NAME ${check} COMMAND ${NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/tests/run_wasi.js
                                 $<TARGET_FILE:${program}>)
endforeach()
# The worksheet's figures as the page's module gives them.
add_test(NAME worksheet_figures COMMAND ${NODE} --test web/tests/worksheet_figures.test.js
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(worksheet_figures PROPERTIES ENVIRONMENT DERIV_MODULE=$<TARGET_FILE:page>)
add_test(NAME native_build
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/web/tests/native_build.sh ${CMAKE_COMMAND}
                 ${CMAKE_CURRENT_SOURCE_DIR} ${DERIV_NATIVE_BUILD})
set_tests_properties(native_build PROPERTIES FIXTURES_SETUP native)
# The renderings in parts that run at once: the page's build is some fifty times slower
# than the native one at them, and each part takes a few seconds.
foreach(kind_parts page:4 native:4 random:8)
  string(REPLACE ":" ";" kind_parts ${kind_parts})
  list(GET kind_parts 0 kind)
  list(GET kind_parts 1 parts)
  math(EXPR last "${parts} - 1")
  foreach(part RANGE ${last})
    add_test(NAME render_same_${kind}_${part}
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/web/tests/render_same.sh ${NODE}
                     $<TARGET_FILE:render_check> ${DERIV_NATIVE_BUILD}/render_check
                     ${CMAKE_CURRENT_BINARY_DIR} ${kind} ${part} ${parts})
    set_tests_properties(render_same_${kind}_${part} PROPERTIES FIXTURES_REQUIRED native)
  endforeach()
endforeach()
# Each file of browser tests starts its own browser and writes its own screenshots, so
# the files run at once; each takes a browser and the sweep's workers, and starts first,
# being the longest.
foreach(name deriv convergenza lab zoom sweep_workers access policy drawn one_file axe missing offline)
  add_test(NAME browser_${name} COMMAND ${NODE} --test web/tests/${name}.test.js
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(browser_${name} PROPERTIES
    FIXTURES_REQUIRED native PROCESSORS 2 COST 100
    ENVIRONMENT "DERIV_SITE=${site};DERIV=${DERIV_NATIVE_BUILD}/deriv;CONVERGENZA=${DERIV_NATIVE_BUILD}/convergenza;DERIV_SCREENSHOTS=${CMAKE_CURRENT_BINARY_DIR}")
endforeach()
# What a student sees, in each engine a class brings: Chromium, Firefox and WebKit, one
# test each (tools/setup.sh --all installs the last two; without them their tests are
# skipped, or fail where DERIV_TEST_ENGINES=required, as in CI).
foreach(engine chromium firefox webkit)
  add_test(NAME browser_engines_${engine} COMMAND ${NODE} --test web/tests/engines.test.js
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(browser_engines_${engine} PROPERTIES
    FIXTURES_REQUIRED native PROCESSORS 2 COST 100
    ENVIRONMENT "DERIV_ENGINE=${engine};DERIV_SITE=${site};DERIV=${DERIV_NATIVE_BUILD}/deriv;CONVERGENZA=${DERIV_NATIVE_BUILD}/convergenza")
endforeach()
