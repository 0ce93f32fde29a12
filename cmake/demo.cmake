# Runs carshufl on a copy of the bundled sample in the build tree (the
# checked-in file never changes), dumping the copy before and after, and
# shows the car lines that changed.
#   cmake -DCARSHUFL=... -DRRDUMP=... -DSAMPLE=... -DWORK=... -P demo.cmake
file(MAKE_DIRECTORY "${WORK}")
file(COPY_FILE "${SAMPLE}" "${WORK}/SAMPLE.RR")
execute_process(COMMAND "${RRDUMP}" SAMPLE.RR WORKING_DIRECTORY "${WORK}" OUTPUT_FILE before.txt
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "rrdump ended with status ${status}")
endif()

message(STATUS "carshufl SAMPLE.RR (in ${WORK})")
execute_process(COMMAND "${CARSHUFL}" SAMPLE.RR WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "carshufl ended with status ${status}")
endif()

execute_process(COMMAND "${RRDUMP}" SAMPLE.RR WORKING_DIRECTORY "${WORK}" OUTPUT_FILE after.txt)
message(STATUS "what the run changed (rrdump before.txt against after.txt):")
execute_process(COMMAND diff before.txt after.txt WORKING_DIRECTORY "${WORK}")
