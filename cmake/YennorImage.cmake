# Building Yennor images, the same in this tree, in a project that adds it
# with add_subdirectory, and through the installed package:
#
#   yennor_image_library(NAME [SOURCES] sources... [LINK libs...])
#       a static library of image code, bitcode for ThinLTO
#   yennor_image(NAME [SOURCES] sources... [LINK libs...])
#       an image: the sources, the start-up routine and the given libraries
#       (Yennor::tobrin brings the rest of the runtime), checked once linked
#
# Both take the freestanding options from the target Yennor::image_options,
# never from variables of the directory they are called in; the project's
# build type and own options decide the optimisation of its sources (see
# _yennor_image_defaults). An image's link runs under link_image.sh, which
# says when floating point is what failed it. A linked image must pass
# check_image.sh, which names what it refuses; a refused image is removed and
# the build fails.

function(_yennor_require_kit)
  if(NOT TARGET Yennor::image_options)
    message(FATAL_ERROR "Yennor images need the kit's targets: "
                        "find_package(Yennor REQUIRED) first")
  endif()
  # Each language the calling directory has a compiler for.
  foreach(language IN ITEMS CXX C ASM)
    if(NOT DEFINED CMAKE_${language}_COMPILER_ID OR
       CMAKE_${language}_COMPILER_ID STREQUAL "Clang")
      continue()
    endif()
    set(clang clang)
    if(language STREQUAL "CXX")
      set(clang clang++)
    endif()
    message(FATAL_ERROR "Yennor images are built with clang and lld; the "
                        "${language} compiler is ${CMAKE_${language}_COMPILER}: "
                        "configure with -DCMAKE_${language}_COMPILER=${clang}")
  endforeach()
endfunction()

# The first options of an image target, ahead of the directory's
# (add_compile_options) and the target's own, which override them. This
# tree's images and libraries are always -O2: its tests and figures are of
# that code. A project's sources follow its build type's flags, and are -O2
# only when it sets none; -g keeps file:line in yennor-run's backtraces.
function(_yennor_image_defaults target)
  get_property(tree_dir GLOBAL PROPERTY YENNOR_TREE_SOURCE_DIR)
  set(defaults -g $<$<CONFIG:>:-O2>)
  if(PROJECT_SOURCE_DIR STREQUAL tree_dir)
    set(defaults -O2 -g)
  endif()
  get_target_property(directory_options ${target} COMPILE_OPTIONS)
  if(NOT directory_options)
    set(directory_options)
  endif()
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${defaults}
                                                         ${directory_options})
endfunction()

function(yennor_image_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  _yennor_require_kit()
  add_library(${name} STATIC ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  _yennor_image_defaults(${name})
  target_compile_options(${name} PRIVATE -flto=thin)
  # PUBLIC: whatever uses image code is image code too.
  target_link_libraries(${name} PUBLIC Yennor::image_options ${ARG_LINK})
endfunction()

function(yennor_image name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  _yennor_require_kit()
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  _yennor_image_defaults(${name})
  target_link_libraries(${name} PRIVATE Yennor::image_options Yennor::crt0
                                        ${ARG_LINK})
  # A link that fails for want of the compiler's floating-point routines
  # says so, naming the functions that need them.
  set(link_image bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/link_image.sh)
  set_target_properties(${name} PROPERTIES C_LINKER_LAUNCHER "${link_image}"
                                           CXX_LINKER_LAUNCHER "${link_image}")
  # The kit's own sources and the calling project's are the known ones.
  get_property(kit_sources GLOBAL PROPERTY YENNOR_KIT_SOURCE_NAMES)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_image.sh
            --remove-refused $<TARGET_FILE:${name}>
            ${kit_sources} ${PROJECT_SOURCE_DIR}
    VERBATIM)
endfunction()
