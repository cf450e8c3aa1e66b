# yennor_hygiene_test(TARGET) adds a CTest test that checks the image built
# by TARGET against the freestanding rules (check_image.sh).
set(YENNOR_HYGIENE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_image.sh)

function(yennor_hygiene_test target)
  add_test(NAME hygiene_${target}
           COMMAND bash ${YENNOR_HYGIENE_SCRIPT} $<TARGET_FILE:${target}>
                   ${PROJECT_SOURCE_DIR})
endfunction()
