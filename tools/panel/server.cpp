/*
 * Serves the panel's page, its JSON API and its WebSockets from one io_context. HttpSession checks
 * each request's header, then routes it to a file, to a board's worker or to a WebSocket that
 * takes the connection over. Server::State holds the boards and the open sessions; its maps have
 * no lock, so callbacks from a worker post to the io_context before they touch them. A board
 * belongs to the session that registered it and is released when that session's socket closes.
 * Listen comes before Run, and Shutdown makes Run return once the boards are gone.
 */
#include "server.h"

#include <velkaron.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "board_worker.h"
#include "command.h"
#include "net_names.h"
#include "send_gather.h"
#include "stream_format.h"

namespace panel {

using nlohmann::json;

namespace {

// The batches being sent count too, since their bytes are taken off only when the send is over.
constexpr std::size_t kClientQueueBytes = 32u << 20; // a stream client's queued values, at most
constexpr std::size_t kJoinBytes = 8u << 20;         // values joined into one message, at most
// The message being sent is still in the queue and counts. With states alone, 32 messages at 200
// ms each are about 6.4 seconds of a stalled page.
constexpr std::size_t kStateQueue = 32;             // state messages queued for a session, at most
constexpr auto kStatePeriod = std::chrono::milliseconds(200);
// 1u << 20 is 1048576; BoardRoute's error message spells this number out, as it does 4096 for the
// columns, so change each pair together.
constexpr std::uint64_t kMaxRawFrames = 1u << 20;
constexpr std::uint32_t kMaxColumns = 4096;

// StaticFile sends this with status 200 when index.html cannot be opened; other files that cannot
// be opened get a 404.
const char kPlaceholder[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Velkaron panel</title></head>"
    "<body><h1>Velkaron panel</h1><p>The page's files are not installed beside the panel; "
    "the API (docs/panel.md) answers under <code>/api/</code>.</p></body></html>";

// The numbers of a path ("/api/boards/3/counter/view" → its parts).
std::vector<std::string> Parts(std::string_view path) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t next = path.find('/', at);
        const std::size_t end = next == std::string_view::npos ? path.size() : next;
        // Empty parts are dropped, so "/api//boards/" gives the same two parts as "/api/boards",
        // and "/" gives none.
        if (end > at) out.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// A decimal number within [low, high]; nullopt when it is not one.
std::optional<std::uint64_t> Number(const std::string& text, std::uint64_t low, std::uint64_t high) {
    // Twelve digits reach at most 999999999999, far below the limit of 64 bits, so the sum below
    // cannot overflow. Leading zeros pass: "007" is 7. A sign or a space does not.
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v < low || v > high) return std::nullopt;
    return v;
}

std::optional<StreamKind> StreamOf(const std::string& name) {
    if (name == "counter") return StreamKind::Counter;
    if (name == "input") return StreamKind::Input;
    return std::nullopt;
}

const char* ContentType(const std::string& path) {
    // Just the text after the last dot counts, and case matters: "/app.min.js" is a script,
    // "/APP.JS" plain text. Send forbids the browser to guess a type, so a script or style sheet
    // with an ending unknown here would not be used by the page.
    const std::size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (ext == "html") return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "json" || ext == "map") return "application/json";
    return "text/plain; charset=utf-8";
}

// A page file's path below the web folder: plain names only, no way up.
bool SafeFilePath(std::string_view path) {
    // Two dots are refused wherever they stand, even in "/a..b". The list below also leaves out
    // '%', '\\' and ':', so escaped names and drive letters do not get through.
    if (path.empty() || path.find("..") != std::string_view::npos) return false;
    for (const char c : path)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
              c == '-' || c == '_'))
            return false;
    // StaticFile joins the web folder and this path without a separator, so the path has to bring
    // its own slash.
    return path[0] == '/';
}

websocket::stream_base::timeout SocketTimeouts() {
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::seconds(kReadTimeoutSeconds);
    t.idle_timeout = std::chrono::seconds(15);
    // The library pings a quiet client, and the pong counts as activity. A page that never sends a
    // message thus stays connected, while one that has vanished fails the pending read after about
    // 15 seconds, which leads to End.
    t.keep_alive_pings = true;
    return t;
}

} // namespace

