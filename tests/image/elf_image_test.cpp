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
#include <fstream>
#include <functional>
#include <span>

#include "image_runner.h"

namespace yhost::testing {
namespace {

ElfImage ReadOrFail(const std::string& path) {
  Result<ElfImage> image = ElfImage::Read(path);
  EXPECT_TRUE(image) << image.error();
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

// Offset of the program header of the `n`th loadable segment (from 0).
size_t LoadOffset(const std::string& bytes, size_t n) {
  Elf64_Ehdr eh = Header(bytes);
  for (size_t i = 0; i < eh.e_phnum; ++i) {
    size_t at = eh.e_phoff + i * sizeof(Elf64_Phdr);
    Elf64_Phdr ph;
    std::memcpy(&ph, bytes.data() + at, sizeof(ph));
    if (ph.p_type == PT_LOAD && n-- == 0) return at;
  }
  ADD_FAILURE() << "too few loadable segments";
  return 0;
}

Elf64_Phdr Load(const std::string& bytes, size_t n) {
  Elf64_Phdr ph;
  std::memcpy(&ph, bytes.data() + LoadOffset(bytes, n), sizeof(ph));
  return ph;
}

// Moves the `n`th loadable segment to `vaddr`, keeping it where it was
// within its page, so only the placement is wrong.
void MoveLoad(std::string& bytes, size_t n, uint64_t page) {
  const size_t at = LoadOffset(bytes, n);
  const uint64_t vaddr = page | (Load(bytes, n).p_vaddr & 0xfff);
  Put<uint64_t>(bytes, at + offsetof(Elf64_Phdr, p_vaddr), vaddr);
  Put<uint64_t>(bytes, at + offsetof(Elf64_Phdr, p_paddr), vaddr);
}

void SetMemSize(std::string& bytes, size_t n, uint64_t size) {
  Put<uint64_t>(bytes, LoadOffset(bytes, n) + offsetof(Elf64_Phdr, p_memsz),
                size);
}

struct BrokenCase {
  const char* what;
  std::function<void(std::string&)> damage;
  const char* error;
};

// Each case damages a copy of corvane; the reader must refuse it, saying
// what the case expects.
void ExpectEachRefused(std::span<const BrokenCase> cases) {
  const std::string good = Bytes(IMAGE_CORVANE);
  for (const BrokenCase& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    Result<ElfImage> image = ElfImage::Parse(bytes);
    ASSERT_FALSE(image) << c.what;
    EXPECT_NE(image.error().find(c.error), std::string::npos)
        << c.what << ": " << image.error();
  }
}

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
      {"more bytes in the file than in memory",
       [](std::string& b) {
         const size_t at = LoadOffset(b, 0);
         Put<uint64_t>(b, at + offsetof(Elf64_Phdr, p_filesz),
                       Load(b, 0).p_memsz + 1);
       },
       "holds more bytes in the file"},
      // An offset near 2^64 that a size carries back past zero, to a place
      // inside the file; the address keeps its place within the page.
      {"offset and size wrapping past 2^64",
       [](std::string& b) {
         const size_t at = LoadOffset(b, 2);
         const uint64_t in_page = Load(b, 2).p_vaddr & 0xfff;
         Put<uint64_t>(b, at + offsetof(Elf64_Phdr, p_offset),
                       0xfffffffffffff000 | in_page);
         Put<uint64_t>(b, at + offsetof(Elf64_Phdr, p_filesz), 0x1000);
         SetMemSize(b, 2, 0x1000);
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
  ExpectEachRefused(cases);
}

// Segments Linux refuses to map inside execve, where the run could only
// end without saying why; corvane has three loadable segments: read-only
// data from the start of the file (and of a page), text, and .bss last.
TEST(ElfImage, RefusesSegmentsLinuxCannotMapNamingThem) {
  const BrokenCase cases[] = {
      {"at 0", [](std::string& b) { MoveLoad(b, 0, 0); },
       "loadable segment at 0x0 starts below 0x10000"},
      {"on the lowest page Linux refuses",
       [](std::string& b) { MoveLoad(b, 0, 0xf000); },
       "loadable segment at 0xf000 starts below 0x10000"},
      {"in the kernel's half",
       [](std::string& b) { MoveLoad(b, 0, 0xffff800000200000); },
       "loadable segment at 0xffff800000200000 lies in the kernel's half"},
      {"non-canonical",
       [](std::string& b) { MoveLoad(b, 0, 0x0000800000000000); },
       "loadable segment at 0x800000000000 lies at a non-canonical address"},
      {"past the end of user memory",
       [](std::string& b) {
         MoveLoad(b, 0, 0x7fffffffe000);
         SetMemSize(b, 0, 0x2000);
       },
       "loadable segment at 0x7fffffffe000 of 0x2000 bytes ends past "
       "0x7ffffffff000"},
      {"size wrapping around",
       [](std::string& b) { SetMemSize(b, 2, ~uint64_t{0}); },
       "of 0xffffffffffffffff bytes ends past 0x7ffffffff000"},
      {"a terabyte of .bss",
       [](std::string& b) { SetMemSize(b, 2, uint64_t{1} << 40); },
       "of 0x10000000000 bytes takes the image past 1 GiB"},
      {"text running into .bss",
       [](std::string& b) {
         SetMemSize(b, 1, Load(b, 2).p_vaddr - Load(b, 1).p_vaddr + 1);
       },
       "overlaps the one at"},
      {"the same segment twice",
       [](std::string& b) {
         const Elf64_Phdr text = Load(b, 1);
         std::memcpy(b.data() + LoadOffset(b, 2), &text, sizeof(text));
       },
       "overlaps the one at"},
      {"offset and address apart within the page",
       [](std::string& b) {
         const size_t at = LoadOffset(b, 1);
         Put<uint64_t>(b, at + offsetof(Elf64_Phdr, p_offset),
                       Load(b, 1).p_offset + 0x10);
       },
       "not at the same place within a page as its address"},
  };
  ExpectEachRefused(cases);
}

// The limits are where the refusals begin: segments may share a page, and
// the image may have its whole 1 GiB.
TEST(ElfImage, AcceptsSegmentsUpToTheLimits) {
  const std::string good = Bytes(IMAGE_CORVANE);
  std::string bytes = good;
  SetMemSize(bytes, 1, Load(bytes, 2).p_vaddr - Load(bytes, 1).p_vaddr);
  uint64_t others = Load(bytes, 0).p_memsz + Load(bytes, 1).p_memsz;
  SetMemSize(bytes, 2, (uint64_t{1} << 30) - others);
  Result<ElfImage> image = ElfImage::Parse(bytes);
  EXPECT_TRUE(image) << image.error();
}

// A file of `count` section headers, the first null, the second a copy of
// corvane's string table and every other one naming corvane's symbol
// table: each header costs 64 bytes of the file, but read as a table of
// its own each would add all of corvane's symbols again.
std::string ManyHeadersNamingOneSymbolTable(uint16_t count) {
  std::string bytes = Bytes(IMAGE_CORVANE);
  const Elf64_Ehdr eh = Header(bytes);
  Elf64_Shdr symtab{}, strtab{};
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, bytes.data() + eh.e_shoff + i * sizeof(sh), sizeof(sh));
    if (sh.sh_type == SHT_SYMTAB) symtab = sh;
  }
  std::memcpy(&strtab,
              bytes.data() + eh.e_shoff + symtab.sh_link * sizeof(strtab),
              sizeof(strtab));
  symtab.sh_link = 1;
  const size_t table = bytes.size();
  bytes.resize(table + size_t{count} * sizeof(Elf64_Shdr));
  std::memcpy(bytes.data() + table + sizeof(Elf64_Shdr), &strtab,
              sizeof(strtab));
  for (size_t i = 2; i < count; ++i)
    std::memcpy(bytes.data() + table + i * sizeof(Elf64_Shdr), &symtab,
                sizeof(symtab));
  Put<uint64_t>(bytes, offsetof(Elf64_Ehdr, e_shoff), table);
  Put<uint16_t>(bytes, offsetof(Elf64_Ehdr, e_shnum), count);
  Put<uint16_t>(bytes, offsetof(Elf64_Ehdr, e_shstrndx), 0);
  return bytes;
}

TEST(ElfImage, ReadsASymbolTableNamedByManyHeadersOnce) {
  const size_t symbols = ReadOrFail(IMAGE_CORVANE).symbols().size();
  ASSERT_GT(symbols, 0u);
  const std::string hostile = ManyHeadersNamingOneSymbolTable(65535);
  ASSERT_GT(hostile.size(), size_t{4} << 20);
  Result<ElfImage> image = ElfImage::Parse(hostile);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->symbols().size(), symbols);
  EXPECT_NE(image->FindSymbol("_start"), nullptr);
}

// Headers naming tables that overlap, each starting 8 bytes further into
// a run of empty entries, would hold a quadratic number of entries; the
// file cannot, and is refused.
TEST(ElfImage, RefusesSymbolTablesHoldingMoreEntriesThanTheFile) {
  constexpr size_t kHeaders = 2000, kEntries = 1000;
  std::string bytes = ManyHeadersNamingOneSymbolTable(kHeaders);
  const Elf64_Ehdr eh = Header(bytes);
  const size_t empty = bytes.size();
  bytes.resize(empty + kEntries * sizeof(Elf64_Sym) + kHeaders * 8);
  ASSERT_LT(bytes.size() / sizeof(Elf64_Sym), kHeaders * kEntries / 10);
  Elf64_Shdr table;
  std::memcpy(&table, bytes.data() + eh.e_shoff + 2 * sizeof(table),
              sizeof(table));
  table.sh_size = kEntries * sizeof(Elf64_Sym);
  for (size_t i = 2; i < kHeaders; ++i) {
    table.sh_offset = empty + i * 8;
    std::memcpy(bytes.data() + eh.e_shoff + i * sizeof(table), &table,
                sizeof(table));
  }
  Result<ElfImage> image = ElfImage::Parse(bytes);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(),
            "symbol tables with more entries than the file holds");
}

