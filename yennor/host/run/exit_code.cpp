#include "run/exit_code.h"

namespace yhost {

int ExitCode(const RunOutcome& outcome) {
  switch (outcome.kind) {
    case RunOutcome::Kind::kExited:
      return outcome.status == 0 ? 0 : 1;
    case RunOutcome::Kind::kSignaled:
    case RunOutcome::Kind::kTimedOut:
    case RunOutcome::Kind::kDeadlocked:
      return 3;
    case RunOutcome::Kind::kFailed:
      return outcome.interrupt != 0 ? 128 + outcome.interrupt : kStandInFailure;
  }
  return kStandInFailure;
}

}  // namespace yhost
