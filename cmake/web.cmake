# The browser build (the web preset, emscripten): carshufl.html, one page
# that holds its WebAssembly, its script and its style, and fetches nothing;
# and the tools and the unit tests as programs that node runs, on this
# machine's files, so that the same tests check the 32-bit build.

# Programs node runs: the real file system (NODERAWFS), memory up to the 4 GB
# that WebAssembly can address, and the exit status of main.
add_library(web_node INTERFACE)
target_link_options(web_node INTERFACE -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sEXIT_RUNTIME=1)
foreach(program carshufl rrdump rrpack make_sample make_corpus json_floor unit_tests)
  if(TARGET ${program})
    target_link_libraries(${program} PRIVATE web_node)
  endif()
endforeach()
# The tools beside each other in node/ (the page's own script would take the
# name carshufl.js).
set_target_properties(carshufl rrdump rrpack PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/node)

# The page: src/web/api.h exported, the shell web/carshufl.html around it.
# -sMINIFY_HTML=0: emscripten's minifier is no Debian package.
set(web_shell ${PROJECT_SOURCE_DIR}/web/carshufl.html)
set(web_link_options -sSINGLE_FILE=1 -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB
                     -sEXPORTED_RUNTIME_METHODS=ccall -sMINIFY_HTML=0 --shell-file ${web_shell})
add_executable(carshufl_page src/web/api.cpp)
target_link_libraries(carshufl_page PRIVATE driver rrdumpcore rrpackcore carshufl_warnings)
target_link_options(carshufl_page PRIVATE ${web_link_options})
set_target_properties(carshufl_page PROPERTIES OUTPUT_NAME carshufl SUFFIX .html LINK_DEPENDS ${web_shell})

# The same calls for node, for the benchmark (bench/compare.py --only web):
# a module that exports a promise of the API.
add_executable(carshufl_api src/web/api.cpp)
target_link_libraries(carshufl_api PRIVATE driver rrdumpcore rrpackcore carshufl_warnings)
target_link_options(carshufl_api PRIVATE -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB
                                         -sMODULARIZE=1 -sEXPORTED_RUNTIME_METHODS=ccall)
set_target_properties(carshufl_api PROPERTIES OUTPUT_NAME carshufl-api)
