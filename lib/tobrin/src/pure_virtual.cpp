// The C++ ABI's handler for a call through a pure virtual slot. An
// unoptimised build emits the vtables of abstract classes (the string
// builders'), and their pure slots name it; a call through one is a fault,
// so it traps where the backtrace shows who made it.
extern "C" [[noreturn]] void __cxa_pure_virtual() { __builtin_trap(); }
