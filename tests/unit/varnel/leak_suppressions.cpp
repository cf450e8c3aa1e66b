// String blocks are never released, by design: the image's heap cannot take
// memory back. Every other leak is still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:vrnl::String::String\n";
}
