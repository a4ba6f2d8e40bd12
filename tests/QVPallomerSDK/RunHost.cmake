# Runs the host on a model and checks its exit status and its one-line report.
# Usage: cmake -DHOST=<qvhost> -DWORK=<folder> -DMODEL=<name> [-DMAKE_MODEL=ON]
#              -DEXPECT_STATUS=<n> -DEXPECT_LINE=<regex> -P <this>
file(MAKE_DIRECTORY "${WORK}")
set(model "${WORK}/${MODEL}")
if(MAKE_MODEL)
  # One triangle: enough for the host to reach the importer.
  file(WRITE "${model}" "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
endif()
execute_process(COMMAND "${HOST}" --data "${WORK}/data" --temp "${WORK}" "${model}" "${WORK}/out.kzAvatar"
  RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(NOT status EQUAL EXPECT_STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${EXPECT_STATUS}\nstderr: ${err}\nstdout: ${out}")
endif()
string(REGEX MATCHALL "\n" newlines "${err}")
list(LENGTH newlines lines)
if(NOT lines EQUAL 1 OR NOT err MATCHES "${EXPECT_LINE}")
  message(FATAL_ERROR "report line does not match ${EXPECT_LINE}:\n${err}")
endif()
if(EXISTS "${WORK}/out.kzAvatar")
  message(FATAL_ERROR "a failed run left an output file")
endif()