class StateSocket;
class StreamSocket;

struct Server::State {
    State(ServerConfig c, const record::Drivers& d) : config(std::move(c)), drivers(d) {}
    ServerConfig config;
    record::Drivers drivers;
    // Declared before the acceptor and the ticker, which are built on it. The hint of 1 says that
    // one thread runs it, so handlers run one after another.
    net::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    net::steady_timer ticker{ioc};
    // An entry is made before the board's start has answered and stays until its release has
    // finished, so the id counts as taken during both.
    std::map<std::int16_t, std::shared_ptr<BoardWorker>> boards;
    // Weak pointers: a socket lives by its pending operations, not by this map. An entry here is
    // what makes a session id valid in a command.
    std::map<std::string, std::weak_ptr<StateSocket>> sessions;
    std::uint64_t nextSession = 1;
    bool shuttingDown = false;
    // Atomic because Server::released() may be asked from a thread other than the one that runs
    // the handlers.
    std::atomic<int> released{0};
    int releasedBefore = 0; // of those, released before the shutdown

    void Accept();
    void Tick();
    void ReleaseBoard(std::int16_t id, std::function<void()> then);
    void SessionEnded(const std::string& id);
    void ShutdownNow();
    json BoardsJson() const;
};

// ---- the WebSockets --------------------------------------------------------------

// What both sockets share: the accept with the limits, a read loop that
// notices a close, a socket that sends one message at a time.
class SocketBase {
protected:
    SocketBase(tcp::socket socket, Server::State& server) : ws_(std::move(socket)), server_(server) {}
    virtual ~SocketBase() = default;
    // Called once, after the handshake. Closed follows at most once and only after Opened, because
    // open_ guards it.
    virtual void Opened() = 0;
    virtual void Closed() = 0;
    virtual std::shared_ptr<SocketBase> Self() = 0;

    void Accept(http::request<http::string_body> request) {
        // The layer below gets a function with a plain this, not a shared_ptr: a stored shared_ptr
        // would make the socket own itself and never be destroyed.
        ws_.next_layer().SetOwner([this] { return std::shared_ptr<void>(Self()); });
        // The websocket stream keeps its own timeouts, set on the next line; a deadline of the TCP
        // stream beneath would interfere with them.
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(SocketTimeouts());
        ws_.read_message_max(kMessageLimit);
        // Each message in one frame, and the frame in one send (the layer
        // below gathers it): a send costs the same whatever its size under
        // Wine, and fragments or pieces would each pay it.
        ws_.auto_fragment(false);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& r) { r.set(http::field::server, "velkaron-panel"); }));
        ws_.async_accept(request, [self = Self(), this](beast::error_code ec) {
            // After a failed handshake open_ is still false, so there is nothing to undo: no
            // session was entered and no sink was added. The object goes with this handler.
            if (ec) return;
            open_ = true;
            Opened();
            Read();
        });
    }
    void Read() {
        // One read is pending as long as the socket is open. The library handles pings, pongs and
        // the peer's close only while reading, so without this loop a close would go unnoticed.
        ws_.async_read(buffer_, [self = Self(), this](beast::error_code ec, std::size_t n) {
            if (ec) return End();
            buffer_.consume(n); // a client has nothing to say on these sockets
            Read();
        });
    }
    void End() {
        // A broken connection can fail both the read and the write, and each comes here; the
        // second finds open_ false and Closed is not repeated.
        if (!open_) return;
        open_ = false;
        Closed();
    }
    void CloseNormally() {
        if (!open_) return;
        // Cleared before the close starts, so that the read which then fails finds nothing left to
        // do in End.
        open_ = false;
        Closed();
        ws_.async_close(websocket::close_code::normal, [self = Self()](beast::error_code) {});
    }

    websocket::stream<SendGather> ws_;
    Server::State& server_;
    beast::flat_buffer buffer_;
    bool open_ = false;
    // The library allows one write at a time on a stream. Both subclasses set this before
    // async_write and clear it in the completion.
    bool writing_ = false;
};

