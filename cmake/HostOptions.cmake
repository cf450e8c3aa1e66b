# Options shared by every host-side target (stand-in kernel, tests, benchmark).
# Link `yennor_host_options` to get the warnings and, with
# -DYENNOR_SANITIZE=ON, AddressSanitizer and UndefinedBehaviorSanitizer.

# Every program is linked by lld, which writes its output with plain writes
# rather than through a shared mapping: written in one go, the file sits in
# the page cache in large folios instead of single pages, and a run of
# yennor-run faults its code in that much faster (12 % of a whole run
# against the output of the default linker, 5 % against a copy by cp).
add_link_options(-fuse-ld=lld LINKER:--no-mmap-output-file)

option(YENNOR_SANITIZE "Build host targets with ASan and UBSan" OFF)

add_library(yennor_host_options INTERFACE)
target_compile_options(yennor_host_options INTERFACE -Wall -Wextra)
if(YENNOR_SANITIZE)
  set(_yennor_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)
  target_compile_options(yennor_host_options INTERFACE ${_yennor_sanitizers})
  target_link_options(yennor_host_options INTERFACE ${_yennor_sanitizers})
endif()
