# Options shared by every host-side target (stand-in kernel, tests, benchmark).
# Link `yennor_host_options` to get the warnings and, with
# -DYENNOR_SANITIZE=ON, AddressSanitizer and UndefinedBehaviorSanitizer.

option(YENNOR_SANITIZE "Build host targets with ASan and UBSan" OFF)

add_library(yennor_host_options INTERFACE)
target_compile_options(yennor_host_options INTERFACE -Wall -Wextra)
if(YENNOR_SANITIZE)
  set(_yennor_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)
  target_compile_options(yennor_host_options INTERFACE ${_yennor_sanitizers})
  target_link_options(yennor_host_options INTERFACE ${_yennor_sanitizers})
endif()
