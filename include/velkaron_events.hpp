/// @file
/// @brief What the C++ API of velkaron.hpp builds on the board
/// window's messages: typed events and their queues, pump() / pump_until(),
/// every-N-frames callbacks (on_every) and accounting(). Header-only; includes
/// velkaron.hpp.
///
///   - Typed events and queues: EventQueue takes a board's events, oldest
///     first or the newest.
///   - accounting(): frames the ring stored against frames the driver reports
///     it wrote, so that a host can show that nothing was dropped.
///   - on_every(): a callback each time the driver reports another N frames,
///     run by pump() on the registering thread.
///
/// Threading model (besides velkaron.hpp's)
///   - Event queues (EventQueue) are read on the registering thread.
///   - Callbacks registered with on_every() run on the registering thread,
///     inside pump() / pump_until(), never on the library's poller thread. A
///     callback may read, stop, or even destroy the acquisition it was given,
///     not the board. An exception thrown by a callback leaves pump() to its
///     caller; the events not yet delivered stay and are delivered by the next
///     pump().
///   - pump() leaves a WM_QUIT to the host's own message loop: it posts it
///     again and returns, saying so.
#ifndef VELKARON_EVENTS_HPP
#define VELKARON_EVENTS_HPP

#include <velkaron.hpp>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace velkaron {

// ---- constants by meaning ---------------------------------------------------

/// Notification message numbers.
enum class Message : std::uint32_t {
    CountUp0 = VELKARON_MSG_COUNT_UP(0),              ///< count-up of channel n: CountUp0 + n, n 0..7
    SamplingStarted = VELKARON_MSG_SAMPLING_STARTED, ///< accepted, stored in no queue
    CounterError = VELKARON_MSG_COUNTER_ERROR,       ///< h = channel, k = cause
    CarryBorrow = VELKARON_MSG_CARRY_BORROW,         ///< h = channel, k = kind (3: timer tick)
    SamplingStop = VELKARON_MSG_SAMPLING_STOP,
    SamplingCount = VELKARON_MSG_SAMPLING_COUNT,     ///< every N frames
    InputEdge = VELKARON_MSG_INPUT_EDGE,             ///< k = bit, value = bit value
    TriggerEdge = VELKARON_MSG_TRIGGER_EDGE,
    Transfer = VELKARON_MSG_TRANSFER,                ///< moves input frames into the ring
    TransferInputStopped = VELKARON_MSG_TRANSFER_SECOND(1),
    TransferOutputEnded = VELKARON_MSG_TRANSFER_SECOND(2),
    TransferOverrun = VELKARON_MSG_TRANSFER_SECOND(3),
    Count = VELKARON_MSG_DIO_COUNT                   ///< every N values; h = direction
};

/// Event queue numbers. Counter count-up, error and carry/borrow queues are
/// numbered by channel: count_up_queue, counter_error_queue, carry_borrow_queue.
enum class Queue : std::int32_t {
    SamplingStop = VELKARON_QUEUE_SAMPLING_STOP,
    SamplingCount = VELKARON_QUEUE_SAMPLING_COUNT,
    InputEdge = VELKARON_QUEUE_INPUT_EDGE,
    TriggerEdge = VELKARON_QUEUE_TRIGGER_EDGE,
    Transfer = VELKARON_QUEUE_TRANSFER,
    TransferInputStopped = VELKARON_QUEUE_TRANSFER_SECOND(1),
    TransferOutputEnded = VELKARON_QUEUE_TRANSFER_SECOND(2),
    Count = VELKARON_QUEUE_DIO_COUNT ///< also holds the transfer-overrun events
};

/// The count-up queue of channel 0..7.
constexpr Queue count_up_queue(int channel) noexcept {
    return static_cast<Queue>(VELKARON_QUEUE_COUNT_UP(channel));
}
/// The counter error queue of channel 0..7 and cause 1..3.
constexpr Queue counter_error_queue(int channel, int cause) noexcept {
    return static_cast<Queue>(VELKARON_QUEUE_COUNTER_ERROR(channel, cause));
}
/// The carry, borrow or timer queue of channel 0..7 and kind 1..3.
constexpr Queue carry_borrow_queue(int channel, int kind) noexcept {
    return static_cast<Queue>(VELKARON_QUEUE_CARRY_BORROW(channel, kind));
}