// /api/session: the client's session, the state five times a second and
// the boards' events. Its close releases the session's boards.
class StateSocket final : public SocketBase, public std::enable_shared_from_this<StateSocket> {
public:
    StateSocket(tcp::socket socket, Server::State& server, std::string id)
        : SocketBase(std::move(socket), server), id_(std::move(id)) {}
    void Run(http::request<http::string_body> request) { Accept(std::move(request)); }
    // The text is shared, so Tick writes one state out once and queues the same string for every
    // session.
    void Send(std::shared_ptr<const std::string> message) {
        if (!open_ || queue_.size() >= kStateQueue) return; // a slow page skips a state
        queue_.push_back(std::move(message));
        if (!writing_) WriteNext();
    }

private:
    std::shared_ptr<SocketBase> Self() override {
        // Shares ownership of the whole StateSocket but points at its base part, so a handler of
        // the base keeps the derived object alive.
        return std::shared_ptr<SocketBase>(shared_from_this(), static_cast<SocketBase*>(this));
    }
    void Opened() override {
        // Entered when open_ is already true and in the same handler as the hello, so the hello is
        // the first message and its session id works in a command as soon as the client reads it.
        server_.sessions[id_] = weak_from_this();
        Send(std::make_shared<const std::string>(
            json{{"type", "hello"}, {"session", id_}, {"api", "1.0"}}.dump()));
    }
    void Closed() override { server_.SessionEnded(id_); }
    void WriteNext() {
        writing_ = true;
        ws_.text(true);
        // The buffer points into the front string, which therefore stays in the queue until the
        // write has completed.
        ws_.async_write(net::buffer(*queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->queue_.pop_front();
            self->writing_ = false;
            if (ec) return self->End();
            if (!self->queue_.empty()) self->WriteNext();
        });
    }

    std::string id_;
    std::deque<std::shared_ptr<const std::string>> queue_;
};

// /api/boards/ID/STREAM/stream: one acquisition's frames. A client that
// falls behind by more than kClientQueueBytes misses whole messages, counted
// in the next header; the board's reader never waits for it.
class StreamSocket final : public SocketBase, public Sink, public std::enable_shared_from_this<StreamSocket> {
public:
    StreamSocket(tcp::socket socket, Server::State& server, std::shared_ptr<BoardWorker> board, StreamKind kind)
        : SocketBase(std::move(socket), server), board_(std::move(board)), kind_(kind) {}
    void Run(http::request<http::string_body> request) { Accept(std::move(request)); }

