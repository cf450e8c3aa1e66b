# The freestanding options of the image: no host headers or libraries, no
# exceptions or RTTI, integer registers only, static at a fixed address.
# Frame pointers are kept: the stand-in's backtraces walk them.
# They live on the INTERFACE target Yennor::image_options, which every image
# and image library links (YennorImage.cmake), so they hold wherever one is
# declared: in this tree, in a project that adds the tree with
# add_subdirectory, and through the installed package.
add_library(yennor_image_options INTERFACE)
add_library(Yennor::image_options ALIAS yennor_image_options)
set_target_properties(yennor_image_options PROPERTIES EXPORT_NAME image_options)
target_compile_features(yennor_image_options INTERFACE cxx_std_20)
# -nostdlibinc keeps the compiler's own freestanding headers (stdint.h) and
# drops the host's.
target_compile_options(yennor_image_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX,C,ASM>:
    -ffreestanding -fno-exceptions -fno-rtti -mgeneral-regs-only
    -fno-stack-protector -fno-pic -fno-pie -fno-asynchronous-unwind-tables
    -fno-threadsafe-statics -nostdlibinc
    -Wall -Wextra -ffunction-sections -fdata-sections
    -fno-omit-frame-pointer>)
# The optimisation and debug information are no interface options, which
# would come after a project's own: each image target starts with them
# (_yennor_image_defaults), so that what the project adds wins, and this
# directory tells the tree's own targets apart.
set_property(GLOBAL PROPERTY YENNOR_TREE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
# The entry is lld's default, _start, so that one image may ask for another
# and be refused for it. Sections nothing reaches are dropped (_start stays,
# whatever the entry). The libraries are bitcode for ThinLTO, so the
# wrappers and the port poll are inlined into the program's loop while each
# stays compiled in one source; the gate is assembly and stays one function.
# ThinLTO keeps every source's own FILE symbol, as the image check wants.
target_link_options(yennor_image_options INTERFACE
  -nostdlib -static -fuse-ld=lld -Wl,--no-undefined
  -flto=thin -Wl,--gc-sections -Wl,--undefined=_start)
