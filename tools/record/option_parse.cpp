/*
 * Turns command-line words into checked numbers and option values. A caller first tests a word
 * with Matches and then calls TakeValue with the same name, which reads the character right behind
 * that name.
 */
#include "option_parse.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace record {

bool ParseDouble(const char* text, double& value) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text, &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(value);
}

bool ParseUnsigned(const char* text, uint64_t& value) {
    // strtoull accepts a sign itself and would wrap -1 to a huge number.
    if (!text || !*text || *text == '-' || *text == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || !end || *end != '\0') return false;
    value = v;
    return true;
}

bool Matches(const char* arg, const char* name) {
    const size_t n = std::strlen(name);
    // Checking the next character keeps --csv-every from matching --csv.
    return std::strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=');
}

bool TakeValue(int argc, char** argv, int& i, const char* name, const char*& value, std::string& error) {
    const char* arg = argv[i];
    const size_t n = std::strlen(name);
    if (arg[n] == '=') {
        value = arg + n + 1;
        return true;
    }
    if (i + 1 >= argc) {
        error = std::string(name) + " needs a value";
        return false;
    }
    value = argv[++i];
    // Applies to the separate form; a value after "=" may begin with dashes.
    if (std::strncmp(value, "--", 2) == 0) {
        error = std::string(name) + " needs a value, got the option '" + value + "'";
        return false;
    }
    return true;
}

} // namespace record
