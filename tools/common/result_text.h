// A call's result for messages: the library's name of its code, or, for a
// code the library does not define, that it is the driver's own.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "velkaron.h"

namespace velkaron_tools {

inline std::string ResultText(int32_t result) {
    const char* name = Velkaron_ResultName(result);
    if (std::strcmp(name, "unknown") != 0) return name;
    return "a driver's own result " + std::to_string(result);
}

} // namespace velkaron_tools
