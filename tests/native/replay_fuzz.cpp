// Fuzz target: a file's bytes through the tap recording's reader and the
// replay's set-up (replay_checks::LoadFault says how): a sound set-up or a
// refusal with a reason, and nothing read or written out of bounds on the
// way (the sanitizers watch the rest).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "replay_plan_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = replay_checks::LoadFault(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "replay fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
