// Whether the test runs under AddressSanitizer, whose allocator neither
// honours an address-space limit nor counts its heap as the C library's
// does: the tests that measure or exhaust memory skip those checks there.
#pragma once

namespace yhost {

constexpr bool UnderAddressSanitizer() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

}  // namespace yhost
