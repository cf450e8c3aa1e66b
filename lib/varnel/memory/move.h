// Move helpers, so that the base library needs no host header.
#pragma once

namespace vrnl {

template <typename T>
struct RemoveReference {
  using type = T;
};

template <typename T>
struct RemoveReference<T&> {
  using type = T;
};

// Casts `arg` to an rvalue so that an overload taking T&& is chosen; it
// moves nothing by itself.
template <typename T>
constexpr typename RemoveReference<T>::type&& Move(T&& arg) {
  return static_cast<typename RemoveReference<T>::type&&>(arg);
}

}  // namespace vrnl
