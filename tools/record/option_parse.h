// Pieces of command-line parsing the recorder and the demo share: numbers
// checked whole, and options given as "--name value" or "--name=value".
#pragma once

#include <cstdint>
#include <string>

namespace record {

// A finite number, the whole text.
bool ParseDouble(const char* text, double& value);
// A whole decimal number without a sign, the whole text.
bool ParseUnsigned(const char* text, uint64_t& value);
// `arg` is the option `name`, alone or with "=value".
bool Matches(const char* arg, const char* name);
// The value of option argv[i] ("--name value" or "--name=value"); advances
// i past it. A value that is the next option ("--out --seconds 2") is an
// error: the value was forgotten.
bool TakeValue(int argc, char** argv, int& i, const char* name, const char*& value, std::string& error);

} // namespace record
