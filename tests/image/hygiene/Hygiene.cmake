# yennor_hygiene_test(TARGET [SYSCALLS N]) adds a CTest test that checks the
# image built by TARGET against the freestanding rules (check_image.sh);
# SYSCALLS also asks for exactly N `syscall` instructions and the gate.
set(YENNOR_HYGIENE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_image.sh)

function(yennor_hygiene_test target)
  cmake_parse_arguments(ARG "" "SYSCALLS" "" ${ARGN})
  add_test(NAME hygiene_${target}
           COMMAND bash ${YENNOR_HYGIENE_SCRIPT} $<TARGET_FILE:${target}>
                   ${PROJECT_SOURCE_DIR} ${ARG_SYSCALLS})
endfunction()