    void Deliver(BatchPtr batch) override {
        // The queue has no lock, so the board's side only posts; Enqueue then runs among the
        // io_context's other handlers. The captured pointer keeps the socket alive until then.
        net::post(server_.ioc, [self = shared_from_this(), batch] { self->Enqueue(batch); });
    }
    void Ended() override {
        net::post(server_.ioc, [self = shared_from_this()] { self->CloseNormally(); });
    }

private:
    struct Item {
        BatchPtr batch;
        std::uint64_t missed; // frames missed before this batch
    };
    std::shared_ptr<SocketBase> Self() override {
        return std::shared_ptr<SocketBase>(shared_from_this(), static_cast<SocketBase*>(this));
    }
    void Opened() override {
        // CloseNormally calls Closed, so RemoveSink also has to accept a sink that AddSink
        // refused.
        if (!board_->AddSink(kind_, shared_from_this())) CloseNormally();
    }
    void Closed() override { board_->RemoveSink(kind_, this); }
    void Enqueue(const BatchPtr& batch) {
        if (!open_) return;
        const std::size_t bytes = batch->values.size() * sizeof(std::int32_t);
        // A batch is queued whole or not at all. With 30 MiB queued, a batch of 3 MiB is dropped
        // and one of 2 MiB just fits.
        if (queuedBytes_ + bytes > kClientQueueBytes) {
            missed_ += batch->count;
            return;
        }
        // missed_ is never reset, so it is a running total: after dropped batches of 1000 and 500
        // frames, the next one queued carries 1500.
        queue_.push_back(Item{batch, missed_});
        queuedBytes_ += bytes;
        if (!writing_) WriteNext();
    }
    // Sends the first queued batch, joined by those that follow on from it
    // (a client that fell behind catches up in fewer, larger messages, each
    // send costing the same whatever its size).
    void WriteNext() {
        writing_ = true;
        Batch joined = *queue_.front().batch; // the header's fields; its values stay where they are
        joined.values.clear();
        // Slot 0 is kept for the header, which can be encoded only when the loop has settled the
        // joined count.
        buffers_.assign(1, net::const_buffer());
        std::size_t bytes = 0, n = 0;
        // The size is tested before a batch is added, so the first batch goes out whatever its
        // size and the last one added may pass kJoinBytes.
        for (; n < queue_.size() && bytes < kJoinBytes; ++n) {
            const Batch& b = *queue_[n].batch;
            // One header describes one unbroken stretch with one channel count. Batches at 1000
            // and 1500 with 500 frames each join to 1000 frames from 1000; one at 2500 does not
            // start at 2000, so it waits for the next message.
            if (n && (b.first != joined.first + joined.count || b.channels != joined.channels)) break;
            if (n) joined.count += b.count;
            bytes += b.values.size() * sizeof(std::int32_t);
            buffers_.push_back(net::buffer(b.values.data(), b.values.size() * sizeof(std::int32_t)));
        }
        // The first batch's figure holds for all that are joined, since frames dropped between two
        // batches leave a gap that ends the loop. header_ is a member because its bytes must
        // outlive this call.
        header_ = EncodeHeader(joined, queue_.front().missed);
        buffers_[0] = net::buffer(header_);
        ws_.binary(true);
        // The batches' values are let go once the message has been sent, not
        // only gathered: a client that reads slowly holds its queue full.
        ws_.async_write(buffers_, [self = shared_from_this(), n, bytes](beast::error_code ec, std::size_t) {
            if (ec) return self->Sent(ec, n, bytes);
            self->ws_.next_layer().AsyncFlush([self, n, bytes](beast::error_code e) { self->Sent(e, n, bytes); });
        });
    }
    void Sent(beast::error_code ec, std::size_t n, std::size_t bytes) {
        // Runs after a failure too. This is the only place where queued bytes are given back and
        // room is made for new batches.
        queuedBytes_ -= bytes;
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
        writing_ = false;
        if (ec) return End();
        if (!queue_.empty()) WriteNext();
    }

    std::shared_ptr<BoardWorker> board_;
    StreamKind kind_;
    std::deque<Item> queue_;
    std::size_t queuedBytes_ = 0;
    std::uint64_t missed_ = 0;
    std::array<std::uint8_t, kHeaderBytes> header_{};
    std::vector<net::const_buffer> buffers_;
};

// ---- HTTP ------------------------------------------------------------------------

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, Server::State& server) : stream_(std::move(socket)), server_(server) {}
    void Start() { ReadHeader(); }

