// The layer under the panel's WebSockets: it takes what a WebSocket write
// hands it and sends it to the TCP stream in as few socket sends as it can.
//
// Asio's composed write hands a stream at most 64 KiB per write_some, so a
// 1 MiB message became 16 overlapped sends; under Wine each of those asks
// the Wine server four times (the socket's descriptor, the send, its result,
// the completion port), and that, not the board or the copying, bounded the
// stream. This layer copies each piece into its own buffer and completes it
// at once (on the I/O thread, never inside the call that started it); once
// no piece is waiting it sends all it holds in one send. Everything written
// goes out in the order written, control frames included. Single-threaded:
// every call on the I/O context's one thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "net_names.h"

namespace panel {

class SendGather {
public:
    using executor_type = beast::tcp_stream::executor_type;

    explicit SendGather(tcp::socket socket) : next_(std::move(socket)) {}

    beast::tcp_stream& next_layer() { return next_; }
    executor_type get_executor() { return next_.get_executor(); }
    // What keeps the owner alive while a send is in flight.
    void SetOwner(std::function<std::shared_ptr<void>()> owner) { owner_ = std::move(owner); }

    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
        next_.async_read_some(buffers, std::forward<Handler>(handler));
    }

    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
        const std::size_t n = net::buffer_size(buffers);
        if (!failed_) {
            const std::size_t at = gathered_.size();
            gathered_.resize(at + n);
            net::buffer_copy(net::buffer(gathered_.data() + at, n), buffers);
        }
        Queue(std::forward<Handler>(handler), n);
    }

    // `handler(ec)` once everything written so far has been sent (or failed).
    template <class Handler>
    void AsyncFlush(Handler&& handler) {
        flushWaiters_.push_back(Erase(std::forward<Handler>(handler), 0));
        Schedule();
    }

private:
    // A completion handler of either kind, movable only, as Beast's are.
    struct Waiter {
        virtual ~Waiter() = default;
        virtual void Done(beast::error_code ec) = 0;
    };
    template <class H>
    struct WaiterOf final : Waiter {
        WaiterOf(H&& h, std::size_t n) : handler(std::move(h)), bytes(n) {}
        void Done(beast::error_code ec) override {
            if constexpr (std::is_invocable_v<H&, beast::error_code, std::size_t>)
                handler(ec, ec ? 0 : bytes);
            else
                handler(ec);
        }
        H handler;
        std::size_t bytes;
    };
    template <class H>
    static std::unique_ptr<Waiter> Erase(H&& h, std::size_t n) {
        return std::make_unique<WaiterOf<std::decay_t<H>>>(std::decay_t<H>(std::forward<H>(h)), n);
    }
    template <class H>
    void Queue(H&& h, std::size_t n) {
        pieces_.push_back(Erase(std::forward<H>(h), n));
        Schedule();
    }

    // One post runs the pieces' completions (which write the next pieces)
    // until none is left, then starts the send.
    void Schedule() {
        if (scheduled_) return;
        scheduled_ = true;
        net::post(next_.get_executor(), [this, keep = owner_ ? owner_() : nullptr] {
            while (!pieces_.empty()) {
                std::unique_ptr<Waiter> w = std::move(pieces_.front());
                pieces_.pop_front();
                w->Done(failed_);
            }
            scheduled_ = false;
            Send();
        });
    }

    void Send() {
        if (sendingNow_ || scheduled_) return;
        if (failed_ || gathered_.empty()) return FinishFlushes();
        sendingNow_ = true;
        sending_.swap(gathered_);
        sent_ = 0;
        SendRest(owner_ ? owner_() : nullptr);
    }
    void SendRest(std::shared_ptr<void> keep) {
        next_.async_write_some(net::buffer(sending_.data() + sent_, sending_.size() - sent_),
                               [this, keep](beast::error_code ec, std::size_t n) {
                                   sent_ += n;
                                   if (!ec && sent_ < sending_.size()) return SendRest(keep);
                                   if (ec) failed_ = ec;
                                   sending_.clear();
                                   sendingNow_ = false;
                                   Send();
                               });
    }
    void FinishFlushes() {
        std::deque<std::unique_ptr<Waiter>> waiters;
        waiters.swap(flushWaiters_);
        for (auto& w : waiters) w->Done(failed_);
    }

    beast::tcp_stream next_;
    std::function<std::shared_ptr<void>()> owner_;
    std::vector<char> gathered_, sending_;
    std::size_t sent_ = 0;
    bool scheduled_ = false, sendingNow_ = false;
    beast::error_code failed_;
    std::deque<std::unique_ptr<Waiter>> pieces_, flushWaiters_;
};

// A WebSocket's closing handshake ends with the TCP stream's own teardown,
// after what is gathered has gone out.
template <class Handler>
void async_teardown(beast::role_type role, SendGather& s, Handler&& handler) {
    s.AsyncFlush([&s, role, h = std::decay_t<Handler>(std::forward<Handler>(handler))](beast::error_code) mutable {
        using beast::websocket::async_teardown;
        async_teardown(role, s.next_layer().socket(), std::move(h));
    });
}

inline void teardown(beast::role_type role, SendGather& s, beast::error_code& ec) {
    using beast::websocket::teardown;
    teardown(role, s.next_layer().socket(), ec);
}

} // namespace panel
