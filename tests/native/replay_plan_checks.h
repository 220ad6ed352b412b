// What the replay takes for granted of a set-up it was given, checked on
// one: every index it follows stays inside what it indexes, and every
// stretch decodes into the buffer the recording handed over (ASan sees a
// value written past it).
#pragma once
#include <cstdint>
#include <string>

#include "core/replay_plan.h"

namespace replay_checks {

// Empty when the set-up of `driver` is sound; else what is wrong first.
std::string PlanFault(const bsim::ReplayPlan& plan, uint8_t driver);

// Builds the set-up of each driver from `data`, as a finished and as an
// unfinished recording, as it is and with every record's check sum made
// right (check sums stop no crafted file): empty when each was built
// soundly or refused with a reason; else what went wrong first.
std::string LoadFault(const uint8_t* data, size_t n);

} // namespace replay_checks
