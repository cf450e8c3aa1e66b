// libdw does not survive an allocation that fails: it reads through the
// null pointer in places (its line tables) and elsewhere exits 1 itself,
// neither of which the stand-in may do. Its work runs with a cushion: a
// block set aside first and given back should Linux refuse an allocation,
// which is then tried again, so that libdw never sees a null pointer.
// Should even that fail, the stand-in ends there as its own failure, with
// its one line and exit code 4. Outside a cushion's scope an allocation
// fails as ever: the stand-in's own as std::bad_alloc.
//
// Every allocation goes through the wrappers of malloc, calloc and realloc
// (the linker's --wrap, which reaches into the static archives), and libdw
// is linked statically.
#pragma once

namespace yhost {

class DwarfMemory {
 public:
  // Throws std::bad_alloc when the cushion cannot be set aside.
  DwarfMemory();
  // Gives back what is left of the cushion.
  ~DwarfMemory();

  DwarfMemory(const DwarfMemory&) = delete;
  DwarfMemory& operator=(const DwarfMemory&) = delete;
};

}  // namespace yhost
