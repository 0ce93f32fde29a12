# Runs carshufl on a copy of the bundled sample in the build tree (the
# checked-in file never changes), dumping the copy before and after, and
# shows the car lines that changed; packs the result's JSON back with rrpack;
# then says where the three tools are and how to run them by name.
#   cmake -DCARSHUFL=... -DRRDUMP=... -DRRPACK=... -DSOURCE=... -DBUILD=... -DSAMPLE=... -DWORK=...
#         -P demo.cmake

# Runs a command in WORK; a failure ends the demo with its status.
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(GET ARGN 0 program)
    get_filename_component(program "${program}" NAME)
    message(FATAL_ERROR "${program} ended with status ${status}")
  endif()
endfunction()

file(MAKE_DIRECTORY "${WORK}")
file(COPY_FILE "${SAMPLE}" "${WORK}/SAMPLE.RR")
run("${RRDUMP}" SAMPLE.RR OUTPUT_FILE before.txt)

message(STATUS "carshufl SAMPLE.RR (in ${WORK})")
run("${CARSHUFL}" SAMPLE.RR)

run("${RRDUMP}" SAMPLE.RR OUTPUT_FILE after.txt)
message(STATUS "what the run changed (rrdump before.txt against after.txt):")
execute_process(COMMAND diff before.txt after.txt WORKING_DIRECTORY "${WORK}")

run("${RRDUMP}" --json SAMPLE.RR OUTPUT_FILE SAMPLE.json)
run("${RRPACK}" SAMPLE.json PACKED.RR)
file(SHA256 "${WORK}/SAMPLE.RR" shuffled)
file(SHA256 "${WORK}/PACKED.RR" packed)
if(NOT shuffled STREQUAL packed)
  message(FATAL_ERROR "rrpack SAMPLE.json PACKED.RR: PACKED.RR is not SAMPLE.RR")
endif()
message(STATUS "rrdump --json SAMPLE.RR > SAMPLE.json, rrpack SAMPLE.json PACKED.RR: the same bytes as SAMPLE.RR")

# Where the tools are, named from the source folder (where the workflow runs).
function(from_source path out)
  file(RELATIVE_PATH relative "${SOURCE}" "${path}")
  if(relative MATCHES "^\\.\\./")
    set(relative "${path}")
  endif()
  set(${out} "${relative}" PARENT_SCOPE)
endfunction()
message(STATUS "")
message(STATUS "The tools are built:")
foreach(tool IN ITEMS "${CARSHUFL}" "${RRDUMP}" "${RRPACK}")
  from_source("${tool}" shown)
  message(STATUS "  ${shown}")
endforeach()
get_filename_component(bin "${CARSHUFL}" DIRECTORY)
from_source("${bin}" bin)
from_source("${BUILD}" build)
message(STATUS "To run them by name in this shell, from this folder:")
message(STATUS "  export PATH=\"$PWD/${bin}:$PATH\"")
message(STATUS "or to install them with their manual pages into ~/.local/bin:")
message(STATUS "  cmake --install ${build} --prefix ~/.local")
