# Freestanding build of the image: no host headers or libraries, no
# exceptions or RTTI, integer registers only, static at a fixed address.
# Frame pointers are kept: the stand-in's backtraces walk them.
#
#   yennor_image_library(NAME SOURCES... [LINK libs...])
#       a static library compiled with the image's options
#   yennor_image(NAME SOURCES... [LINK libs...])
#       an image: the sources plus crt0 and the given libraries

execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
  OUTPUT_VARIABLE YENNOR_CLANG_RESOURCE_DIR
  OUTPUT_STRIP_TRAILING_WHITESPACE)

set(YENNOR_IMAGE_COMPILE_OPTIONS
    -ffreestanding -fno-exceptions -fno-rtti -mgeneral-regs-only
    -fno-stack-protector -fno-pic -fno-pie -fno-asynchronous-unwind-tables
    -fno-threadsafe-statics -nostdinc -isystem ${YENNOR_CLANG_RESOURCE_DIR}/include
    -O2 -g -Wall -Wextra -ffunction-sections -fdata-sections
    -fno-omit-frame-pointer)
# Sections nothing reaches are dropped (_start stays, whatever the entry).
# The libraries are bitcode for ThinLTO, so the gate and the port poll are
# inlined into the program's loop while each stays compiled in one source;
# ThinLTO keeps every source's own FILE symbol, as the hygiene check wants.
set(YENNOR_IMAGE_LINK_OPTIONS
    -nostdlib -static -fuse-ld=lld -Wl,-e,_start -Wl,--no-undefined
    -flto=thin -Wl,--gc-sections -Wl,--undefined=_start)

function(_yennor_image_options target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX,C,ASM>:${YENNOR_IMAGE_COMPILE_OPTIONS}>)
endfunction()

function(yennor_image_library name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  add_library(${name} STATIC ${ARG_UNPARSED_ARGUMENTS})
  _yennor_image_options(${name})
  target_compile_options(${name} PRIVATE -flto=thin)
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
endfunction()

function(yennor_image name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS} $<TARGET_OBJECTS:crt0>)
  _yennor_image_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  target_link_options(${name} PRIVATE ${YENNOR_IMAGE_LINK_OPTIONS})
endfunction()