private:
    using Request = http::request<http::string_body>;

    void ReadHeader() {
        // A parser serves a single message, so each request gets a new one. buffer_ stays, as it
        // may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kHeaderLimit));
        parser_->body_limit(kBodyLimit);
        // One deadline for header and body together: OnHeader does not renew it, so a client that
        // trickles its bytes is cut off.
        stream_.expires_after(std::chrono::seconds(kReadTimeoutSeconds));
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
    }
    void OnHeader(beast::error_code ec) {
        if (ec == http::error::header_limit) return Error(431, "too_large", "the request's headers are too large", true);
        // Comes up this early when Content-Length alone already exceeds the limit; a body sent in
        // chunks meets the limit in the read below.
        if (ec == http::error::body_limit) return Error(413, "too_large", "the body is too large", true);
        if (ec) return Close();
        const auto& req = parser_->get();
        RequestFacts f;
        f.method = req.method_string();
        f.target = req.target();
        f.host = req[http::field::host];
        f.hasOrigin = req.find(http::field::origin) != req.end();
        f.origin = req[http::field::origin];
        f.cookie = req[http::field::cookie];
        f.authorization = req[http::field::authorization];
        f.contentType = req[http::field::content_type];
        // A body sent in chunks has no length and counts as 0 here, so it is the parser's
        // body_limit that bounds it.
        f.contentLength = parser_->content_length().value_or(0);
        f.websocket = websocket::is_upgrade(req);
        // Runs before the body is read and before any routing, so it covers files, API and
        // WebSockets alike. A refusal closes the connection, because an unread body would
        // otherwise be taken for the next request.
        const Verdict v = Check(server_.config.guard, f);
        if (!v.ok()) return Error(v.status, v.error, v.message, true);
        setCookie_ = v.setCookie;
        if (parser_->is_done()) return Handle();
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec == http::error::body_limit) return self->Error(413, "too_large", "the body is too large", true);
            if (ec) return self->Close();
            self->Handle();
        });
    }
    void Handle() {
        request_ = parser_->release();
        // A copy, as are the parts: Upgrade moves request_ away, and views into it would dangle.
        const std::string path(PathOf(request_.target()));
        const std::vector<std::string> parts = Parts(path);
        // Tested first, because a WebSocket request is itself a GET and would otherwise end among
        // the read routes.
        if (websocket::is_upgrade(request_)) return Upgrade(parts);
        if (parts.empty() || parts[0] != "api") return StaticFile(path);
        if (request_.method() == http::verb::post) {
            if (parts.size() == 2 && parts[1] == "command") return Command();
            return Error(404, "not_found", "no such route: " + path.substr(0, 80));
        }
        if (parts.size() == 2 && parts[1] == "version")
            return Json(200, {{"api", "1.0"}, {"program", "velkaron-panel"}, {"library", VELKARON_VERSION_STRING}});
        if (parts.size() == 2 && parts[1] == "boards") return Json(200, server_.BoardsJson());
        if (parts.size() >= 3 && parts[1] == "boards") return BoardRoute(parts);
        Error(404, "not_found", "no such route: " + path.substr(0, 80));
    }
    std::shared_ptr<BoardWorker> FindBoard(const std::string& text) {
        // The range is checked before the number is narrowed to the map's 16-bit key, so a large
        // id cannot wrap round to another board's.
        const auto id = Number(text, 0, kMaxBoardId);
        if (!id) return nullptr;
        const auto it = server_.boards.find(static_cast<std::int16_t>(*id));
        return it == server_.boards.end() ? nullptr : it->second;
    }
    void BoardRoute(const std::vector<std::string>& parts) {
        const std::shared_ptr<BoardWorker> board = FindBoard(parts[2]);
        if (!board) return Error(404, "unknown_board", "no board " + parts[2].substr(0, 16) + " is registered here");
        if (parts.size() == 3) return Json(200, board->State());
        const auto stream = StreamOf(parts[3]);
        if (parts.size() != 5 || !stream) return Error(404, "not_found", "no such route");
        const std::string target(request_.target());
        // Both raw and view need frames, so it is checked before the last part of the path: a
        // missing number gives 400 even where that part is unknown.
        const auto frames = Number(QueryValue(target, "frames"), 1, kMaxRawFrames);
        if (!frames) return Error(400, "bad_value", "frames: a number in 1..1048576");
        const Batch stretch = LastStretch(board->History(*stream), *frames);
        if (parts[4] == "raw") return Raw(stretch);
        if (parts[4] != "view") return Error(404, "not_found", "no such route");
        const auto columns = Number(QueryValue(target, "columns"), 1, kMaxColumns);
        if (!columns) return Error(400, "bad_value", "columns: a number in 1..4096");
        Json(200, Decimate(stretch, static_cast<std::uint32_t>(*columns)));
    }
    void Command() {
        Action a;
        CommandError e;
        if (!ParseCommand(request_.body(), a, e)) {
            json body = {{"error", e.error}, {"message", e.message}};
            if (!e.field.empty()) body["field"] = e.field;
            return Json(400, body);
        }
        // The session must have its socket open, since the closing of that socket is what releases
        // the board; a board registered without one would stay taken.
        if (!server_.sessions.count(a.session))
            return Error(400, "no_session", "no open session " + a.session.substr(0, 64) + ": open /api/session");
        // May be called from a worker, so the answer is posted to the io_context, where stream_ is
        // used. It has to be called once per command: a second call would start a second write on
        // the connection.
        const auto reply = [self = shared_from_this()](Answer answer) {
            net::post(self->server_.ioc, [self, answer] { self->Json(answer.status, answer.body); });
        };
        const auto it = server_.boards.find(a.board);
        if (a.verb == Verb::Register) {
            if (server_.shuttingDown) return Error(503, "shutting_down", "the panel is shutting down");
            // Refused for the board's own session as well, and also while the board is still
            // starting or being released.
            if (it != server_.boards.end())
                return Error(409, "board_taken", "board " + std::to_string(a.board) + " is registered already");
            return Register(a, reply);
        }
        if (it == server_.boards.end())
            return Error(404, "unknown_board", "board " + std::to_string(a.board) + " is not registered here");
        // Stands before both Release and Submit, so only the session that registered a board can
        // act on it.
        if (it->second->session() != a.session)
            return Error(409, "board_taken", "board " + std::to_string(a.board) + " belongs to another client");
        // The answer goes out after the board has left the map, so the client can register it
        // again as soon as it reads the ok.
        if (a.verb == Verb::Release)
            return server_.ReleaseBoard(a.board, [reply] { reply(Answer{200, json{{"ok", true}}}); });
        it->second->Submit(a, reply);
    }
    void Register(const Action& a, const Reply& reply) {
        auto worker = std::make_shared<BoardWorker>(a, server_.drivers);
        // Entered before Start, so that a second register command arriving during the start finds
        // the board taken.
        server_.boards[a.board] = worker;
        Server::State& server = server_;
        const std::int16_t id = a.board;
        worker->Start([reply, &server, id](Answer answer) {
            if (answer.status != 200)
                net::post(server.ioc, [&server, id] {
                    server.boards.erase(id);
                    // A shutdown waits for the map to empty; if this failed board was the last
                    // one, the loop has to be stopped here.
                    if (server.shuttingDown && server.boards.empty()) server.ioc.stop();
                });
            reply(std::move(answer));
        });
    }
    void Upgrade(const std::vector<std::string>& parts) {
        if (parts.size() == 2 && parts[0] == "api" && parts[1] == "session") {
            const std::string id = "s" + std::to_string(server_.nextSession++);
            // The socket moves to the new object and this HttpSession starts no further operation,
            // so it ends with the current handler.
            return std::make_shared<StateSocket>(stream_.release_socket(), server_, id)->Run(std::move(request_));
        }
        std::shared_ptr<BoardWorker> board;
        std::optional<StreamKind> kind;
        if (parts.size() == 5 && parts[0] == "api" && parts[1] == "boards" && parts[4] == "stream") {
            board = FindBoard(parts[2]);
            kind = StreamOf(parts[3]);
        }
        if (!board || !kind) return Error(404, "not_found", "no such WebSocket (or no such board)", true);
        std::make_shared<StreamSocket>(stream_.release_socket(), server_, board, *kind)->Run(std::move(request_));
    }
    void StaticFile(const std::string& path) {
        if (request_.method() != http::verb::get) return Error(405, "method_not_allowed", "the page is read with GET");
        const std::string file = path == "/" ? "/index.html" : path;
        if (!SafeFilePath(file)) return Error(404, "not_found", "no such file");
        std::ifstream in(server_.config.web + file, std::ios::binary);
        if (!in && file == "/index.html") return Send(200, ContentType(file), kPlaceholder);
        if (!in) return Error(404, "not_found", "no such file: " + file.substr(0, 80));
        std::ostringstream body;
        body << in.rdbuf();
        Send(200, ContentType(file), body.str());
    }
    void Raw(const Batch& stretch) {
        // The same header and values as a stream message, with 0 missed, so a client can read both
        // with one decoder. The values keep the machine's own byte order.
        const auto header = EncodeHeader(stretch, 0);
        std::string body(reinterpret_cast<const char*>(header.data()), header.size());
        body.append(reinterpret_cast<const char*>(stretch.values.data()), stretch.values.size() * sizeof(std::int32_t));
        Send(200, "application/octet-stream", std::move(body));
    }
    void Json(int status, const json& body) {
        // Error messages repeat text from the client. With the default handler, bytes that are not
        // UTF-8 would make dump throw and the request would get no answer; here they are replaced.
        Send(status, "application/json", body.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    void Error(int status, const std::string& error, const std::string& message, bool close = false) {
        // Once set it stays set, so no later answer can keep the connection open.
        close_ = close_ || close;
        Json(status, {{"error", error}, {"message", message}});
    }
    void Send(int status, const char* type, std::string body) {
        // A refusal in OnHeader comes here before request_ has been filled, so it cannot rely on
        // the client's version.
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status),
                                                                       request_.version() ? request_.version() : 11);
        res->set(http::field::server, "velkaron-panel");
        res->set(http::field::content_type, type);
        res->set(http::field::cache_control, "no-store");
        res->set("X-Content-Type-Options", "nosniff");
        res->set("Referrer-Policy", "no-referrer");
        if (setCookie_) res->set(http::field::set_cookie, SetCookieValue(server_.config.guard));
        res->keep_alive(!close_ && request_.keep_alive());
        res->body() = std::move(body);
        // Sets Content-Length from the body, so it has to follow the line that fills it.
        res->prepare_payload();
        // The write refers to the response until it completes, so the handler holds it.
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            if (ec || !res->keep_alive()) return self->Close();
            // Emptied so that a refusal of the next header does not answer with this request's
            // version and keep-alive.
            self->request_ = {};
            self->ReadHeader();
        });
    }
    // Sends nothing more, then reads and drops what the client still sends
    // (an oversize body) for a moment: closing with unread data would reset
    // the connection and the client could lose the answer.
    void Close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        // Set once and not renewed by Drain, so a client that goes on sending is cut off after two
        // seconds.
        stream_.expires_after(std::chrono::seconds(2));
        Drain();
    }
    void Drain() {
        stream_.async_read_some(net::buffer(drain_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->stream_.close();
            self->Drain();
        });
    }

    beast::tcp_stream stream_;
    Server::State& server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Request request_;
    bool setCookie_ = false;
    bool close_ = false;
    std::array<char, 4096> drain_;
};

