# Runs the whole road on the sample model through the host and checks the
# character file: kzdump reads it whole, with the version record and the
# character's tags. With EXPECT_SAME the file must equal that file byte for
# byte.
# Usage: cmake -DHOST=<qvhost> -DKZDUMP=<kzdump> -DMANNEQUIN=<mannequin> [-DDATA=<data folder> | -DEMPTY_DATA=1]
#              -DWORK=<folder> [-DEXPECT_SAME=<file>] -P <this>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${MANNEQUIN}" --yup --vertices 3000 "${WORK}/mannequin" RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the sample model was not made: ${status}")
endif()
# Without DATA the host finds the data folder the build writes beside its bin folder.
set(data_args "")
if(DATA)
  set(data_args --data "${DATA}")
endif()
if(EMPTY_DATA)
  # A data folder without the template character: Characterize fails, and the
  # host's output names the folder and what it lacks.
  file(MAKE_DIRECTORY "${WORK}/empty-data")
  set(data_args --data "${WORK}/empty-data")
endif()
execute_process(COMMAND "${HOST}" ${data_args} --temp "${WORK}" "${WORK}/mannequin.obj" "${WORK}/mannequin.kzAvatar"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(EMPTY_DATA)
  if(NOT status EQUAL 1 OR NOT err MATCHES "qvhost: Characterize failed: -4 \\(file not found\\)"
     OR NOT err MATCHES "Characterize failed: the data folder \"[^\"]*empty-data\" holds no QV_HX3_Plus.hxAvatar")
    message(FATAL_ERROR "the missing data folder is not named (${status}):\n${out}${err}")
  endif()
  if(EXISTS "${WORK}/mannequin.kzAvatar")
    message(FATAL_ERROR "a character file was written without a data folder")
  endif()
  return()
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the road stopped (${status}):\n${out}${err}")
endif()
execute_process(COMMAND "${KZDUMP}" "${WORK}/mannequin.kzAvatar" RESULT_VARIABLE status OUTPUT_VARIABLE dump ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT dump MATCHES "\nresult: ok\n")
  message(FATAL_ERROR "kzdump does not read the file whole (${status}): ${err}")
endif()
set(order "")
string(REGEX MATCHALL "name \"(FileAppVersion|__KZ_FILE_[A-Z_]+)\"" tags "${dump}")
foreach(tag IN LISTS tags)
  string(REGEX REPLACE "name \"(.*)\"" "\\1" tag "${tag}")
  list(APPEND order "${tag}")
endforeach()
set(expected FileAppVersion __KZ_FILE_DATA_TYPE_ __KZ_FILE_PBR_INFO __KZ_FILE_FILE_TYPE_ __KZ_FILE_TRIANGLE_COUNT_INFO
  __KZ_FILE_MORPH_ANIMATION_INFO __KZ_FILE_FILE_PHYSICS_COMPATIBLE_INFO __KZ_FILE_STANDARD_SERIES_PART_INFO
  __KZ_FILE_LEGACY_AVATAR_TAG __KZ_FILE_LARGEST_IMAGE_SIZE)
if(NOT order STREQUAL expected)
  message(FATAL_ERROR "tags: ${order}\nexpected: ${expected}")
endif()
# The data type is the characterized CustomID 0x01000200.
if(NOT dump MATCHES "name \"__KZ_FILE_DATA_TYPE_\" data [0-9]+:[0-9a-f ]* 00 02 00 01\n")
  message(FATAL_ERROR "the data-type tag does not hold 0x01000200")
endif()
# Every object of the file loads through the class registry (the member
# dump), the IK manager and the solver control among them.
execute_process(COMMAND "${KZDUMP}" --members "${WORK}/mannequin.kzAvatar" RESULT_VARIABLE status OUTPUT_VARIABLE members
  ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the member dump does not load the file (${status}): ${err}")
endif()
foreach(needed "\"IKSolverDummy\"" "CIKSolverControl" "CIkMan")
  string(FIND "${members}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the member dump shows no ${needed}")
  endif()
endforeach()
if(EXPECT_SAME)
  file(SHA256 "${WORK}/mannequin.kzAvatar" now)
  file(SHA256 "${EXPECT_SAME}" before)
  if(NOT now STREQUAL before)
    message(FATAL_ERROR "the second run wrote other bytes than ${EXPECT_SAME}")
  endif()
endif()