// ---- records ---------------------------------------------------------------

/// One event of a queue, with its parameters taken apart.
struct Event {
    Message message{};           ///< message number
    std::int16_t device_id = 0; ///< the board the notification is about
    std::uint16_t h = 0;        ///< bits 16..31 of wparam: channel or direction
    std::uint32_t lparam = 0;   ///< count, or k and value

    /// Low 16 bits of lparam: bit, cause or kind.
    std::uint16_t k() const noexcept { return static_cast<std::uint16_t>(lparam & 0xFFFFu); }
    /// High 16 bits of lparam: an input edge's value.
    std::uint16_t value() const noexcept { return static_cast<std::uint16_t>(lparam >> 16); }

    /// The event of a C record.
    static Event from(const VelkaronEventRecord& r) noexcept {
        Event e;
        e.message = static_cast<Message>(r.message);
        e.device_id = static_cast<std::int16_t>(r.wParam & 0xFFFFu);
        e.h = static_cast<std::uint16_t>(r.wParam >> 16);
        e.lparam = r.lParam;
        return e;
    }
};

/// What EventQueue::take_newest() found.
struct Newest {
    std::uint32_t arrived = 0;  ///< events arrived since the queue was created or cleared
    std::optional<Event> event; ///< the newest one, if it had not been taken yet
};

/// Where every frame went. All figures count since the set-up.
///   driver_written - stored     = not_stored: frames the driver wrote that are
///                                 not (yet) in the ring. While the acquisition
///                                 runs this includes up to one poller pass of
///                                 frames in flight; once it is stopped
///                                 (stop() moves the last frames in) and
///                                 frames_owed is false, it is the exact
///                                 number lost, e.g. to a full stop-when-full
///                                 ring; while frames_owed is true, frames the
///                                 stop could not move yet are among them.
///   stored - delivered - unread = passed_over: frames stored but never handed
///                                 to the host (overwritten in an overwriting
///                                 ring, or passed over by a newest-frame read).
/// The ring's total is a 32-bit count: differences are exact while they stay
/// below 2^32 frames.
struct Accounting {
    std::uint32_t stored = 0;         ///< frames the ring stored (its total)
    std::uint64_t driver_written = 0; ///< frames the driver reports it wrote
    std::uint32_t not_stored = 0;     ///< driver_written - stored
    std::uint64_t delivered = 0;      ///< frames handed to the host
    std::uint32_t unread = 0;         ///< frames in the ring not yet read
    std::uint32_t passed_over = 0;    ///< stored - delivered - unread
    bool frames_owed = false; ///< not_stored includes frames still to come

    /// Whether every frame the driver wrote reached the host.
    bool nothing_lost() const noexcept { return not_stored == 0 && passed_over == 0; }
};

// ---- event queues ----------------------------------------------------------

/// One event queue of a board. Read it on the registering thread. Every call
/// but number() takes events out of the queue, so none of them is const.
class EventQueue {
public:
    /// Queue `queue` of `board`.
    EventQueue(const detail::BoardCore& board, Queue queue) noexcept : EventQueue(board.id(), queue) {}
    /// Queue `queue` of the board with device id `id`.
    EventQueue(std::int16_t id, Queue queue) noexcept : id_(id), queue_(static_cast<std::int32_t>(queue)) {}

