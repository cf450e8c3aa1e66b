# Every image is checked once linked (yennor_image). yennor_hygiene_test(TARGET
# SYSCALLS N) adds a CTest test that checks the image built by TARGET again,
# asking also for exactly N `syscall` instructions and the gate SysCall1.
function(yennor_hygiene_test target)
  cmake_parse_arguments(ARG "" "SYSCALLS" "" ${ARGN})
  get_property(kit_sources GLOBAL PROPERTY YENNOR_KIT_SOURCE_NAMES)
  add_test(NAME hygiene_${target}
           COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/check_image.sh
                   --syscalls ${ARG_SYSCALLS} $<TARGET_FILE:${target}>
                   ${kit_sources} ${PROJECT_SOURCE_DIR})
endfunction()