// ---- the server --------------------------------------------------------------------

void Server::State::Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            // ShutdownNow closes the acceptor, which ends this wait with an error; accepting again
            // is right only for other errors.
            if (!shuttingDown) Accept();
            return;
        }
        socket.set_option(tcp::no_delay(true), ec);
        std::make_shared<HttpSession>(std::move(socket), *this)->Start();
        Accept();
    });
}

json Server::State::BoardsJson() const {
    json list = json::array();
    for (const auto& b : boards) {
        json state = b.second->State();
        if (!state.is_null()) list.push_back(std::move(state)); // null: still registering
    }
    json offered = json::array();
    // The offered ids are fixed and do not shrink when a board is registered; a client finds the
    // taken ones in the other list.
    offered.push_back({{"kind", "counter"}, {"ids", json::array({1, 2, 3, 4})}, {"simulated", drivers.CounterSimulated()},
                       {"driver", drivers.counterDriver}});
    offered.push_back({{"kind", "dio"}, {"ids", json::array({5, 6, 7, 8})}, {"simulated", drivers.DioSimulated()},
                       {"driver", drivers.dioDriver}});
    return {{"boards", list}, {"offered", offered}};
}

void Server::State::Tick() {
    ticker.expires_after(kStatePeriod);
    ticker.async_wait([this](beast::error_code ec) {
        // ShutdownNow cancels the timer, which arrives here as an error, and the chain of ticks
        // ends because nothing sets it again.
        if (ec || shuttingDown) return;
        json events = json::array();
        std::uint64_t dropped = 0;
        for (const auto& b : boards) {
            std::uint64_t more = 0;
            // The events go to all sessions, not only to the board's owner, so each one names its
            // board.
            for (const BoardEvent& e : b.second->TakeEvents(more))
                events.push_back({{"board", b.first}, {"queue", e.queue}, {"message", e.message}, {"h", e.h},
                                  {"lparam", e.lparam}});
            dropped += more;
        }
        json state = BoardsJson();
        state["type"] = "state";
        const auto stateText = std::make_shared<const std::string>(state.dump());
        const auto eventText = std::make_shared<const std::string>(
            json{{"type", "events"}, {"events", events}, {"dropped", dropped}}.dump());
        // Send only starts writes, whose completions run later as handlers of their own, so no
        // session can be erased during this loop.
        for (const auto& s : sessions)
            if (const auto socket = s.second.lock()) {
                socket->Send(stateText);
                if (!events.empty() || dropped) socket->Send(eventText);
            }
        Tick();
    });
}