    /// How many events arrived, and the newest one if it is still unread,
    /// taking it: the C call that counts also takes.
    [[nodiscard]] Newest take_newest() {
        std::int32_t total = 0;
        VelkaronEventRecord r{}; // message 0 never reaches a queue
        check(Velkaron_GetMsgCount(id_, queue_, &total, &r), "Velkaron_GetMsgCount");
        Newest n;
        n.arrived = static_cast<std::uint32_t>(total);
        if (r.message != 0) n.event = Event::from(r);
        return n;
    }
    /// The oldest unread event, taking it.
    [[nodiscard]] std::optional<Event> take_oldest() {
        auto events = take_oldest(1);
        if (events.empty()) return std::nullopt;
        return events.front();
    }
    /// Up to `max` unread events, oldest first, taking them. A slot whose
    /// event take_newest() already took still uses up one pass of the C call:
    /// a take that meets only such slots answers none even if unread events
    /// follow them; the next take (or take_all()) reaches those.
    [[nodiscard]] std::vector<Event> take_oldest(std::size_t max) {
        std::vector<Event> out;
        std::array<VelkaronEventRecord, 64> batch{};
        while (out.size() < max) {
            const std::uint32_t want =
                static_cast<std::uint32_t>((std::min)(batch.size(), max - out.size()));
            std::int32_t taken = 0;
            check(Velkaron_GetMsg(id_, queue_, want, &taken, batch.data()), "Velkaron_GetMsg");
            for (std::int32_t i = 0; i < taken; ++i)
                out.push_back(Event::from(batch[static_cast<std::size_t>(i)]));
            // A pass over an event already taken as the newest delivers
            // nothing but still moves on, so only an empty answer ends it.
            if (taken == 0) break;
        }
        return out;
    }
    /// The unread events, oldest first, taking them: take_oldest() without a
    /// limit, which ends at the first C take that answers none.
    [[nodiscard]] std::vector<Event> take_all() { return take_oldest(static_cast<std::size_t>(-1)); }
    /// Empties the queue and sets its arrival count to 0.
    void clear() { check(Velkaron_MsgReset(id_, queue_), "Velkaron_MsgReset"); }

    /// The queue's number, 0 to 63.
    [[nodiscard]] std::int32_t number() const noexcept { return queue_; }

private:
    std::int16_t id_;
    std::int32_t queue_;
};

// ---- every-N callbacks -------------------------------------------------------