// Empty symbol tables, each naming a string table of its own that starts a
// byte further into the file and runs to its end: read one by one, they
// would hold the file's size many times over.
TEST(ElfImage, RefusesStringTablesHoldingMoreBytesThanTheFile) {
  constexpr uint16_t kPairs = 1000;
  std::string bytes = Bytes(IMAGE_CORVANE);
  const size_t table = bytes.size();
  bytes.resize(table + (1 + 2 * size_t{kPairs}) * sizeof(Elf64_Shdr));
  for (size_t i = 0; i < kPairs; ++i) {
    Elf64_Shdr symtab{}, strtab{};
    symtab.sh_type = SHT_SYMTAB;
    symtab.sh_offset = i;
    symtab.sh_entsize = sizeof(Elf64_Sym);
    symtab.sh_link = 2 + 2 * i;
    strtab.sh_type = SHT_STRTAB;
    strtab.sh_offset = i;
    strtab.sh_size = bytes.size() - i;
    std::memcpy(bytes.data() + table + (1 + 2 * i) * sizeof(Elf64_Shdr),
                &symtab, sizeof(symtab));
    std::memcpy(bytes.data() + table + (2 + 2 * i) * sizeof(Elf64_Shdr),
                &strtab, sizeof(strtab));
  }
  Put<uint64_t>(bytes, offsetof(Elf64_Ehdr, e_shoff), table);
  Put<uint16_t>(bytes, offsetof(Elf64_Ehdr, e_shnum), 1 + 2 * kPairs);
  Put<uint16_t>(bytes, offsetof(Elf64_Ehdr, e_shstrndx), 0);
  Result<ElfImage> image = ElfImage::Parse(bytes);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(), "string tables with more bytes than the file holds");
}

