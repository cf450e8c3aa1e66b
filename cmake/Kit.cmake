# The kit others build their images with: the image libraries and their
# headers, the start-up object, the image build rules, yennor-run with its
# manual page and bash completion, and the CMake package Yennor. Included
# once the image libraries are defined.

# The names of the kit's sources: the image check accepts code from them
# besides the project's own.
set(YENNOR_KIT_SOURCE_NAMES)
foreach(target crt0 yennor_usr libc varnel tobrin)
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    get_filename_component(source ${source} NAME)
    list(APPEND YENNOR_KIT_SOURCE_NAMES ${source})
  endforeach()
endforeach()
set_property(GLOBAL PROPERTY YENNOR_KIT_SOURCE_NAMES ${YENNOR_KIT_SOURCE_NAMES})

# A project that adds this tree with add_subdirectory may still write
# find_package(Yennor): the targets and functions are already here.
if(NOT PROJECT_IS_TOP_LEVEL)
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/yennor-config.cmake
       "# Yennor is part of this build; its targets are defined.\n")
endif()

# Freestanding archives stay out of the host linker's way in lib/yennor;
# each library's headers have an include root of their own.
install(TARGETS yennor_image_options yennor_headers crt0 yennor_usr libc
                varnel tobrin
        EXPORT YennorTargets
        ARCHIVE DESTINATION lib/yennor
        OBJECTS DESTINATION lib/yennor)
install(TARGETS yennor-run EXPORT YennorTargets RUNTIME DESTINATION bin)
install(FILES ${YENNOR_RUN_MAN_PAGE} DESTINATION share/man/man1)
install(FILES ${YENNOR_RUN_COMPLETION}
        DESTINATION share/bash-completion/completions RENAME yennor-run)
install(DIRECTORY yennor/include/ DESTINATION include/yennor/kernel)
install(DIRECTORY lib/libc/include/ DESTINATION include/yennor/libc)
install(DIRECTORY lib/varnel DESTINATION include/yennor/varnel
        FILES_MATCHING PATTERN "*.h" PATTERN host EXCLUDE)
install(DIRECTORY lib/tobrin/include/ DESTINATION include/yennor/tobrin)

install(EXPORT YennorTargets NAMESPACE Yennor:: DESTINATION lib/cmake/Yennor)
configure_file(cmake/YennorConfig.cmake.in kit/YennorConfig.cmake @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kit/YennorConfig.cmake
              cmake/YennorImage.cmake cmake/YennorImageTest.cmake
              cmake/run_image_test.cmake cmake/check_image.sh
        DESTINATION lib/cmake/Yennor)
