// For hosted builds only. String blocks are never released, by design: the
// image's heap cannot take memory back. LeakSanitizer is told so; every
// other leak is still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:vrnl::String::String\n";
}
