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
// board cannot be registered or does not answer.
void RunCounterChecks(Session& s);
void RunDioChecks(Session& s);

} // namespace conform
