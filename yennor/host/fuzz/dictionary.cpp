#include "fuzz/dictionary.h"

#include "kernel/call_table.h"
#include "kernel/init_types.h"
#include "varnel/status/error.h"
#include "ytypes.h"

namespace yhost::fuzz {

Dictionary MakeDictionary(std::vector<uint64_t> immediates) {
  Dictionary d;
  for (const InitType& type : AllInitTypes()) d.init_types.push_back(type.type);
#define Y_ERROR_VALUE(name, value, crash_text) \
  if (value != 0) d.errors.push_back(value);
  VRNL_ERROR_CODES(Y_ERROR_VALUE)
#undef Y_ERROR_VALUE
  // The exit call never returns: failing it is no kernel's answer.
  for (const CallInfo& call : AllCalls())
    if (call.number != kYennorProcessExit) d.calls.push_back(call.number);
  d.immediates = std::move(immediates);
  return d;
}

}  // namespace yhost::fuzz
