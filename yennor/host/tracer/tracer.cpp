#include "tracer/tracer.h"

#include <malloc.h>
#include <sched.h>

#include "elf/elf_image.h"
#include "kernel/init_types.h"
#include "tracer/interrupt.h"
#include "tracer/stack_window.h"
#include "tracer/trace_loop.h"
#include "tracer/traced_child.h"

namespace yhost {
namespace {

RunResult Failed(std::string failure) {
  RunResult result;
  result.outcome.kind = RunOutcome::Kind::kFailed;
  result.outcome.failure = std::move(failure);
  return result;
}

// A wake-up across CPUs costs several times the work of a call on these
// machines; the child inherits the mask through fork.
void PinToCurrentCpu() {
  int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof(set), &set);
}

// A million queued messages are a million small blocks here and the
// kernel's own compact copy; the blocks go back to Linux before the run
// grows the capability table and the call list.
void ReleaseScenario(Scenario& scenario) {
  std::vector<InitMessage>().swap(scenario.messages);
  malloc_trim(0);
}

// The start of the entry's page: executable, as the image's first
// instruction ran there, and never unmapped, as the image cannot unmap.
uint64_t CallSite(const ElfImage& elf) {
  constexpr uint64_t kPageSize = 4096;
  return elf.entry() & ~(kPageSize - 1);
}

}  // namespace

std::vector<std::string> SlotSymbols() {
  std::vector<std::string> names;
  for (const InitType& entry : AllInitTypes()) names.emplace_back(entry.slot);
  return names;
}

RunResult RunImage(const std::string& image_path, Scenario scenario,
                   const TraceOptions& options) {
  std::string error;
  std::optional<ElfImage> elf = ElfImage::Read(image_path, &error);
  if (!elf) return Failed(image_path + ": " + error);
  std::string problem = ScenarioProblem(scenario);
  if (!problem.empty()) return Failed(problem);
  PinToCurrentCpu();
  Kernel kernel(scenario);
  ReleaseScenario(scenario);
  StackWindow window;
  std::unique_ptr<TracedChild> child =
      TracedChild::Start(image_path, window.fd(), CallSite(*elf), &error);
  if (!child) return Failed(error);
  std::unique_ptr<SourceLines> lines = SourceLines::Open(image_path);
  RunResult result;
  TraceLoop(*elf, lines.get(), kernel, *child, window, options, result).Run();
  return result;
}

}  // namespace yhost