void Server::State::ReleaseBoard(std::int16_t id, std::function<void()> then) {
    const auto it = boards.find(id);
    // A board that is already gone counts as released, so a caller waiting for then is still
    // called.
    if (it == boards.end()) return then();
    it->second->Release([this, id, then] {
        net::post(ioc, [this, id, then] {
            // Erased before then runs, because the shutdown's callback looks at whether the map is
            // empty.
            boards.erase(id);
            ++released;
            then();
        });
    });
}

void Server::State::SessionEnded(const std::string& id) {
    // Removed first, so a command that still names this session is refused and cannot register a
    // board nobody would release.
    sessions.erase(id);
    std::vector<std::int16_t> mine;
    for (const auto& b : boards)
        if (b.second->session() == id) mine.push_back(b.first);
    for (const std::int16_t b : mine) ReleaseBoard(b, [] {});
}

void Server::State::ShutdownNow() {
    // A second call must not take releasedBefore again, or the boards released in between would
    // drop out of the count.
    if (shuttingDown) return;
    shuttingDown = true;
    releasedBefore = released;
    beast::error_code ec;
    acceptor.close(ec);
    ticker.cancel();
    std::vector<std::int16_t> all;
    for (const auto& b : boards) all.push_back(b.first);
    // Without boards no release would ever come to stop the loop, so it is stopped at once.
    if (all.empty()) return ioc.stop();
    for (const std::int16_t b : all)
        ReleaseBoard(b, [this] {
            // Each release takes its board off the map before this runs, so only the last one
            // finds it empty.
            if (boards.empty()) ioc.stop();
        });
}

