// yennor-run-docs MAN_PAGE COMPLETION: writes yennor-run's manual page and
// its bash completion, both from the options table; the build runs it.
#include <cstdio>
#include <string>

#include "run/completion.h"
#include "run/man_page.h"

namespace {

bool Write(const char* path, const std::string& text) {
  FILE* file = std::fopen(path, "we");
  if (file == nullptr) {
    std::perror(path);
    return false;
  }
  const bool written = std::fputs(text.c_str(), file) >= 0;
  if (std::fclose(file) == 0 && written) return true;
  std::fprintf(stderr, "yennor-run-docs: cannot write %s\n", path);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: yennor-run-docs MAN_PAGE COMPLETION\n", stderr);
    return 2;
  }
  return Write(argv[1], yhost::ManPage()) &&
                 Write(argv[2], yhost::BashCompletion())
             ? 0
             : 1;
}
