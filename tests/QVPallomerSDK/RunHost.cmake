# Runs the host on a model and checks its exit status and its report: one
# line naming the failed step, then only the library's log records of it.
# Usage: cmake -DHOST=<qvhost> -DWORK=<folder> -DMODEL=<name> [-DMAKE_MODEL=ON]
#              -DEXPECT_STATUS=<n> -DEXPECT_LINE=<regex> [-DEXPECT_LOG=<regex>] -P <this>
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
string(FIND "${err}" "\n" end)
if(end LESS 0)
  message(FATAL_ERROR "no report line:\n${err}")
endif()
math(EXPR end "${end} + 1")
string(SUBSTRING "${err}" 0 ${end} first)
string(SUBSTRING "${err}" ${end} -1 rest)
if(NOT first MATCHES "${EXPECT_LINE}")
  message(FATAL_ERROR "report line does not match ${EXPECT_LINE}:\n${err}")
endif()
if(NOT rest MATCHES "^(  QVPallomer [a-z]+: [^\n]*\n)*$")
  message(FATAL_ERROR "the report line is followed by more than the library's log records:\n${err}")
endif()
if(DEFINED EXPECT_LOG AND NOT rest MATCHES "${EXPECT_LOG}")
  message(FATAL_ERROR "the log records do not match ${EXPECT_LOG}:\n${err}")
endif()
if(EXISTS "${WORK}/out.kzAvatar")
  message(FATAL_ERROR "a failed run left an output file")
endif()
