// The panel's gate: what every HTTP request and WebSocket must show before
// the panel looks at it (the run's token, a Host naming the panel, an Origin
// of the panel's own page or none, JSON posts as JSON, sizes within limits).
// Plain C++: the native lane tests it without Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace panel {

// Limits of what a client may send.
constexpr std::size_t kHeaderLimit = 8 * 1024;      // request line and headers
constexpr std::size_t kBodyLimit = 256 * 1024;      // a request body
constexpr std::size_t kMessageLimit = 4 * 1024;     // a WebSocket message from a client
constexpr int kReadTimeoutSeconds = 10;             // for a whole request

struct Guard {
    std::string token;              // 32 hex digits
    std::uint16_t port = 0;
    std::vector<std::string> hosts; // names a Host or Origin may carry, without the port
};

// What the gate reads of a request: its headers as they came (empty when
// absent).
struct RequestFacts {
    std::string_view method;
    std::string_view target;        // path and query
    std::string_view host;
    std::string_view origin;
    bool hasOrigin = false;
    std::string_view cookie;
    std::string_view authorization;
    std::string_view contentType;
    std::uint64_t contentLength = 0;
    bool websocket = false;         // an upgrade request
};

struct Verdict {
    int status = 0;                 // 0: let in; else the HTTP status of the refusal
    std::string error;              // the API's error name
    std::string message;
    bool setCookie = false;         // the token came in the query: set the cookie
    bool ok() const { return status == 0; }
};

Verdict Check(const Guard& guard, const RequestFacts& request);

// The cookie's name (the port in it: two panels on one machine keep apart)
// and the Set-Cookie value that carries the token.
std::string CookieName(const Guard& guard);
std::string SetCookieValue(const Guard& guard);

// The path of a target (before '?') and one value of its query ("" if none).
std::string_view PathOf(std::string_view target);
std::string QueryValue(std::string_view target, std::string_view name);

// Equal strings, in a time that does not tell where they first differ.
bool SameSecret(std::string_view a, std::string_view b);

} // namespace panel
