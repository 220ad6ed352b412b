// velkaron-panel: a test panel for the boards, served to a web browser over
// an API any language can speak (docs/panel.md).
#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server.h"

namespace {

enum Exit { ExitOk = 0, ExitBadOptions = 2, ExitCannotListen = 3, ExitNoRandom = 4 };

panel::Server* g_server = nullptr;

// Ctrl-C, Ctrl-Break, the console closed: every board is stopped and
// released before the panel exits.
BOOL WINAPI OnConsoleControl(DWORD) {
    if (g_server) g_server->Shutdown();
    return TRUE;
}

// Whole lines in one write each (the console takes them character by
// character otherwise).
void Line(FILE* to, const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), to);
    std::fflush(to);
}

struct Options {
    panel::ServerConfig server;
    bool help = false;
    bool listenGiven = false;
};

const char kUsage[] =
    "Usage: velkaron-panel [--port N] [--listen ADDRESS] [--web FOLDER]\n"
    "Serves a test panel for the boards to a web browser and prints its\n"
    "address (with this run's token) on a line of its own. Ctrl-C stops and\n"
    "releases every board the panel started. The API: docs/panel.md.\n"
    "  --port N          the port (1..65535; default: a free one)\n"
    "  --listen ADDRESS  listen on ADDRESS instead of 127.0.0.1 (a warning:\n"
    "                    whoever reaches it and has the token drives boards)\n"
    "  --web FOLDER      the page's files (default: panel-web beside the exe)\n"
    "  --help            this text\n"
    "Exit codes: 0 ended by Ctrl-C, 2 bad options, 3 cannot listen,\n"
    "4 no random token.\n";

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path, n);
    const std::size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// The option table: name, whether it takes a value, what it sets.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    o.server.web = ProgramFolder() + "\\panel-web";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue = arg == "--port" || arg == "--listen" || arg == "--web";
        if (arg == "--help") {
            o.help = true;
            continue;
        }
        if (!takesValue) return error = "unknown option " + arg, false;
        if (i + 1 >= argc) return error = arg + " needs a value", false;
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            const unsigned long port = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end || port < 1 || port > 65535)
                return error = "--port: " + value + " is not a port in 1..65535", false;
            o.server.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--listen") {
            o.server.listen = value;
            o.listenGiven = true;
        } else {
            o.server.web = value;
        }
    }
    return true;
}

bool MakeToken(std::string& token) {
    unsigned char bytes[16];
    if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    static const char hex[] = "0123456789abcdef";
    for (const unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!ParseOptions(argc, argv, o, error)) {
        Line(stderr, "velkaron-panel: " + error + "\nTry 'velkaron-panel --help'.");
        return ExitBadOptions;
    }
    if (o.help) {
        std::fputs(kUsage, stdout);
        return ExitOk;
    }
    if (!MakeToken(o.server.guard.token)) {
        Line(stderr, "velkaron-panel: the system's random generator gave no token");
        return ExitNoRandom;
    }
    o.server.guard.hosts = {"127.0.0.1", "localhost"};
    if (o.listenGiven) {
        o.server.guard.hosts.push_back(o.server.listen);
        Line(stderr, "velkaron-panel: warning: listening on " + o.server.listen +
                         ", not only this machine's loopback: anyone who reaches it with the token drives the boards");
    }
    panel::Server server(o.server, record::FindDrivers());
    if (!server.Listen(error)) {
        Line(stderr, "velkaron-panel: " + error);
        return ExitCannotListen;
    }
    g_server = &server;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    const std::string host = o.listenGiven ? o.server.listen : "127.0.0.1";
    Line(stdout, "http://" + host + ":" + std::to_string(server.port()) + "/?token=" + server.guard().token);
    server.Run();
    Line(stderr, "velkaron-panel: stopped; boards released: " + std::to_string(server.released()));
    return ExitOk;
}
