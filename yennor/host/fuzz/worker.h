// One worker of the search: it runs mutants of the corpus, keeps those
// that reach an address nobody had reached, and files, minimised, those
// that end as a finding.
#pragma once

#include <cstdint>
#include <string>

#include "elf/elf_image.h"
#include "elf/image_file.h"
#include "fuzz/finding.h"
#include "fuzz/shared_state.h"
#include "fuzz/watched.h"

namespace yhost::fuzz {

struct WorkerSetup {
  const ImageFile* image = nullptr;  // opened once, for every worker
  const ElfImage* elf = nullptr;
  const Watched* watched = nullptr;  // lines and branch directions
  std::string corpus_dir;            // empty: in memory only
  std::string findings_dir;
  FindingRules rules;
  double timeout_seconds = 1;
  uint64_t seed = 0;
};

// Searches until `shared` says to stop or the runs allowed are taken.
// False, having said why on standard error, when the worker cannot start.
bool RunWorker(const WorkerSetup& setup, SharedState& shared);

}  // namespace yhost::fuzz
