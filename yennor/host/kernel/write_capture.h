// A UserSpace that passes everything through and notes, for each field of
// a call's record that points to one 64-bit word (CallField::is_out_word),
// the value the call wrote there: the handles, addresses and counts the
// trace and the report show after it.
#pragma once

#include "kernel/kernel.h"
#include "kernel/user_space.h"

namespace yhost {

class WriteCapture : public UserSpace {
 public:
  // Notes writes into `record`, whose fields must have been read.
  WriteCapture(UserSpace& user, const CallInfo& info, CallRecord& record)
      : user_(user), info_(info), record_(record) {}

  bool Read(uint64_t addr, void* out, uint64_t size) override {
    return user_.Read(addr, out, size);
  }
  bool WriteAll(std::span<const UserWrite> writes) override;
  std::optional<std::string> ReadString(uint64_t addr,
                                        uint64_t max_size) override {
    return user_.ReadString(addr, max_size);
  }
  Result<uint64_t> Map(uint64_t size) override { return user_.Map(size); }

 private:
  UserSpace& user_;
  const CallInfo& info_;
  CallRecord& record_;
};

}  // namespace yhost