/// @cond INTERNAL
namespace detail {

/// A callback run by pump() for each new event of one message (and one h,
/// when `match_h` is set) in one queue of one board.
struct Subscription {
    std::int16_t id = 0;
    std::int32_t queue = 0;
    Message message{};
    bool match_h = false;
    std::uint16_t h = 0;
    DWORD thread = 0; ///< the registering thread, which pumps
    /// The acquisition the callback is for; null once it has ended.
    Owned* owner = nullptr;
    std::function<void(Owned&, const Event&)> call;
    /// Taken from the queue and not yet delivered: what a callback's exception
    /// leaves for the next pump.
    std::deque<Event> pending;
};

/// Every live subscription of the process, each with its pumping thread.
class Subscriptions {
public:
    /// Never destroyed: an acquisition of static storage duration may end
    /// (and leave this list) after every function-local static has gone.
    static Subscriptions& instance() {
        static Subscriptions* const all = new Subscriptions;
        return *all;
    }
    void add(std::shared_ptr<Subscription> s) {
        std::lock_guard<std::mutex> hold(lock_);
        all_.push_back(std::move(s));
    }
    void remove(const Subscription* s) noexcept {
        std::lock_guard<std::mutex> hold(lock_);
        all_.erase(std::remove_if(all_.begin(), all_.end(),
                                  [s](const std::shared_ptr<Subscription>& x) { return x.get() == s; }),
                   all_.end());
    }
    /// Those pumped by `thread`, shared so that a callback that ends its owner
    /// does not destroy the function it is running in.
    std::vector<std::shared_ptr<Subscription>> of(DWORD thread) {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<std::shared_ptr<Subscription>> mine;
        for (const auto& s : all_)
            if (s->thread == thread) mine.push_back(s);
        return mine;
    }

private:
    std::mutex lock_;
    std::vector<std::shared_ptr<Subscription>> all_;
};

/// The subscription hung on an acquisition: it follows the acquisition through
/// moves and leaves with it. A counter's also turns the driver's
/// sampling-count notification off again.
class EveryN final : public Attachment {
public:
    EveryN(std::shared_ptr<Subscription> s, bool counter) noexcept : sub_(std::move(s)), counter_(counter) {}
    void follow(Owned& owner) noexcept override { sub_->owner = &owner; }
    void end() noexcept override {
        sub_->owner = nullptr;
        Subscriptions::instance().remove(sub_.get());
        if (counter_) Velkaron_CntNotifySamplingCount(sub_->id, 0);
    }

private:
    std::shared_ptr<Subscription> sub_;
    bool counter_;
};

template <typename Self, typename Callback>
std::shared_ptr<Subscription> make_subscription(const BoardCore& board, Queue queue, Message message,
                                                std::optional<std::uint16_t> h, Callback callback) {
    auto s = std::make_shared<Subscription>();
    s->id = board.id();
    s->queue = static_cast<std::int32_t>(queue);
    s->message = message;
    s->match_h = h.has_value();
    s->h = h.value_or(0);
    s->thread = board.registering_thread();
    s->call = [cb = std::move(callback)](Owned& owner, const Event& e) mutable {
        cb(static_cast<Self&>(owner), e.lparam);
    };
    return s;
}

/// Runs the callbacks pumped by this thread for the events that arrived;
/// returns the number of callbacks run. Each subscription's events are taken
/// from its queue first and then delivered one by one, so that a callback
/// that throws leaves the rest for the next pump.
inline std::size_t dispatch_this_thread() {
    const std::vector<std::shared_ptr<Subscription>> subs = Subscriptions::instance().of(GetCurrentThreadId());
    const auto same_queue = [](const Subscription& a, const Subscription& b) {
        return a.id == b.id && a.queue == b.queue;
    };
    for (std::size_t i = 0; i < subs.size(); ++i) {
        if (!subs[i]->owner) continue;
        bool first = true; // of the live subscriptions of its queue, which takes for all
        for (std::size_t j = 0; j < i && first; ++j)
            first = !(subs[j]->owner && same_queue(*subs[j], *subs[i]));
        if (!first) continue;
        for (const Event& e : EventQueue(subs[i]->id, static_cast<Queue>(subs[i]->queue)).take_all()) {
            for (std::size_t j = i; j < subs.size(); ++j) {
                Subscription& s = *subs[j];
                if (s.owner && same_queue(s, *subs[i]) && s.message == e.message && (!s.match_h || s.h == e.h))
                    s.pending.push_back(e);
            }
        }
    }
    std::size_t calls = 0;
    for (const auto& s : subs) {
        while (s->owner && !s->pending.empty()) {
            const Event e = s->pending.front();
            s->pending.pop_front();
            ++calls;
            s->call(*s->owner, e);
        }
        if (!s->owner) s->pending.clear();
    }
    return calls;
}

} // namespace detail
/// @endcond

/// Calls `callback(acquisition, frame_count)` on the registering thread,
/// inside pump(), each time the driver reports another `every` frames
/// written. One callback per acquisition; a new call replaces it. While it is
/// set, pump() takes the events of Queue::SamplingCount. It ends with the
/// acquisition, which then turns the driver's notification off.
template <Policy P, typename Callback>
void on_every(Acquisition<P>& acquisition, std::int32_t every, Callback callback) {
    detail::BoardCore& board = detail::Access::board(acquisition);
    detail::Access::end_attachment(acquisition);
    auto s = detail::make_subscription<Acquisition<P>>(board, Queue::SamplingCount, Message::SamplingCount,
                                                       std::nullopt, std::move(callback));
    auto attachment = std::make_unique<detail::EveryN>(s, true);
    detail::Subscriptions::instance().add(s);
    const std::int32_t rc = Velkaron_CntNotifySamplingCount(board.id(), every);
    if (rc != Velkaron_Ok) {
        detail::Subscriptions::instance().remove(s.get());
        check(rc, "Velkaron_CntNotifySamplingCount");
    }
    detail::Access::attach(acquisition, std::move(attachment));
}

