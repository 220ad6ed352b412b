// The panel's figures: the highest rate one WebSocket client receives every
// frame of (each frame's number and channel 0, which names it, checked; all
// channels of one frame in 64) for 20 s, against a plain loopback socket
// sending messages of the same size from this process in the same run; the
// panel process's CPU at 32 MB/s (its simulated board's clock included:
// the board runs in that process). The panel runs as a child process, as a
// user runs it; the client is this process. The counter lossless figure
// with a panel streaming beside it is measured by the lossless group.
#include <windows.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "bench_panel.h"
#include "frame_checker.h"
#include "net_names.h"

using nlohmann::json;

namespace bench {

namespace {

constexpr int kChannels = 8;
constexpr std::size_t kMessageBytes = 32 + 1024 * 1024; // the panel's largest message
constexpr std::int16_t kBoard = 1;

// velkaron-panel.exe beside this program, its address read from its stdout.
struct Child {
    PROCESS_INFORMATION pi{};
    std::string port, token;
    bool Start();
    ~Child() {
        if (!pi.hProcess) return;
        TerminateProcess(pi.hProcess, 0);
        WaitForSingleObject(pi.hProcess, 5000);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    double CpuSeconds() const {
        FILETIME c, e, k, u;
        GetProcessTimes(pi.hProcess, &c, &e, &k, &u);
        const auto s = [](FILETIME t) { return (double(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) * 1e-7; };
        return s(k) + s(u);
    }
};

bool Child::Start() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string exe(path, n);
    exe = exe.substr(0, exe.find_last_of("\\/") + 1) + "velkaron-panel.exe";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string cmd = "\"" + exe + "\"";
    const BOOL ok = CreateProcessA(exe.c_str(), &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(writeEnd);
    if (!ok) return CloseHandle(readEnd), pi.hProcess = nullptr, false;
    std::string line;
    char c;
    DWORD got = 0;
    while (line.size() < 200 && ReadFile(readEnd, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
    CloseHandle(readEnd);
    const std::size_t colon = line.rfind(':'), slash = line.find("/?token=");
    if (colon == std::string::npos || slash == std::string::npos) return false;
    port = line.substr(colon + 1, slash - colon - 1);
    token = line.substr(slash + 8, 32);
    return token.size() == 32;
}

// The client's side of the API over one io_context of its own.
class Client {
public:
    explicit Client(const Child& c) : child_(c) {}
    bool OpenSession() {
        session_ = std::make_unique<websocket::stream<tcp::socket>>(ioc_);
        if (!Connect(*session_, "/api/session")) return false;
        beast::flat_buffer b;
        session_->read(b);
        sessionId_ = json::parse(beast::buffers_to_string(b.data()))["session"];
        // Read all along: the panel closes a session that stops answering.
        reader_ = std::thread([this] {
            beast::error_code ec;
            for (beast::flat_buffer buf; !ec; buf.clear()) session_->read(buf, ec);
        });
        return true;
    }
    ~Client() {
        if (!reader_.joinable()) return;
        beast::error_code ec;
        session_->next_layer().close(ec);
        reader_.join();
    }
    // A command; its JSON answer (with "error" when refused).
    json Command(const std::string& name, json fields = json::object()) {
        fields["command"] = name;
        fields["session"] = sessionId_;
        fields["board"] = kBoard;
        tcp::socket s(ioc_);
        beast::error_code ec;
        s.connect({net::ip::make_address("127.0.0.1"), Port()}, ec);
        if (ec) return {{"error", ec.message()}};
        http::request<http::string_body> req{http::verb::post, "/api/command", 11};
        req.set(http::field::host, "127.0.0.1:" + child_.port);
        req.set(http::field::authorization, "Bearer " + child_.token);
        req.set(http::field::content_type, "application/json");
        req.body() = fields.dump();
        req.prepare_payload();
        http::write(s, req, ec);
        beast::flat_buffer b;
        http::response<http::string_body> res;
        if (!ec) http::read(s, b, res, ec);
        if (ec) return {{"error", ec.message()}};
        return json::parse(res.body(), nullptr, false);
    }
    bool Connect(websocket::stream<tcp::socket>& ws, const std::string& path) {
        beast::error_code ec;
        ws.next_layer().connect({net::ip::make_address("127.0.0.1"), Port()}, ec);
        if (!ec) ws.handshake("127.0.0.1:" + child_.port, path + "?token=" + child_.token, ec);
        return !ec;
    }
    net::io_context& ioc() { return ioc_; }

private:
    unsigned short Port() const { return static_cast<unsigned short>(std::stoi(child_.port)); }
    const Child& child_;
    net::io_context ioc_;
    std::unique_ptr<websocket::stream<tcp::socket>> session_;
    std::string sessionId_;
    std::thread reader_;
};

// What one client saw of a stream.
struct Seen {
    std::uint64_t next = 0, frames = 0, gaps = 0, wrong = 0, missed = 0;
};

// Checks one stream message: its frame numbers follow on, channel 0 names
// each frame (the running sequence), every channel of one frame in 64 holds
// its wave.
void CheckMessage(const demo::FrameModel& model, const std::uint8_t* data, std::size_t size, Seen& seen) {
    if (size < 32 || std::memcmp(data, "VKPF", 4) != 0) return void(++seen.wrong);
    std::uint32_t count;
    std::uint64_t first, missed;
    std::memcpy(&count, data + 12, 4);
    std::memcpy(&first, data + 16, 8);
    std::memcpy(&missed, data + 24, 8);
    if (size != 32 + std::size_t{count} * kChannels * 4) return void(++seen.wrong);
    if (first != seen.next) ++seen.gaps;
    seen.missed = missed;
    const auto* v = reinterpret_cast<const std::int32_t*>(data + 32);
    for (std::uint32_t f = 0; f < count; ++f) {
        const std::uint64_t n = first + f;
        if (static_cast<std::uint32_t>(v[f * kChannels]) != static_cast<std::uint32_t>(n * kChannels)) ++seen.wrong;
        else if ((n & 63) == 0 && !model.Matches(v + f * kChannels, n)) ++seen.wrong;
    }
    seen.next = first + count;
    seen.frames += count;
}

demo::FrameModel ModelOf(const json& waves) {
    demo::FrameModel m;
    m.channels = kChannels;
    for (int c = 0; c < kChannels && c < static_cast<int>(waves.size()); ++c) {
        m.wave[c] = waves[c]["wave"];
        m.param[c] = waves[c]["param"];
    }
    return m;
}

void ReadChecked(websocket::stream<tcp::socket>& ws, const demo::FrameModel& model, Seen& seen,
                 beast::error_code& ec) {
    // Straight into one buffer as large as a message, in as few socket
    // reads as the stream allows (each read costs a call into Wine's server).
    static thread_local std::vector<std::uint8_t> message(kMessageBytes + 64);
    std::size_t size = 0;
    do {
        if (size == message.size()) message.resize(message.size() * 2);
        size += ws.read_some(net::buffer(message.data() + size, message.size() - size), ec);
    } while (!ec && !ws.is_message_done());
    if (ec) return;
    CheckMessage(model, message.data(), size, seen);
}

// Streams `seconds` at `rate` frames/s (or until `stop`): true when every
// frame came, in order and right, and the board lost none. `cpu` gets the
// panel process's CPU, percent of one core, over the streaming.
bool Trial(Client& client, const Child& child, double rate, double seconds, const std::atomic<bool>* stop,
           double* cpu, std::string& why) {
    const json setup = client.Command("counter.setup", {{"channels", kChannels}, {"rate", rate}});
    if (!setup.contains("board")) return why = setup.dump().substr(0, 160), false;
    const demo::FrameModel model = ModelOf(setup["board"]["counter"]["waves"]);
    websocket::stream<tcp::socket> ws(client.ioc());
    ws.read_message_max(64u << 20);
    Seen seen;
    beast::error_code ec;
    if (!client.Connect(ws, "/api/boards/1/counter/stream") || client.Command("counter.start").contains("error"))
        why = "the stream or the start failed";
    const double began = Seconds(), cpu0 = child.CpuSeconds();
    while (why.empty() && !ec && Seconds() - began < seconds && !(stop && stop->load())) ReadChecked(ws, model, seen, ec);
    if (cpu) *cpu = 100.0 * (child.CpuSeconds() - cpu0) / (Seconds() - began);
    const json stopped = client.Command("counter.stop");
    const json a = stopped.contains("board") ? stopped["board"]["counter"]["accounting"] : json::object();
    const std::uint64_t read = a.value("read", std::uint64_t{0});
    // What was read before the stop arrives; a frame dropped for this
    // client would show in no later header, so the wait has a bound.
    const DWORD timeout = 3000;
    setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof timeout);
    while (why.empty() && !ec && seen.next < read) ReadChecked(ws, model, seen, ec);
    client.Command("counter.teardown");
    if (why.empty() && a.value("lost", std::uint64_t{1}) != 0) why = "the board lost frames";
    if (why.empty() && (seen.gaps || seen.missed)) why = "the client missed frames";
    if (why.empty() && seen.wrong) why = "wrong values";
    if (why.empty() && (seen.frames != read || read == 0)) why = "fewer frames arrived than were read";
    return why.empty();
}

// A plain socket of this process sending messages of the panel's size to
// another thread of it over loopback for `seconds`: MB/s received.
double Loopback(double seconds) {
    net::io_context ioc;
    tcp::acceptor acceptor(ioc, {net::ip::make_address("127.0.0.1"), 0});
    tcp::socket sender(ioc), receiver(ioc);
    std::thread accept([&] { acceptor.accept(receiver); });
    sender.connect(acceptor.local_endpoint());
    accept.join();
    std::atomic<bool> run{true};
    std::thread send([&] {
        const std::vector<char> message(kMessageBytes, 'x');
        beast::error_code ec;
        while (run && !ec) net::write(sender, net::buffer(message), ec);
    });
    std::vector<char> in(1 << 20);
    beast::error_code ec;
    std::uint64_t bytes = 0;
    const double began = Seconds();
    while (!ec && Seconds() - began < seconds) bytes += receiver.read_some(net::buffer(in), ec);
    const double elapsed = Seconds() - began;
    run = false;
    sender.shutdown(tcp::socket::shutdown_both, ec);
    receiver.close(ec);
    send.join();
    return bytes / elapsed / 1e6;
}

} // namespace

class PanelStream {
public:
    Child child;
    std::unique_ptr<Client> client;
    std::atomic<bool> stop{false};
    std::thread thread;
    ~PanelStream() {
        stop = true;
        if (thread.joinable()) thread.join();
        client.reset();
    }
};

// The panel with its session open and board 1 registered.
std::shared_ptr<PanelStream> OpenPanel() {
    auto p = std::make_shared<PanelStream>();
    if (!p->child.Start()) return std::printf("  panel: velkaron-panel.exe did not start\n"), nullptr;
    p->client = std::make_unique<Client>(p->child);
    if (!p->client->OpenSession() || p->client->Command("register", {{"kind", "counter"}}).contains("error"))
        return std::printf("  panel: no session or no board through its API\n"), nullptr;
    return p;
}

std::shared_ptr<PanelStream> StartPanelStream(double framesPerSecond) {
    std::shared_ptr<PanelStream> p = OpenPanel();
    if (!p) return nullptr;
    PanelStream* s = p.get();
    s->thread = std::thread([s, framesPerSecond] {
        std::string why;
        Trial(*s->client, s->child, framesPerSecond, 1e9, &s->stop, nullptr, why);
    });
    return p;
}

namespace {

const Registrar kPanel(55, "panel", [](Results& out) {
    const double seconds = Quick() ? 3 : 20;
    const double loopback = Loopback(Quick() ? 1 : 5);
    out.Add("loopback_mb_per_s", loopback, "MB/s");
    const std::shared_ptr<PanelStream> panel = OpenPanel();
    if (!panel) return;
    double best = 0, cpu = 0;
    std::string failed;
    // Rates in frames/s of 8 channels: 32 MB/s upwards.
    for (const double rate : {1e6, 4e6, 5e6, 6e6, 7e6, 8e6, 10e6, 12e6, 14e6, 16e6, 20e6, 24e6}) {
        std::string why;
        double pct = 0;
        const bool ok = Trial(*panel->client, panel->child, rate, seconds, nullptr, &pct, why);
        std::printf("  panel stream %5.0f MB/s: %s (panel process CPU %.0f %%)\n", rate * kChannels * 4 / 1e6,
                    ok ? "every frame" : why.c_str(), pct);
        if (rate == 1e6) cpu = pct;
        if (!ok) {
            failed = why;
            break;
        }
        best = rate * kChannels * 4 / 1e6;
    }
    out.Add("panel_stream_lossless_mb_per_s", best, "MB/s");
    out.Note("panel_stream_fail_reason", failed.empty() ? "none up to 768 MB/s" : failed);
    out.Add("panel_stream_vs_loopback", loopback > 0 ? best / loopback : 0, "x", AtLeast(0.7));
    out.Add("panel_cpu_pct", cpu, "%");
});

} // namespace

} // namespace bench
