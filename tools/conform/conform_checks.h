// The two board kinds' runs of checks.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "conform_report.h"
#include "conform_session.h"

namespace conform {

// Registers the counter board, runs its checks in order and leaves what it
// started recorded in the session for ReleaseBoards. Sets `fatal` when the
// board cannot be opened.
void RunCounterChecks(Session& s);
void RunDioChecks(Session& s);

// Marks the checks of `defs` from `first` on that have no result yet as not
// run, with the reason.
void NotRunFrom(Session& s, const std::vector<CheckDef>& defs, size_t first, const std::string& why);

} // namespace conform
