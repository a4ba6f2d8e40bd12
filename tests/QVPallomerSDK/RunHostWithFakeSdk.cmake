# Runs a copy of the host beside a stand-in library and checks the order of
# the exports it called, its exit status and its report.
# Usage: cmake -DHOST=<qvhost> -DFAKE=<stand-in .so> -DWORK=<folder> -DEXPECT_STATUS=<n>
#              -DEXPECT_CALLS=<a;b;...> -DEXPECT_REPORT=<regex> [-DFAIL=<export:answer>]
#              [-DINTERRUPT=<export>] [-DARGS=<a;b;...>] -P <this>
# ARGS replaces the host's arguments (a model and an output in the folder).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY_FILE "${HOST}" "${WORK}/qvhost")
file(COPY_FILE "${FAKE}" "${WORK}/libQVPallomerSDK.so")
set(ENV{FAKE_SDK_LOG} "${WORK}/calls.txt")
if(FAIL)
  set(ENV{FAKE_SDK_FAIL} "${FAIL}")
endif()
if(INTERRUPT)
  set(ENV{FAKE_SDK_INTERRUPT} "${INTERRUPT}")
endif()
if(NOT ARGS)
  set(ARGS "${WORK}/model.obj" "${WORK}/out.kzAvatar")
endif()
execute_process(COMMAND "${WORK}/qvhost" ${ARGS}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "${out}${err}")
if(NOT status EQUAL EXPECT_STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${EXPECT_STATUS}\n${report}")
endif()
if(NOT report MATCHES "${EXPECT_REPORT}")
  message(FATAL_ERROR "report does not match ${EXPECT_REPORT}:\n${report}")
endif()
file(STRINGS "${WORK}/calls.txt" calls)
if(NOT calls STREQUAL EXPECT_CALLS)
  message(FATAL_ERROR "calls: ${calls}\nexpected: ${EXPECT_CALLS}")
endif()
