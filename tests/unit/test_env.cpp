// The unit tests link the library's code into the test program; this sets
// the module up as the DLL's load would, before any test runs.
#include <windows.h>

#include <gtest/gtest.h>

#include "frame/module.h"

namespace {
class ModuleEnvironment : public ::testing::Environment {
public:
    void SetUp() override { velkaron::ModuleAttach(GetModuleHandleA(nullptr)); }
};
const auto* const kModuleEnvironment =
    ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);
} // namespace
