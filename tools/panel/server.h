// The panel's HTTP and WebSocket server (Beast over Asio, one network
// thread): the gate of guard.h on every request, the API of docs/panel.md,
// the page's static files, and the boards by the session that owns them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "guard.h"
#include "recording.h"

namespace panel {

struct ServerConfig {
    std::string listen = "127.0.0.1";
    std::uint16_t port = 0;  // 0: a free one
    std::string web;         // folder of the page's files
    Guard guard;             // token and host names; the port is filled in
};

class Server {
public:
    Server(ServerConfig config, const record::Drivers& drivers);
    ~Server();
    // Binds; false with `error` when the address or port cannot be had.
    bool Listen(std::string& error);
    std::uint16_t port() const;
    const Guard& guard() const;
    // Serves until Shutdown() has released every board.
    void Run();
    // Thread-safe (a console control handler calls it): stops taking
    // connections, stops and releases every board, then ends Run().
    void Shutdown();
    // Boards the shutdown stopped and released.
    int released() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace panel
