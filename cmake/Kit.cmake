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

# The package's version is the project's, which yennor-run --version prints
# too. A request for another major version, or a later minor one, is refused.
include(CMakePackageConfigHelpers)
set(_yennor_version_files ${CMAKE_CURRENT_BINARY_DIR}/kit/YennorConfigVersion.cmake)
if(NOT PROJECT_IS_TOP_LEVEL)
  list(APPEND _yennor_version_files
       ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/yennor-config-version.cmake)
endif()
foreach(file ${_yennor_version_files})
  write_basic_package_version_file(${file} VERSION ${PROJECT_VERSION}
                                   COMPATIBILITY SameMajorVersion)
endforeach()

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
              ${CMAKE_CURRENT_BINARY_DIR}/kit/YennorConfigVersion.cmake
              cmake/YennorImage.cmake cmake/YennorImageTest.cmake
              cmake/run_image_test.cmake cmake/check_image.sh
              cmake/run_image_test.sh cmake/link_image.sh
        DESTINATION lib/cmake/Yennor)

# What yennor-run's --report writes, for the kit's users to check reports
# against.
install(FILES yennor/host/run/report.schema.json DESTINATION share/yennor)

# The sources the installed libraries and start-up object were built from,
# under their paths in this tree, so that gdb can list them once this tree
# is gone; yennor.gdb maps the paths their debug information records to
# them. It is written at install time, when the prefix is known.
set(_yennor_kit_sources share/yennor/src)
install(DIRECTORY crt0 DESTINATION ${_yennor_kit_sources}
        FILES_MATCHING PATTERN "*.S")
install(DIRECTORY yennor/include yennor/usr
        DESTINATION ${_yennor_kit_sources}/yennor)
install(DIRECTORY lib/libc lib/varnel lib/tobrin
        DESTINATION ${_yennor_kit_sources}/lib
        FILES_MATCHING PATTERN "*.h" PATTERN "*.cpp" PATTERN host EXCLUDE)
install(CODE "set(YENNOR_SOURCE_DIR [==[${PROJECT_SOURCE_DIR}]==])
set(_yennor_gdb_template [==[${PROJECT_SOURCE_DIR}/cmake/yennor.gdb.in]==])")
install(CODE [[
  set(YENNOR_KIT_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(_yennor_gdb_script "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/yennor/yennor.gdb")
  message(STATUS "Installing: ${_yennor_gdb_script}")
  configure_file("${_yennor_gdb_template}" "${_yennor_gdb_script}" @ONLY)
]])
