/*
 * Decides whether one HTTP request or WebSocket upgrade may reach the panel, working only from the
 * header values it is handed and keeping no state between calls. Check runs the tests in a fixed
 * order and returns at the first failure: Host, Origin, token, method, declared body size, then
 * media type. The token may arrive in the query, a Bearer header or a cookie, and each route ends
 * in SameSecret. A query token also makes the verdict ask for the cookie, so that later requests
 * can do without the query.
 */
#include "guard.h"

#include <cctype>

namespace panel {

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter: std::tolower is undefined for a negative char, which a header byte above
    // 127 can be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "name:port" with one of the panel's names and its port.
bool IsPanelHost(const Guard& guard, std::string_view hostPort) {
    const std::string port = ":" + std::to_string(guard.port);
    // The port is required and so is a name before it. With port 8080 the suffix ":8080" has 5
    // characters, so "localhost:8080" leaves "localhost", while "localhost" or ":8080" alone is
    // refused. The length test comes first because the subtraction after it would wrap on a
    // shorter string.
    if (hostPort.size() <= port.size() || hostPort.substr(hostPort.size() - port.size()) != port) return false;
    const std::string_view name = hostPort.substr(0, hostPort.size() - port.size());
    for (const std::string& h : guard.hosts)
        if (EqualNoCase(name, h)) return true;
    return false;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The value of cookie `name` in a Cookie header ("a=1; b=2").
std::string_view CookieValue(std::string_view header, std::string_view name) {
    // Each round cuts off one pair, and Trim drops the space that follows a semicolon: "a=1; b=2"
    // gives "a=1", then "b=2". The first match wins, and the result is a view into the header, not
    // a copy.
    while (!header.empty()) {
        const std::size_t end = header.find(';');
        const std::string_view pair = Trim(header.substr(0, end));
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return {};
}

bool CarriesToken(const Guard& guard, const RequestFacts& r, bool& inQuery) {
    // A wrong query token is not final, since the header and cookie are still tried. inQuery
    // becomes true only when the query's token matched, which Check relies on for setCookie.
    inQuery = SameSecret(QueryValue(r.target, "token"), guard.token);
    if (inQuery) return true;
    const std::string_view bearer = "Bearer ";
    if (r.authorization.size() > bearer.size() && r.authorization.substr(0, bearer.size()) == bearer &&
        SameSecret(Trim(r.authorization.substr(bearer.size())), guard.token))
        return true;
    return SameSecret(CookieValue(r.cookie, CookieName(guard)), guard.token);
}

Verdict Refuse(int status, const char* error, std::string message) {
    Verdict v;
    v.status = status;
    v.error = error;
    v.message = std::move(message);
    return v;
}

} // namespace

bool SameSecret(std::string_view a, std::string_view b) {
    // An empty string equals nothing, so an absent token fails even against an empty guard token.
    // Differences are then gathered with OR over the full length instead of stopping at the first
    // one.
    if (a.empty() || a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// The value comes back as written, without percent-decoding, which a token of hex digits does not
// need.
std::string QueryValue(std::string_view target, std::string_view name) {
    const std::size_t q = target.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return {};
}

std::string CookieName(const Guard& guard) { return "velkaron_panel_" + std::to_string(guard.port); }

std::string SetCookieValue(const Guard& guard) {
    return CookieName(guard) + "=" + guard.token + "; HttpOnly; SameSite=Strict; Path=/";
}

Verdict Check(const Guard& guard, const RequestFacts& r) {
    // Host and Origin first: a page of another site learns nothing, not
    // even whether its token would do.
    if (!IsPanelHost(guard, r.host)) return Refuse(403, "forbidden", "the Host header does not name this panel");
    // Requests without an Origin go on to the token test. One that is present must be plain http
    // with a panel name and port, so "null", an empty value or an https origin gets 403.
    if (r.hasOrigin) {
        const std::string_view scheme = "http://";
        if (r.origin.substr(0, scheme.size()) != scheme || !IsPanelHost(guard, r.origin.substr(scheme.size())))
            return Refuse(403, "forbidden", "requests from another site's page are refused");
    }
    bool inQuery = false;
    if (!CarriesToken(guard, r, inQuery))
        return Refuse(401, "unauthorized", "the panel's token is missing or wrong: open the printed address");
    if (r.method == "OPTIONS") return Refuse(405, "method_not_allowed", "no cross-origin requests are answered");
    if (r.contentLength > kBodyLimit)
        return Refuse(413, "too_large", "the body is larger than " + std::to_string(kBodyLimit) + " bytes");
    if (r.method == "POST") {
        // Parameters are cut off before comparing, so "application/json; charset=utf-8" passes as
        // "application/json".
        const std::string_view type = Trim(r.contentType.substr(0, r.contentType.find(';')));
        if (!EqualNoCase(type, "application/json"))
            return Refuse(415, "unsupported_media_type", "a command must be sent as application/json");
    } else if (r.method != "GET") {
        return Refuse(405, "method_not_allowed", "only GET and POST are served");
    }
    Verdict ok;
    ok.setCookie = inQuery && !r.websocket;
    return ok;
}

} // namespace panel
