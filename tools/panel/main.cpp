// velkaron-panel: a test panel for the boards, served to a web browser over
// an API any language can speak (docs/panel.md).
#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <string>

#include "server.h"
#include "tool_options.h"
#include "tool_output.h"

namespace {

enum Exit { ExitOk = 0, ExitBadOptions = 2, ExitCannotListen = 3, ExitNoRandom = 4 };
const char kProgram[] = "velkaron-panel";

panel::Server* g_server = nullptr;

// Ctrl-C, Ctrl-Break, the console closed: every board is stopped and
// released before the panel exits.
BOOL WINAPI OnConsoleControl(DWORD) {
    // Windows calls this on a thread of its own, so Shutdown runs while main is still inside Run.
    // Returning TRUE marks the event as handled; otherwise Ctrl-C would go on to the default
    // handler, which ends the process before main can print its closing line.
    if (g_server) g_server->Shutdown();
    return TRUE;
}

// What the command line fills in. listenGiven records that --listen was used at all, which main
// needs for the warning, the extra host name and the printed address.
struct Options {
    panel::ServerConfig server;
    bool help = false;
    bool listenGiven = false;
};

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path, n);
    // Both separators count: "C:\bin\panel.exe" gives "C:\bin". A path with neither falls back to
    // the current directory.
    const std::size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

velkaron_tools::OptionTable Table(Options& o) {
    using namespace velkaron_tools;
    // Set before parsing, so that this default stays in place unless --web replaces it.
    o.server.web = ProgramFolder() + "\\panel-web";
    return {
        Integer("--port", "N", "the port to listen on", 1, 65535, o.server.port)
            .Default("a free one"),
        PathName("--listen", "ADDRESS",
                 "listen on ADDRESS instead of 127.0.0.1; prints a warning: whoever reaches it with the "
                 "token drives the boards",
                 o.server.listen)
            .Given(o.listenGiven),
        PathName("--web", "FOLDER", "the page's files", o.server.web).Default("panel-web beside the program"),
        Flag("--help", "this text", o.help),
    };
}

// Turns 16 random bytes into 32 lowercase hex digits, high half first: 0xA7 becomes "a7". The
// digits are appended, so the string must be empty on entry. On failure nothing is appended and
// main exits without starting a server.
bool MakeToken(std::string& token) {
    unsigned char bytes[16];
    // The null algorithm handle is valid only together with the flag that selects the system's
    // preferred generator.
    if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    static const char hex[] = "0123456789abcdef";
    for (const unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return true;
}

} // namespace

int main() {
    velkaron_tools::PrepareStandardStreams();
    Options o;
    // The table is tied to the fields of o, so parsing leaves its results there, and the same
    // table later produces the help text.
    const velkaron_tools::OptionTable table = Table(o);
    std::string error;
    if (!velkaron_tools::ParseCommandLine(table, error)) {
        velkaron_tools::ErrorLine(kProgram, error);
        velkaron_tools::WriteLine(stderr, "Try 'velkaron-panel --help'.");
        return ExitBadOptions;
    }
    if (o.help) {
        std::fputs(velkaron_tools::UsageText(kProgram, table,
                                             "Serves a test panel for the boards to a web browser and prints "
                                             "its address, with this run's token, on a line of its own. Ctrl-C "
                                             "stops and releases every board the panel started. The API: "
                                             "docs/panel.md.",
                                             "Exit codes: 0 ended by Ctrl-C, 2 bad options, 3 cannot listen, "
                                             "4 no random token.")
                       .c_str(),
                   stdout);
        return ExitOk;
    }
    // Token and host names must be in place before the server is constructed, because it receives
    // them through its configuration.
    if (!MakeToken(o.server.guard.token)) {
        velkaron_tools::ErrorLine(kProgram, "the system's random generator gave no token");
        return ExitNoRandom;
    }
    o.server.guard.hosts = {"127.0.0.1", "localhost"};
    if (o.listenGiven) {
        // Without this the gate would answer 403 to a browser that opens the printed address, as
        // its Host header would carry a name not in the list. The two loopback names stay
        // accepted.
        o.server.guard.hosts.push_back(o.server.listen);
        velkaron_tools::ErrorLine(kProgram, "warning: listening on " + o.server.listen +
                                                ", not only on this machine's loopback: anyone who reaches it "
                                                "with the token drives the boards");
    }
    panel::Server server(o.server, record::FindDrivers());
    if (!server.Listen(error)) {
        velkaron_tools::ErrorLine(kProgram, error);
        return ExitCannotListen;
    }
    // The pointer is set before the handler is registered, so a Ctrl-C arriving right after
    // registration already finds the server.
    g_server = &server;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    const std::string host = o.listenGiven ? o.server.listen : "127.0.0.1";
    // The port is asked of the server after Listen has succeeded, since without --port it is a
    // free one not known beforehand.
    velkaron_tools::WriteLine(stdout, "http://" + host + ":" + std::to_string(server.port()) + "/?token=" +
                                          server.guard().token);
    server.Run();
    velkaron_tools::ErrorLine(kProgram, "stopped; boards released: " + std::to_string(server.released()));
    return ExitOk;
}
