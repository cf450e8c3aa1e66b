# One line per image test: run an image under yennor-run and check how it
# ends, what it writes and, optionally, its capability slots.
#
#   yennor_add_image_test(NAME IMAGE target-or-path
#                         [ARGS yennor-run options...]
#                         [ENDING status n | signal SIGNAME | timeout]
#                         [STATUS n]                 (ENDING status n)
#                         [LINES line... | LINES_FILE file]
#                         [SLOTS name=value...])
#
# The image must end as ENDING says: exit with status n (the default is
# status 0), be killed by the signal SIGNAME, or run into yennor-run's
# --timeout. It must write exactly the given debug lines, in order: none
# when neither LINES nor LINES_FILE is given; "" in LINES is an empty line.
# LINES_FILE is relative to the calling directory and holds one line per
# line; a line with a semicolon needs it, as CMake would split it in LINES.
# SLOTS are compared with the slots of yennor-run's report, read at the exit
# call. A failing test prints what differs first and the command it ran.
# The test carries the label image.
#
# With the cache variable YENNOR_COVERAGE_FILE set to a file, each run adds
# the lines and functions it executed to that lcov tracefile
# (yennor-run --coverage), so a whole suite merges into one; such tests
# carry the label coverage too. A test whose ARGS have --gdb or
# --count-instructions, which coverage cannot join, runs uncovered.

# ENDING's words as KIND and VALUE in the calling scope, or a configure
# error naming the test.
function(_yennor_image_test_ending name words kind_var value_var)
  set(kind)
  list(LENGTH words count)
  if(count GREATER 0)
    list(GET words 0 kind)
  endif()
  set(value)
  if(count EQUAL 2)
    list(GET words 1 value)
  endif()
  if(NOT ((kind STREQUAL "status" AND value MATCHES "^(0[xX][0-9a-fA-F]+|[0-9]+)$") OR
          (kind STREQUAL "signal" AND value MATCHES "^SIG[A-Z0-9]+$") OR
          (kind STREQUAL "timeout" AND count EQUAL 1)))
    list(JOIN words " " given)
    message(FATAL_ERROR "yennor_add_image_test(${name}): ENDING is 'status N', "
                        "'signal SIGNAME' or 'timeout', not '${given}'")
  endif()
  set(${kind_var} ${kind} PARENT_SCOPE)
  set(${value_var} ${value} PARENT_SCOPE)
endfunction()

function(yennor_add_image_test name)
  # PARSE_ARGV keeps empty arguments: an empty line is a line.
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "IMAGE;STATUS;LINES_FILE"
                        "ARGS;ENDING;LINES;SLOTS")
  if(NOT ARG_IMAGE)
    message(FATAL_ERROR "yennor_add_image_test(${name}): IMAGE is required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "yennor_add_image_test(${name}): unexpected "
                        "arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(DEFINED ARG_LINES AND ARG_LINES_FILE)
    message(FATAL_ERROR "yennor_add_image_test(${name}): LINES or "
                        "LINES_FILE, not both")
  endif()
  if(DEFINED ARG_STATUS AND DEFINED ARG_ENDING)
    message(FATAL_ERROR "yennor_add_image_test(${name}): STATUS or "
                        "ENDING, not both")
  endif()
  set(image ${ARG_IMAGE})
  if(TARGET ${image})
    set(image $<TARGET_FILE:${image}>)
  endif()
  if(DEFINED ARG_STATUS)
    set(ARG_ENDING status ${ARG_STATUS})
  elseif(NOT DEFINED ARG_ENDING AND NOT "ENDING" IN_LIST ARG_KEYWORDS_MISSING_VALUES)
    set(ARG_ENDING status 0)
  endif()
  _yennor_image_test_ending(${name} "${ARG_ENDING}" ending_kind ending_value)

  # The expectations go to a file of their own, so that options and lines
  # reach the check whatever characters they hold.
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/image_tests)
  set(lines_file ${dir}/${name}.lines)
  if(ARG_LINES_FILE)
    get_filename_component(lines_file ${ARG_LINES_FILE} ABSOLUTE)
  elseif(DEFINED ARG_LINES)
    list(JOIN ARG_LINES "\n" lines)
    file(WRITE ${lines_file} "${lines}\n")
  else()
    file(WRITE ${lines_file} "")
  endif()
  set(expectations "set(YENNOR_RUN [==[$<TARGET_FILE:Yennor::yennor-run>]==])\n")
  string(APPEND expectations "set(IMAGE [==[${image}]==])\n")
  foreach(arg IN LISTS ARG_ARGS)
    string(APPEND expectations "list(APPEND ARGS [==[${arg}]==])\n")
  endforeach()
  string(APPEND expectations "set(ENDING_KIND [==[${ending_kind}]==])\n")
  string(APPEND expectations "set(ENDING_VALUE [==[${ending_value}]==])\n")
  string(APPEND expectations "set(LINES_FILE [==[${lines_file}]==])\n")
  foreach(slot IN LISTS ARG_SLOTS)
    string(APPEND expectations "list(APPEND SLOTS [==[${slot}]==])\n")
  endforeach()
  string(APPEND expectations "set(REPORT [==[${dir}/${name}.json]==])\n")
  set(covered FALSE)
  if(YENNOR_COVERAGE_FILE AND NOT ARG_ARGS MATCHES "(^|;)--(gdb|count-instructions)")
    set(covered TRUE)
    string(APPEND expectations
           "set(COVERAGE [==[${YENNOR_COVERAGE_FILE}]==])\n")
  endif()
  file(GENERATE OUTPUT ${dir}/${name}.cmake CONTENT "${expectations}")

  add_test(NAME ${name}
           COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run_image_test.sh
                   ${CMAKE_COMMAND} ${dir}/${name}.cmake)
  if(covered)
    set_tests_properties(${name} PROPERTIES LABELS "image;coverage")
  else()
    set_tests_properties(${name} PROPERTIES LABELS image)
  endif()
endfunction()
