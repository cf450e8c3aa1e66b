# cmake -DEXPECTATIONS=file -P run_image_test.cmake: one test of
# yennor_add_image_test. The file sets YENNOR_RUN, IMAGE, ARGS, STATUS,
# LINES_FILE, SLOTS and REPORT.
include(${EXPECTATIONS})

set(report_args)
if(SLOTS)
  set(report_args --report ${REPORT})
  file(REMOVE ${REPORT})
endif()
execute_process(COMMAND ${YENNOR_RUN} ${ARGS} ${report_args} ${IMAGE}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
set(ran "${YENNOR_RUN} ${ARGS} ${report_args} ${IMAGE}")
string(REPLACE ";" " " ran "${ran}")

# Prints the command and DETAILS unchanged, then fails with SUMMARY.
function(_fail summary details)
  message("${ran}\n${details}")
  message(FATAL_ERROR "${summary}")
endfunction()

# VAR, given in decimal or 0x hex, in decimal.
function(_decimal var)
  if(${var} MATCHES "^0[xX]")
    math(EXPR value "${${var}}" OUTPUT_FORMAT DECIMAL)
    set(${var} ${value} PARENT_SCOPE)
  endif()
endfunction()

# How the run ended: the stand-in's closing line.
string(REGEX MATCH "yennor-run: exit status ([0-9]+)" ended "${err}")
if(NOT ended)
  _fail("the image did not exit (yennor-run exit code ${code})" "${err}")
endif()
set(status ${CMAKE_MATCH_1})
set(expected_status ${STATUS})
_decimal(expected_status)
if(NOT status STREQUAL expected_status)
  _fail("exit status ${status}, expected ${expected_status}"
        "--- lines:\n${out}--- stderr:\n${err}")
endif()

# The debug lines, exactly and in order.
file(READ ${LINES_FILE} expected)
if(NOT out STREQUAL expected)
  _fail("the debug lines differ from those expected"
        "--- expected:\n${expected}--- written:\n${out}")
endif()

# The slots, from the report.
if(SLOTS)
  file(READ ${REPORT} report)
  foreach(slot ${SLOTS})
    if(NOT slot MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.+)$")
      message(FATAL_ERROR "SLOTS entry '${slot}' is not name=value")
    endif()
    set(slot_name ${CMAKE_MATCH_1})
    set(want ${CMAKE_MATCH_2})
    _decimal(want)
    string(JSON got ERROR_VARIABLE missing GET "${report}" slots ${slot_name})
    if(missing)
      _fail("the report has no slot ${slot_name}" "${report}")
    endif()
    if(NOT got STREQUAL want)
      _fail("slot ${slot_name} is ${got}, expected ${want}" "${report}")
    endif()
  endforeach()
endif()