// Bytes this process has read through read(2) and its kin so far.
uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

// Most of corvane's file is debugging sections, which a run leaves to the
// debugger; read from disk, the image is what it is read from memory whole.
TEST(ElfImage, ReadsItsTablesFromDiskAndNotTheWholeFile) {
  const std::string whole = Bytes(IMAGE_CORVANE);
  const uint64_t before = BytesReadSoFar();
  ElfImage from_disk = ReadOrFail(IMAGE_CORVANE);
  const uint64_t read = BytesReadSoFar() - before;
  EXPECT_LT(read, whole.size() / 4) << "of " << whole.size() << " bytes";
  Result<ElfImage> in_memory = ElfImage::Parse(whole);
  ASSERT_TRUE(in_memory) << in_memory.error();
  EXPECT_EQ(from_disk.entry(), in_memory->entry());
  ASSERT_EQ(from_disk.segments().size(), in_memory->segments().size());
  ASSERT_EQ(from_disk.symbols().size(), in_memory->symbols().size());
  for (size_t i = 0; i < from_disk.symbols().size(); ++i) {
    EXPECT_EQ(from_disk.symbols()[i].name, in_memory->symbols()[i].name);
    EXPECT_EQ(from_disk.symbols()[i].value, in_memory->symbols()[i].value);
  }
}

TEST(ElfImage, ReadsOnlyRegularFilesThatExist) {
  Result<ElfImage> missing = ElfImage::Read("/nonexistent/image");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "cannot open: No such file or directory");
  Result<ElfImage> folder = ElfImage::Read("/");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "not a regular file");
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
    Result<ElfImage> image = ElfImage::Read(path);
    _exit(!image && image.error() == "not a regular file" ? 0 : 1);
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
  Result<ElfImage> image = ElfImage::Read(path);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(), "larger than 256 MiB, too large for an image");
  unlink(path.c_str());
}

}  // namespace
}  // namespace yhost::testing
