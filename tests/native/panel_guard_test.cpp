// The panel's gate: which requests it lets in, and what it answers the rest.
#include <gtest/gtest.h>

#include "guard.h"

namespace {

using panel::Check;
using panel::Guard;
using panel::RequestFacts;

// Must stay above target, which is built from it: globals of one source file are initialised in
// the order they are defined.
const std::string kToken = "0123456789abcdef0123456789abcdef";

// The hosts are listed without a port; Check lets a Host header in only when it carries port 8123
// as well.
Guard MakeGuard() {
    Guard g;
    g.token = kToken;
    g.port = 8123;
    g.hosts = {"127.0.0.1", "localhost"};
    return g;
}

std::string target = "/api/version?token=" + kToken;

// A request that passes every check as it stands, so each test changes only the facts it is about
// and a refusal can be put down to that change.
RequestFacts Get() {
    RequestFacts r;
    r.method = "GET";
    r.target = target;
    r.host = "127.0.0.1:8123";
    return r;
}

TEST(PanelGuard, HostMustNameThePanelWithItsPort) {
    const Guard g = MakeGuard();
    const struct {
        const char* host;
        bool in;
    } cases[] = {{"127.0.0.1:8123", true},       {"localhost:8123", true},       {"LocalHost:8123", true},
                 {"127.0.0.1", false},           {"127.0.0.1:81234", false},     {"127.0.0.1:812", false},
                 {"attacker.example:8123", false}, {"x127.0.0.1:8123", false},   {"127.0.0.1.attacker:8123", false},
                 {"", false},                    {":8123", false}};
    for (const auto& c : cases) {
        RequestFacts r = Get();
        r.host = c.host;
        const auto v = Check(g, r);
        EXPECT_EQ(v.ok(), c.in) << c.host;
        if (!c.in) EXPECT_EQ(v.status, 403) << c.host;
    }
}

TEST(PanelGuard, OriginWhenPresentMustBeThePanelsOwnPage) {
    const Guard g = MakeGuard();
    // Scheme, host and port must all agree, so https or another port on the same machine is
    // foreign. Browsers send the word null for pages without an origin of their own, such as
    // sandboxed frames, and it gets no exception.
    const struct {
        const char* origin;
        bool in;
    } cases[] = {{"http://127.0.0.1:8123", true}, {"http://localhost:8123", true},
                 {"https://127.0.0.1:8123", false}, {"http://attacker.example", false},
                 {"http://127.0.0.1:9999", false}, {"null", false}, {"", false}};
    for (const auto& c : cases) {
        RequestFacts r = Get();
        // A separate flag, because a missing Origin is let in while one that is present has to
        // match.
        r.hasOrigin = true;
        r.origin = c.origin;
        EXPECT_EQ(Check(g, r).ok(), c.in) << c.origin;
    }
    EXPECT_TRUE(Check(g, Get()).ok()) << "no Origin: a client that is not a browser";
}

TEST(PanelGuard, TokenInQueryHeaderOrCookie) {
    const Guard g = MakeGuard();
    RequestFacts r = Get();
    auto v = Check(g, r);
    EXPECT_TRUE(v.ok());
    EXPECT_TRUE(v.setCookie) << "the tokenised address sets the cookie";
    r.websocket = true;
    EXPECT_FALSE(Check(g, r).setCookie) << "a WebSocket answer sets none";

    const std::string bearer = "Bearer " + kToken;
    // The token cookie comes second, so Check has to look through the whole list and not only at
    // its start.
    const std::string cookie = "other=1; " + panel::CookieName(g) + "=" + kToken;
    // Browsers do not keep cookies apart by port, so the port is part of the name; otherwise two
    // panels on one host would overwrite each other's cookie.
    const std::string otherPort = "velkaron_panel_9999=" + kToken;
    // Only the last of the 32 characters is wrong. With the shorter and longer tokens below, this
    // shows that neither a matching start nor a matching length is enough.
    const std::string wrong = "/api/version?token=" + kToken.substr(0, 31) + "0";
    const std::string shorter = "/api/version?token=" + kToken.substr(0, 31);
    const std::string longer = "/api/version?token=" + kToken + "0";
    const std::string misnamed = "/api/version?tokens=" + kToken;
    const struct {
        std::string target, authorization, cookie;
        bool in;
    } cases[] = {{"/api/version", bearer, "", true},   {"/api/version", "", cookie, true},
                 {"/api/version", "", otherPort, false}, {"/api/version", "Basic " + kToken, "", false},
                 {wrong, "", "", false},                 {shorter, "", "", false},
                 {longer, "", "", false},                {misnamed, "", "", false},
                 {"/api/version?token=", "", "", false}, {"/api/version", "", "", false}};
    for (const auto& c : cases) {
        RequestFacts q = Get();
        q.target = c.target;
        q.authorization = c.authorization;
        q.cookie = c.cookie;
        v = Check(g, q);
        EXPECT_EQ(v.ok(), c.in) << c.target << " | " << c.authorization << " | " << c.cookie;
        // Holds for the accepted cases too: a token that came by header or cookie does not set the
        // cookie again.
        EXPECT_FALSE(v.setCookie);
        if (!c.in) EXPECT_EQ(v.status, 401);
    }
}

TEST(PanelGuard, MethodsContentTypeAndSize) {
    const Guard g = MakeGuard();
    // Status 0 means let in. A page elsewhere can post text/plain or a form without asking first,
    // but application/json makes the browser send an OPTIONS request, which gets 405 here. The
    // type is compared without its parameters and letter case, yet as a whole, so
    // application/jsonp fails. A body of exactly kBodyLimit still passes.
    const struct {
        const char* method;
        const char* type;
        std::uint64_t length;
        int status;
    } cases[] = {{"POST", "application/json", 10, 0},
                 {"POST", "application/json; charset=utf-8", 10, 0},
                 {"POST", "Application/JSON", 10, 0},
                 {"POST", "text/plain", 10, 415},
                 {"POST", "application/x-www-form-urlencoded", 10, 415},
                 {"POST", "application/jsonp", 10, 415},
                 {"POST", "", 10, 415},
                 {"POST", "application/json", panel::kBodyLimit, 0},
                 {"POST", "application/json", panel::kBodyLimit + 1, 413},
                 {"OPTIONS", "", 0, 405},
                 {"PUT", "application/json", 10, 405},
                 {"DELETE", "", 0, 405}};
    for (const auto& c : cases) {
        RequestFacts r = Get();
        r.method = c.method;
        r.contentType = c.type;
        r.contentLength = c.length;
        EXPECT_EQ(Check(g, r).status, c.status) << c.method << " " << c.type << " " << c.length;
    }
    // A foreign page learns nothing: its Origin is refused before the token is asked for.
    RequestFacts r = Get();
    r.target = "/api/version";
    r.hasOrigin = true;
    r.origin = "http://attacker.example";
    // This request has two faults, so the status shows which check ran first: 403 for the Origin,
    // where the missing token would have given 401.
    EXPECT_EQ(Check(g, r).status, 403);
}

TEST(PanelGuard, QueryAndPath) {
    EXPECT_EQ(panel::PathOf("/api/boards/1?token=x"), "/api/boards/1");
    EXPECT_EQ(panel::PathOf("/"), "/");
    EXPECT_EQ(panel::QueryValue("/x?a=1&token=t&b=2", "token"), "t");
    // The name must match from its first character, so a parameter that merely ends in token does
    // not count.
    EXPECT_EQ(panel::QueryValue("/x?atoken=t", "token"), "");
    EXPECT_EQ(panel::QueryValue("/x?token", "token"), "");
    EXPECT_EQ(panel::QueryValue("/x", "token"), "");
    const std::string cookie = panel::SetCookieValue(MakeGuard());
    // HttpOnly keeps the token from page scripts, SameSite=Strict keeps browsers from sending it
    // with requests that other sites start, and Path=/ sends it for every path of the panel.
    EXPECT_EQ(cookie, "velkaron_panel_8123=" + kToken + "; HttpOnly; SameSite=Strict; Path=/");
}

} // namespace
