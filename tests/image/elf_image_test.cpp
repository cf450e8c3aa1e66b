// The ELF reader over real images and over copies broken one way each.
#include "elf/elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "image_runner.h"

namespace yhost::testing {
namespace {

ElfImage ReadOrFail(const std::string& path) {
  std::string error;
  std::optional<ElfImage> image = ElfImage::Read(path, &error);
  EXPECT_TRUE(image) << error;
  return image ? std::move(*image) : ElfImage();
}

TEST(ElfImage, EntryIsStartAndSegmentsCoverIt) {
  ElfImage image = ReadOrFail(IMAGE_CORVANE);
  const ElfSymbol* start = image.FindSymbol("_start");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(image.entry(), start->value);
  EXPECT_TRUE(start->is_function);
  bool covered = false;
  for (const LoadSegment& s : image.segments())
    covered |= (s.flags & PF_X) && s.vaddr <= start->value &&
               start->value < s.vaddr + s.mem_size;
  EXPECT_TRUE(covered);
}

TEST(ElfImage, FindsSymbolsByName) {
  ElfImage image = ReadOrFail(IMAGE_PROBE_NULL_WRITE);
  const ElfSymbol* writer = image.FindSymbol("WriteThroughNull");
  ASSERT_NE(writer, nullptr);
  EXPECT_GT(writer->size, 0u);
  EXPECT_EQ(image.FindSymbol("NoSuchSymbol"), nullptr);
  EXPECT_EQ(image.FindSymbol(""), nullptr);
}

TEST(ElfImage, SymbolizesAddressesInsideSizedSymbols) {
  ElfImage image = ReadOrFail(IMAGE_PROBE_NULL_WRITE);
  const ElfSymbol* main = image.FindSymbol("main");
  ASSERT_NE(main, nullptr);
  ASSERT_GT(main->size, 1u);
  EXPECT_EQ(image.Symbolize(main->value), "main+0x0");
  EXPECT_EQ(image.Symbolize(main->value + 1), "main+0x1");
  EXPECT_FALSE(image.Symbolize(main->value + main->size).starts_with("main"));
  EXPECT_EQ(image.Symbolize(0), "");
  EXPECT_EQ(image.Symbolize(~uint64_t{0}), "");
}

std::string Bytes(const std::string& path) { return ReadFile(path); }

template <typename T>
void Put(std::string& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

Elf64_Ehdr Header(const std::string& bytes) {
  Elf64_Ehdr eh;
  std::memcpy(&eh, bytes.data(), sizeof(eh));
  return eh;
}

// Offset of the first program header of `type`.
size_t PhdrOffset(const std::string& bytes, uint32_t type) {
  Elf64_Ehdr eh = Header(bytes);
  for (size_t i = 0; i < eh.e_phnum; ++i) {
    size_t at = eh.e_phoff + i * sizeof(Elf64_Phdr);
    uint32_t t;
    std::memcpy(&t, bytes.data() + at, sizeof(t));
    if (t == type) return at;
  }
  ADD_FAILURE() << "no program header of type " << type;
  return 0;
}

struct BrokenCase {
  const char* what;
  std::function<void(std::string&)> damage;
  const char* error;
};

TEST(ElfImage, RejectsBrokenImagesWithAReason) {
  const BrokenCase cases[] = {
      {"empty", [](std::string& b) { b.clear(); }, "not an ELF file"},
      {"text", [](std::string& b) { b = "#!/bin/sh\n"; }, "not an ELF file"},
      {"magic only", [](std::string& b) { b.resize(4); },
       "truncated ELF header"},
      {"32-bit", [](std::string& b) { b[EI_CLASS] = ELFCLASS32; },
       "not a 64-bit"},
      {"big-endian", [](std::string& b) { b[EI_DATA] = ELFDATA2MSB; },
       "not a little-endian"},
      {"arm64",
       [](std::string& b) {
         Put<uint16_t>(b, offsetof(Elf64_Ehdr, e_machine), EM_AARCH64);
       },
       "machine 183, not x86-64"},
      {"pie",
       [](std::string& b) {
         Put<uint16_t>(b, offsetof(Elf64_Ehdr, e_type), ET_DYN);
       },
       "position-independent"},
      {"object file",
       [](std::string& b) {
         Put<uint16_t>(b, offsetof(Elf64_Ehdr, e_type), ET_REL);
       },
       "not an executable"},
      {"cut after the header", [](std::string& b) { b.resize(64); },
       "truncated program headers"},
      {"cut in the sections",
       [](std::string& b) { b.resize(Header(b).e_shoff + 10); },
       "truncated section headers"},
      {"segment past the end",
       [](std::string& b) {
         size_t at = PhdrOffset(b, PT_LOAD);
         Put<uint64_t>(b, at + offsetof(Elf64_Phdr, p_filesz), 1u << 30);
         Put<uint64_t>(b, at + offsetof(Elf64_Phdr, p_memsz), 1u << 30);
       },
       "truncated loadable segment"},
      {"interpreter",
       [](std::string& b) {
         Put<uint32_t>(b, PhdrOffset(b, PT_GNU_STACK), PT_INTERP);
       },
       "dynamically linked"},
      {"entry in data",
       [](std::string& b) {
         Put<uint64_t>(b, offsetof(Elf64_Ehdr, e_entry), 0x10);
       },
       "entry 0x10 is outside the executable segments"},
  };
  const std::string good = Bytes(IMAGE_CORVANE);
  for (const BrokenCase& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    std::string error;
    EXPECT_FALSE(ElfImage::Parse(bytes, &error)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos)
        << c.what << ": " << error;
  }
}

TEST(ElfImage, ReadsOnlyRegularFilesThatExist) {
  std::string error;
  EXPECT_FALSE(ElfImage::Read("/nonexistent/image", &error));
  EXPECT_EQ(error, "cannot open: No such file or directory");
  EXPECT_FALSE(ElfImage::Read("/", &error));
  EXPECT_EQ(error, "not a regular file");
}

// Opening a FIFO for reading waits for a writer unless told not to; the
// read runs in a child whose alarm ends it should it wait, so a regression
// fails here instead of hanging the test run.
TEST(ElfImage, RefusesAFifoWithoutWaitingForAWriter) {
  const std::string path = TempPath("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(60);
    std::string error;
    bool refused = !ElfImage::Read(path, &error);
    _exit(refused && error == "not a regular file" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  unlink(path.c_str());
  ASSERT_FALSE(WIFSIGNALED(status))
      << "the read waited for a writer until " << strsignal(WTERMSIG(status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the FIFO was not refused as not a regular file";
}

// A sparse file of a terabyte costs no disk, but reading it whole would
// ask for a terabyte of memory.
TEST(ElfImage, RefusesAHugeFileWithoutReadingIt) {
  const std::string path = TempPath("huge");
  int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(ftruncate(fd, off_t{1} << 40), 0) << std::strerror(errno);
  close(fd);
  std::string error;
  EXPECT_FALSE(ElfImage::Read(path, &error));
  EXPECT_EQ(error, "larger than 256 MiB, too large for an image");
  unlink(path.c_str());
}

}  // namespace
}  // namespace yhost::testing