Server::Server(ServerConfig config, const record::Drivers& drivers)
    : state_(std::make_shared<State>(std::move(config), drivers)) {}

// Handlers refer to State by plain pointers and references, so Run must have returned before the
// Server is destroyed.
Server::~Server() = default;

bool Server::Listen(std::string& error) {
    beast::error_code ec;
    const net::ip::address address = net::ip::make_address(state_->config.listen, ec);
    // The comma assigns the message first and then returns false.
    if (ec) return error = "--listen: " + state_->config.listen + " is not an IP address", false;
    const tcp::endpoint endpoint(address, state_->config.port);
    tcp::acceptor& a = state_->acceptor;
    a.open(endpoint.protocol(), ec);
    // Each step runs only if the one before succeeded, so ec keeps the first failure for the
    // message below.
    if (!ec) a.bind(endpoint, ec);
    if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) {
        // With a configured port of 0 the system picks one. The real number goes to the guard
        // before Run, so requests are checked against it and port() reports it.
        state_->config.guard.port = a.local_endpoint().port();
        return true;
    }
    error = "cannot listen on " + state_->config.listen + ":" + std::to_string(state_->config.port) + ": " +
            ec.message();
    return false;
}

std::uint16_t Server::port() const { return state_->config.guard.port; }
const Guard& Server::guard() const { return state_->config.guard; }

void Server::Run() {
    state_->Accept();
    state_->Tick();
    // A handler's exception (no memory, say) ends that request, not the
    // panel: run() goes on where it left off.
    for (;;) {
        // An exception leaves the io_context unstopped, so run() can be called again without a
        // restart; it returns normally after ioc.stop().
        try {
            state_->ioc.run();
            return;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velkaron-panel: %s\n", e.what());
        }
    }
}

void Server::Shutdown() {
    // Posted so that another thread may call it: ShutdownNow then runs among the handlers. This
    // returns at once, and the end of Run tells that the shutdown is over.
    net::post(state_->ioc, [s = state_.get()] { s->ShutdownNow(); });
}

// With 2 boards released earlier and 3 by the shutdown, this is 5 - 2 = 3. Before a shutdown
// releasedBefore is 0, so all releases count.
int Server::released() const { return state_->released - state_->releasedBefore; }

} // namespace panel
