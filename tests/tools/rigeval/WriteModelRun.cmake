# Writes a model as rigged with rigeval --write-model and rigs the folder it
# wrote: the model and the reference joints written together must give the
# same landmark figures as the first run, in Z-up (a generated case) and in
# Y-up axes (the generator's Y-up file, read with --yup).
# Usage: cmake -DRIGEVAL=<rigeval> -DMANNEQUIN=<mannequin> -DWORK=<folder> -P <this>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# run(<out-var> args...): rigeval's "body landmarks" line.
function(run out)
  execute_process(COMMAND "${RIGEVAL}" ${ARGN} --no-weights RESULT_VARIABLE status OUTPUT_VARIABLE text
                  ERROR_VARIABLE err)
  string(REGEX MATCH "body landmarks \\([0-9]+\\): mean [0-9.]+%, worst [0-9.]+%" line "${text}")
  if(NOT status EQUAL 0 OR line STREQUAL "" OR text MATCHES "cannot write")
    message(FATAL_ERROR "rigeval ${ARGN} failed (${status}):\n${text}${err}")
  endif()
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

run(first --case 3 --mixed --arms-down --write-model "${WORK}/case")
run(again --obj "${WORK}/case/model.obj" --ref "${WORK}/case/skeleton.json")
if(NOT first STREQUAL again)
  message(FATAL_ERROR "the written case rigs otherwise: ${first} / ${again}")
endif()

execute_process(COMMAND "${MANNEQUIN}" --yup --vertices 3000 "${WORK}/yup" RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the Y-up model was not made: ${status}")
endif()
run(first --obj "${WORK}/yup.obj" --yup --ref "${WORK}/yup.json" --write-model "${WORK}/yup-written")
run(again --obj "${WORK}/yup-written/model.obj" --yup --ref "${WORK}/yup-written/skeleton.json")
if(NOT first STREQUAL again)
  message(FATAL_ERROR "the written Y-up model rigs otherwise: ${first} / ${again}")
endif()
