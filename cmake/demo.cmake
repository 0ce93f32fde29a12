# Runs carshufl on a copy of the bundled sample in the build tree, so the
# checked-in file never changes.
#   cmake -DCARSHUFL=... -DSAMPLE=... -DWORK=... -P demo.cmake
file(MAKE_DIRECTORY "${WORK}")
file(COPY_FILE "${SAMPLE}" "${WORK}/SAMPLE.RR")
message(STATUS "carshufl SAMPLE.RR (in ${WORK})")
execute_process(COMMAND "${CARSHUFL}" SAMPLE.RR WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "carshufl ended with status ${status}")
endif()
