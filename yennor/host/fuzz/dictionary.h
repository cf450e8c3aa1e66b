// The values the mutations draw from besides chance: the init types, the
// error codes and the call numbers of the stand-in's tables, and the
// constants the image compares with.
#pragma once

#include <cstdint>
#include <vector>

namespace yhost::fuzz {

struct Dictionary {
  std::vector<uint64_t> init_types;  // the known types, in table order
  std::vector<uint64_t> errors;      // every error code but OK
  std::vector<uint64_t> calls;       // the numbers the image may call
  std::vector<uint64_t> immediates;  // read out of the image's code
};

// The tables' values, with `immediates` from the image.
Dictionary MakeDictionary(std::vector<uint64_t> immediates);

}  // namespace yhost::fuzz
