// Files the tools write whole: a reader finds the old file or the new one,
// never a half-written one. The text goes into a temporary file beside the
// target, which then replaces the target in one rename; when any step
// fails the temporary file is removed, the old file stays as it was and
// the error says why. JSON is made with nlohmann-json (strings as UTF-8);
// an ordered_json keeps its keys in the order they were set.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace velkaron_tools {

// Writes `bytes` to `path` (UTF-8) as described above. False with `error`
// naming the file and the reason.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error);

// The document as text: indented by two, one line end at the end; a
// string that is not valid UTF-8 has its bad bytes replaced, not thrown.
template <typename Json>
std::string JsonText(const Json& document) {
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

template <typename Json>
bool WriteJsonFile(const std::string& path, const Json& document, std::string& error) {
    return WriteFileAtomically(path, JsonText(document), error);
}

} // namespace velkaron_tools