/// Calls `callback(input, value_count)` on the registering thread, inside
/// pump(), for each count notification of the input direction. The library
/// never subscribes the digital I/O driver: `subscribe(id, direction, every,
/// window)` hands the board window to the driver's count notification (a host
/// passes its driver library's function, or a lambda). While it is set,
/// pump() takes the events of Queue::Count, the output's and the
/// transfer-overrun events included.
template <Policy P, typename Callback, typename Subscribe>
void on_every(DioInput<P>& input, std::uint32_t every, Callback callback, Subscribe&& subscribe) {
    detail::BoardCore& board = detail::Access::board(input);
    detail::Access::end_attachment(input);
    auto s = detail::make_subscription<DioInput<P>>(board, Queue::Count, Message::Count,
                                                    static_cast<std::uint16_t>(Velkaron_DirInput),
                                                    std::move(callback));
    auto attachment = std::make_unique<detail::EveryN>(s, false);
    detail::Subscriptions::instance().add(s);
    try {
        check(subscribe(board.id(), static_cast<std::int16_t>(Velkaron_DirInput), every,
                        static_cast<void*>(board.window())),
              "digital I/O count subscription");
    } catch (...) {
        detail::Subscriptions::instance().remove(s.get());
        throw;
    }
    detail::Access::attach(input, std::move(attachment));
}

// ---- accounting ----------------------------------------------------------------

namespace detail {
/// `driver()` answers the driver's running count of frames.
template <typename Driver>
Accounting account(const Ring& ring, Driver&& driver) {
    // The ring's counts first: the driver's count only grows, so read after
    // them it is never behind them.
    const Counts c = ring.counts();
    Accounting a;
    a.stored = c.total;
    a.unread = c.fill;
    a.driver_written = driver();
    a.not_stored = static_cast<std::uint32_t>(static_cast<std::uint32_t>(a.driver_written) - c.total);
    a.delivered = ring.delivered();
    a.passed_over = static_cast<std::uint32_t>(c.total - static_cast<std::uint32_t>(a.delivered) - c.fill);
    a.frames_owed = ring.state() == RingState::FramesOwed;
    return a;
}
} // namespace detail

/// The driver's running frame count (through the sampling-count
/// pass-through) against the ring's total and the acquisition's reads.
template <Policy P>
[[nodiscard]] Accounting accounting(const Acquisition<P>& acquisition) {
    return detail::account(acquisition, [&] { return acquisition.driver_count(); });
}

/// Velkaron passes no digital input position of the driver through, so the
/// host gives the driver's running count of input values itself (its driver
/// library's write-position query, count and carry), read before this call.
template <Policy P>
[[nodiscard]] Accounting accounting(const DioInput<P>& input, std::uint64_t driver_values) {
    return detail::account(input, [driver_values] { return driver_values; });
}

// ---- message pumping ---------------------------------------------------------

/// What one pump() did.
struct Pumped {
    std::size_t messages = 0; ///< window messages dispatched
    bool quit = false;        ///< a WM_QUIT arrived; it was posted again for the host's loop
};

/// Waits up to `timeout` for a window message of this thread, dispatches every
/// message waiting at that point, then runs the on_every() callbacks pumped by this thread
/// for the events that arrived. A WM_QUIT ends the dispatching: it is posted
/// again, for the host's own loop to end on, and the answer says so.
inline Pumped pump(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
    if (timeout.count() > 0)
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(timeout.count()), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    Pumped pumped;
    // The messages waiting when dispatching began, and at most one posted
    // since: a driver notifying faster than this thread dispatches cannot
    // keep the call from returning.
    const DWORD began = GetTickCount();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            pumped.quit = true;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        ++pumped.messages;
        if (static_cast<LONG>(msg.time - began) > 0) break;
    }
    detail::dispatch_this_thread();
    return pumped;
}

/// Pumps until `done()` holds, `timeout` has passed or a WM_QUIT arrives (left
/// for the host's loop, as pump() does); answers done(). The predicate is
/// tested at least every 10 ms, also when no message arrives (frames reach
/// the ring from the poller, not through messages).
template <typename Predicate>
bool pump_until(Predicate&& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (pump().quit) return done();
    for (;;) {
        if (done()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (pump((std::min)(left + std::chrono::milliseconds(1), std::chrono::milliseconds(10))).quit)
            return done();
    }
}

} // namespace velkaron

#endif // VELKARON_EVENTS_HPP
