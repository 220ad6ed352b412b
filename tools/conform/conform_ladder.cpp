/*
 * Tries driver buffer sizes one after another and turns the outcome into a check result.
 * ProbeLadder fills a LadderProbe; the caller then does the library's set-up and passes both
 * outcomes to FinishLadder, which records one verdict.
 */
#include "conform_ladder.h"

namespace conform {

LadderProbe ProbeLadder(const velkaron::Ladder& ladder,
                        const std::function<int32_t(uint32_t* buffer, uint32_t bytes)>& handOver,
                        const Waits& waits) {
    LadderProbe p;
    for (const uint32_t bytes : ladder) {
        // GPTR memory is fixed, so the handle is itself the address and can be cast to the buffer
        // pointer below.
        HGLOBAL buffer = GlobalAlloc(GPTR, bytes);
        if (!buffer) {
            p.refused += " " + std::to_string(bytes) + " (no memory here)";
            continue;
        }
        const int32_t rc = handOver(static_cast<uint32_t*>(static_cast<void*>(buffer)), bytes);
        if (rc == 0) {
            p.kept.push_back(buffer);
            // Later acceptances leave this alone: if the first size is refused and the next two
            // accepted, it holds the second.
            if (p.first == 0) p.first = bytes;
        } else {
            GlobalFree(buffer);
            p.refused += " " + std::to_string(bytes) + " (" + Rc(rc) + ")";
        }
        // Tested only after the buffer is either kept or freed, so an interruption loses no
        // allocation.
        if (waits.Interrupted()) {
            p.interrupted = true;
            break;
        }
    }
    return p;
}

bool FinishLadder(CheckRun& run, const LadderProbe& p, const std::string& setUp,
                  const std::string& uses) {
    if (p.interrupted) return run.NotRun("interrupted");
    if (p.first == 0) {
        run.Differs("every size refused:" + p.refused);
        return false;
    }
    if (!setUp.empty()) {
        run.Differs("the kit's hand-overs were accepted, but " + setUp);
        return false;
    }
    // Set up all the same: the other checks run on the size the library keeps.
    if (!p.refused.empty())
        run.Differs("refused:" + p.refused + uses);
    else
        run.Pass("all " + std::to_string(velkaron::kLadderSteps) + " sizes accepted" + uses);
    return true;
}

} // namespace conform
