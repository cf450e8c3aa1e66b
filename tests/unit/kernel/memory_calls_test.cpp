// Memory object creation and mapping.
#include <gtest/gtest.h>

#include <functional>

#include "kernel_harness.h"
#include "varnel/status/error.h"
#include "ytypes.h"

namespace yhost {
namespace {

// The image's own address space, received from the init port.
uint64_t TakeVmas(KernelHarness& h) {
  return h.Take(kYennorPortPoll, h.kernel().init_port()).caps[0];
}

Scenario WithVmas() {
  return Scenario{{InitMsg(0x40000001, ObjectKind::kAddressSpace)}};
}

TEST(MemoryTest, CreateAndMapRoundsUpToPages) {
  const struct {
    uint64_t size;
    uint64_t mapped;
  } cases[] = {{1, 4096}, {4096, 4096}, {4097, 8192}, {0x10000, 0x10000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    KernelHarness h(WithVmas());
    const uint64_t vmas = TakeVmas(h);
    const uint64_t vmmo = h.CreateMemoryObject(c.size);
    EXPECT_EQ(vmmo, 3u);
    const uint64_t vaddr = h.Put(0);
    ASSERT_EQ(h.Call(kYennorAddressSpaceMap, {vmas, 0, vmmo, vaddr}).result,
              vrnl::OK);
    EXPECT_EQ(h.memory().mapped_sizes(), std::vector<uint64_t>{c.mapped});
    EXPECT_EQ(h.Get(vaddr), FakeUserSpace::kMapBase);
  }
}

TEST(MemoryTest, CreateErrors) {
  const struct {
    const char* what;
    uint64_t size;
    bool bad_out;
    uint64_t expected;
  } cases[] = {
      {"size 0", 0, false, vrnl::INVALID_ARGUMENT},
      {"just over 1 GiB", (uint64_t{1} << 30) + 1, false, vrnl::EXHAUSTED},
      {"all bits", ~uint64_t{0}, false, vrnl::EXHAUSTED},
      {"bad result pointer", 64, true, vrnl::INVALID_ARGUMENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KernelHarness h;
    const uint64_t out = c.bad_out ? kBadAddr : h.Put(0);
    EXPECT_EQ(h.Call(kYennorMemoryObjectCreate, {c.size, out}).result,
              c.expected);
    EXPECT_EQ(h.CreateMemoryObject(1 << 30), 2u) << "nothing was issued";
  }
}

TEST(MemoryTest, MapErrors) {
  struct Case {
    const char* what;
    // Fills in the map record's fields; gets the image's vmas and a fresh,
    // unmapped memory object.
    std::function<void(KernelHarness&, uint64_t& vmas, uint64_t& offset,
                       uint64_t& vmmo, uint64_t& vaddr)>
        setup;
    uint64_t expected;
  };
  using H = KernelHarness;
  const Case cases[] = {
      {"no such vmas",
       [](H&, uint64_t& vmas, uint64_t&, uint64_t&, uint64_t&) { vmas = 50; },
       vrnl::CAP_NOT_FOUND},
      {"vmas is a memory object",
       [](H&, uint64_t& vmas, uint64_t&, uint64_t& vmmo, uint64_t&) {
         vmas = vmmo;
       },
       vrnl::CAP_WRONG_TYPE},
      {"vmas without write",
       [](H& h, uint64_t& vmas, uint64_t&, uint64_t&, uint64_t&) {
         vmas = h.Duplicate(vmas, ~kYennorPerm_Write);
       },
       vrnl::CAP_PERMISSION_DENIED},
      {"no such memory object",
       [](H&, uint64_t&, uint64_t&, uint64_t& vmmo, uint64_t&) { vmmo = 0; },
       vrnl::CAP_NOT_FOUND},
      {"memory object is the vmas",
       [](H&, uint64_t& vmas, uint64_t&, uint64_t& vmmo, uint64_t&) {
         vmmo = vmas;
       },
       vrnl::CAP_WRONG_TYPE},
      {"offset chosen by the caller",
       [](H&, uint64_t&, uint64_t& offset, uint64_t&, uint64_t&) {
         offset = 0x400000;
       },
       vrnl::UNIMPLEMENTED},
      {"already mapped",
       [](H& h, uint64_t& vmas, uint64_t&, uint64_t& vmmo, uint64_t&) {
         h.Call(kYennorAddressSpaceMap, {vmas, 0, vmmo, h.Put(0)});
       },
       vrnl::UNIMPLEMENTED},
      {"bad vaddr",
       [](H&, uint64_t&, uint64_t&, uint64_t&, uint64_t& vaddr) {
         vaddr = kBadAddr;
       },
       vrnl::INVALID_ARGUMENT},
      {"read-only vaddr",
       [](H& h, uint64_t&, uint64_t&, uint64_t&, uint64_t& vaddr) {
         h.memory().MakeReadOnly(vaddr, 8);
       },
       vrnl::INVALID_ARGUMENT},
      {"no memory to map",
       [](H& h, uint64_t&, uint64_t&, uint64_t&, uint64_t&) {
         h.memory().FailMaps();
       },
       vrnl::EXHAUSTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KernelHarness h(WithVmas());
    uint64_t vmas = TakeVmas(h), offset = 0, vmmo = h.CreateMemoryObject(100);
    uint64_t vaddr = h.Put(0);
    c.setup(h, vmas, offset, vmmo, vaddr);
    const size_t maps = h.memory().mapped_sizes().size();
    EXPECT_EQ(
        h.Call(kYennorAddressSpaceMap, {vmas, offset, vmmo, vaddr}).result,
        c.expected);
    EXPECT_EQ(h.memory().mapped_sizes().size(), maps) << "nothing mapped";
    if (vaddr != kBadAddr) EXPECT_EQ(h.Get(vaddr), 0u) << "nothing written";
  }
}

TEST(MemoryTest, AnUnwritableVaddrLeavesTheObjectUnmapped) {
  KernelHarness h(WithVmas());
  const uint64_t vmas = TakeVmas(h);
  const uint64_t vmmo = h.CreateMemoryObject(100);
  const uint64_t vaddr = h.Put(0);
  h.memory().MakeReadOnly(vaddr, 8);
  EXPECT_EQ(h.Call(kYennorAddressSpaceMap, {vmas, 0, vmmo, vaddr}).result,
            vrnl::INVALID_ARGUMENT);
  h.memory().MakeReadOnly(0, 0);
  EXPECT_EQ(h.Call(kYennorAddressSpaceMap, {vmas, 0, vmmo, vaddr}).result,
            vrnl::OK);
}

// Fault injection: the record is read for the trace, nothing is serviced.
TEST(MemoryTest, ARefusedCallReadsItsRecordAndChangesNothing) {
  KernelHarness h(WithVmas());
  TakeVmas(h);
  const uint64_t out = h.Put(0);
  const uint64_t fields[] = {64, out};
  const uint64_t record = h.Alloc(sizeof(fields));
  h.memory().Poke(record, fields, sizeof(fields));
  const CallRecord refused = h.kernel().Inject(
      kYennorMemoryObjectCreate, record, h.memory(), vrnl::EXHAUSTED);
  EXPECT_EQ(refused.result, vrnl::EXHAUSTED);
  EXPECT_TRUE(refused.injected);
  EXPECT_TRUE(refused.fields_read);
  EXPECT_EQ(refused.fields[0], 64u);
  EXPECT_EQ(refused.fields[1], out);
  EXPECT_EQ(h.Get(out), 0u) << "no handle was written";
  EXPECT_EQ(h.CreateMemoryObject(64), 3u) << "no handle was issued";
  // Neither is a record the image cannot read, nor a number with none.
  EXPECT_FALSE(
      h.kernel()
          .Inject(kYennorAddressSpaceMap, kBadAddr, h.memory(), vrnl::EMPTY)
          .fields_read);
  const CallRecord unknown =
      h.kernel().Inject(0x1234, record, h.memory(), vrnl::EMPTY);
  EXPECT_FALSE(unknown.fields_read);
  EXPECT_EQ(unknown.result, vrnl::EMPTY);
  EXPECT_TRUE(h.memory().mapped_sizes().empty());
}

// The trace and the report show what a call wrote back: the new handle, the
// address chosen; nothing for a call that failed, even one that wrote first.
TEST(MemoryTest, WrittenBackValuesAreRecordedForCallsThatSucceed) {
  KernelHarness h(WithVmas());
  const uint64_t vmas = TakeVmas(h);
  const CallRecord create = h.Call(kYennorMemoryObjectCreate, {4096, h.Put(0)});
  EXPECT_EQ(create.written_mask, 0b10);
  EXPECT_EQ(create.written[1], 3u);
  const CallRecord map =
      h.Call(kYennorAddressSpaceMap, {vmas, 0, create.written[1], h.Put(0)});
  EXPECT_EQ(map.written_mask, 0b1000);
  EXPECT_EQ(map.written[3], FakeUserSpace::kMapBase);
  // Mapped already: refused after the result pointer was rewritten.
  const CallRecord again =
      h.Call(kYennorAddressSpaceMap, {vmas, 0, create.written[1], h.Put(7)});
  EXPECT_EQ(again.result, vrnl::UNIMPLEMENTED);
  EXPECT_EQ(again.written_mask, 0);
  EXPECT_EQ(h.Call(kYennorMemoryObjectCreate, {0, h.Put(0)}).written_mask, 0);
}

}  // namespace
}  // namespace yhost
