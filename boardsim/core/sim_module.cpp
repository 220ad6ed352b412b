#include "sim_module.h"

namespace bsim {

namespace {
DriverState g_driver;
} // namespace

DriverState& Driver() { return g_driver; }

} // namespace bsim
