// velkaron.hpp - C++ API of Velkaron.dll, header-only, over velkaron.h.
//
// C++17 or later. Nothing here is exported by the DLL: every call goes to the
// C functions of velkaron.h, so a host links the same import library.
//
// What this layer adds to the C API:
//   - Errors: every nonzero result becomes a std::system_error whose code is
//     in velkaron::category() ("velkaron"); a driver's own result keeps its
//     value in the same category and is named as a driver result. Reads
//     return ErrNotEnoughData, ErrOverflowed and ErrFramesOwed in their
//     result instead, with the count of frames delivered; stop() answers
//     false when frames are still owed.
//   - Order by construction: a board registers in its constructor and
//     releases in its destructor; an acquisition, an input and an output are
//     made by their board (only from a named board, never from a temporary),
//     and their destructors stop the driver and tear down. A board that goes
//     while one of them is still alive ends it first, and the left-over
//     object then refuses every call (ErrNotRegistered). An output owns its
//     pattern, and the pattern is freed only once no driver can read it.
//   - Reads into spans, answered as views of frames x channels; read_all and
//     drain loops that read until a read delivers fewer frames than asked.
//   - Typed events, queues, edges, ring state, output progress.
//   - accounting(): frames the ring stored against frames the driver reports
//     it wrote, so that a host can show that nothing was dropped.
//   - Every-N-frames callbacks, run by pump() on the registering thread.
//
// Threading model
//   - A board belongs to the thread that constructs it: that thread owns the
//     board's notification window. Notifications reach the event queues only
//     while that thread runs velkaron::pump() (or any other message loop),
//     and the board is destroyed on that thread; destroying it elsewhere is a
//     fault reported by VELKARON_ASSERT (the library then asks the window's
//     own thread to close the window, which happens only when that thread
//     next pumps messages).
//   - Callbacks registered with on_every() run on the registering thread,
//     inside pump() / pump_until(), never on the library's poller thread. A
//     callback may read, stop, or even destroy the acquisition it was given.
//   - Reads, counts, ring states and accounting may be called from any
//     thread, one reader per acquisition. Set-up, start, stop and teardown
//     (construction, start(), stop(), destruction) of one board's objects
//     happen on one thread at a time, not while another thread reads.
//   - Event queues (EventQueue) are read on the registering thread.
//
// Define VELKARON_ASSERT(condition, message) before including this header to
// route the layer's fault reports elsewhere; by default it is assert().
#ifndef VELKARON_HPP
#define VELKARON_HPP

#include <windows.h> // first: velkaron.h then takes its HWND

#include <velkaron.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#if (defined(_MSVC_LANG) && _MSVC_LANG >= 202002L) || (!defined(_MSVC_LANG) && __cplusplus >= 202002L)
#if defined(__has_include)
#if __has_include(<span>)
#include <span>
#define VELKARON_HAS_STD_SPAN 1
#endif
#endif
#endif

#ifndef VELKARON_ASSERT
#include <cassert>
#define VELKARON_ASSERT(condition, message) assert((condition) && (message))
#endif

namespace velkaron {

// ---- span ---------------------------------------------------------------

#if defined(VELKARON_HAS_STD_SPAN)
template <typename T>
using span = std::span<T>;
#else
// The part of std::span this API needs: a pointer and a count of elements.
template <typename T>
class span {
public:
    using element_type = T;
    using value_type = std::remove_cv_t<T>;
    using size_type = std::size_t;
    using iterator = T*;

    constexpr span() noexcept = default;
    constexpr span(T* data, std::size_t size) noexcept : data_(data), size_(size) {}
    template <std::size_t N>
    constexpr span(T (&array)[N]) noexcept : data_(array), size_(N) {}
    // Any contiguous container with data() and size() of a compatible type
    // (std::vector, std::array, std::string, another span).
    template <typename C,
              typename = std::enable_if_t<
                  !std::is_array<std::remove_reference_t<C>>::value &&
                  std::is_convertible<decltype(std::declval<C&>().data()), T*>::value>,
              typename = decltype(std::declval<C&>().size())>
    constexpr span(C&& container) noexcept(noexcept(container.data()))
        : data_(container.data()), size_(static_cast<std::size_t>(container.size())) {}

    constexpr T* data() const noexcept { return data_; }
    constexpr std::size_t size() const noexcept { return size_; }
    constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr T& operator[](std::size_t i) const noexcept { return data_[i]; }
    constexpr T* begin() const noexcept { return data_; }
    constexpr T* end() const noexcept { return data_ + size_; }
    constexpr span subspan(std::size_t offset, std::size_t count) const noexcept {
        return span(data_ + offset, count);
    }
    constexpr span first(std::size_t count) const noexcept { return span(data_, count); }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};
#endif

// ---- errors ---------------------------------------------------------------

// The library's result codes. Any other nonzero value in this category is a
// driver's own result, handed on unchanged.
enum class errc : std::int32_t {
    not_set_up = Velkaron_ErrNotSetUp,
    pattern_too_large = Velkaron_ErrPatternTooLarge,
    bad_argument = Velkaron_ErrBadArgument,
    table_full = Velkaron_ErrTableFull,
    not_registered = Velkaron_ErrNotRegistered,
    no_memory = Velkaron_ErrNoMemory,
    busy = Velkaron_ErrBusy,
    not_enough_data = Velkaron_ErrNotEnoughData,
    overflowed = Velkaron_ErrOverflowed
};

// The C name of a result code ("Velkaron_ErrBusy"), "Velkaron_Ok" for 0, or
// "driver result" for any other value.
inline const char* result_name(std::int32_t result) noexcept {
    // The C header names every library code; what it does not know is a
    // driver's own result.
    const char* name = Velkaron_ResultName(result);
    return std::strcmp(name, "unknown") == 0 ? "driver result" : name;
}

// Whether a nonzero result is one of the library's codes (else a driver's).
inline bool is_library_result(std::int32_t result) noexcept {
    return result != Velkaron_Ok && result_name(result)[0] == 'V';
}

namespace detail {

class Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "velkaron"; }
    std::string message(int value) const override {
        const char* meaning = nullptr;
        switch (value) {
        case Velkaron_Ok: meaning = "success"; break;
        case Velkaron_ErrNotSetUp: meaning = "no acquisition set up"; break;
        case Velkaron_ErrPatternTooLarge: meaning = "output pattern with its repetitions too large"; break;
        case Velkaron_ErrBadArgument: meaning = "bad argument, or no board has the id"; break;
        case Velkaron_ErrTableFull: meaning = "all board entries taken"; break;
        case Velkaron_ErrNotRegistered: meaning = "no registered board has the id"; break;
        case Velkaron_ErrNoMemory: meaning = "storage could not be had"; break;
        case Velkaron_ErrBusy: meaning = "already registered, or an acquisition is already set up"; break;
        case Velkaron_ErrNotEnoughData: meaning = "fewer unread frames than an exact read asked for"; break;
        case Velkaron_ErrOverflowed: meaning = "stopped because the ring became full"; break;
        case Velkaron_ErrFramesOwed: meaning = "frames written are not in the ring yet (driver position unknown)"; break;
        case Velkaron_ErrFramesLost: meaning = "torn down; frames the driver never reported were dropped"; break;
        case Velkaron_ErrWrongKind: meaning = "set-up for the other board kind"; break;
        default: return "driver result " + std::to_string(value);
        }
        return std::string(result_name(value)) + " (" + std::to_string(value) + "): " + meaning;
    }
};

} // namespace detail

inline const std::error_category& category() noexcept {
    static const detail::Category instance;
    return instance;
}

inline std::error_code make_error_code(errc e) noexcept {
    return std::error_code(static_cast<int>(e), category());
}

// Throws std::system_error for a nonzero result; `what` names the C call.
inline void check(std::int32_t result, const char* what) {
    if (result != Velkaron_Ok) throw std::system_error(static_cast<int>(result), category(), what);
}

} // namespace velkaron

namespace std {
template <>
struct is_error_code_enum<velkaron::errc> : true_type {};
} // namespace std

namespace velkaron {

// ---- constants by meaning ---------------------------------------------------

// Notification message numbers.
enum class Message : std::uint32_t {
    CountUp0 = VELKARON_MSG_COUNTER(0), // count-up of channel n: CountUp0 + n, n 0..7
    SamplingStarted = VELKARON_MSG_1140, // accepted, stored in no queue
    CounterError = VELKARON_MSG_1141,    // h = channel, k = cause
    CarryBorrow = VELKARON_MSG_1142,     // h = channel, k = kind (3: timer tick)
    SamplingStop = VELKARON_MSG_1150,
    SamplingCount = VELKARON_MSG_1151,   // every N frames
    InputEdge = VELKARON_MSG_1300,       // k = bit, value = bit value
    TriggerEdge = VELKARON_MSG_1340,
    Transfer = VELKARON_MSG_1350,        // moves input frames into the ring
    TransferInputStopped = VELKARON_MSG_1350_SECOND(1),
    TransferOutputEnded = VELKARON_MSG_1350_SECOND(2),
    TransferOverrun = VELKARON_MSG_1350_SECOND(3),
    Count = VELKARON_MSG_1360            // every N values; h = direction
};

// Event queue numbers. Counter count-up, error and carry/borrow queues are
// numbered by channel: count_up_queue, counter_error_queue, carry_borrow_queue.
enum class Queue : std::int32_t {
    SamplingStop = VELKARON_QUEUE_1150,
    SamplingCount = VELKARON_QUEUE_1151,
    InputEdge = VELKARON_QUEUE_1300,
    TriggerEdge = VELKARON_QUEUE_1340,
    Transfer = VELKARON_QUEUE_1350,
    TransferInputStopped = VELKARON_QUEUE_1350_SECOND(1),
    TransferOutputEnded = VELKARON_QUEUE_1350_SECOND(2),
    Count = VELKARON_QUEUE_1360 // also holds the transfer-overrun events
};

constexpr Queue count_up_queue(int channel) noexcept {
    return static_cast<Queue>(VELKARON_QUEUE_COUNTER(channel));
}
constexpr Queue counter_error_queue(int channel, int cause) noexcept {
    return static_cast<Queue>(VELKARON_QUEUE_1141(channel, cause));
}
constexpr Queue carry_borrow_queue(int channel, int kind) noexcept {
    return static_cast<Queue>(VELKARON_QUEUE_1142(channel, kind));
}

enum class RingState : std::int32_t {
    Empty = Velkaron_RingEmpty,
    DataWaiting = Velkaron_RingDataWaiting,
    Overflowed = Velkaron_RingOverflowed,
    FramesOwed = Velkaron_RingFramesOwed // the driver wrote frames the ring does not hold yet
};

// Overflow policy of a ring. The policy decides which frames a read hands
// out, so it is part of the acquisition's type: read_newest() exists only
// for an overwriting ring, read_oldest() only for a stop-when-full one.
enum class Policy : std::int16_t {
    Overwrite = Velkaron_Overwrite,
    StopWhenFull = Velkaron_StopWhenFull
};
template <Policy P>
struct PolicyTag {
    static constexpr Policy value = P;
};
inline constexpr PolicyTag<Policy::Overwrite> overwrite{};
inline constexpr PolicyTag<Policy::StopWhenFull> stop_when_full{};

enum class Read { UpTo, Exact };

// ---- records ---------------------------------------------------------------

struct Event {
    Message message{};
    std::int16_t device_id = 0; // the board the notification is about
    std::uint16_t h = 0;        // bits 16..31 of wparam: channel or direction
    std::uint32_t lparam = 0;   // count, or k and value

    std::uint16_t k() const noexcept { return static_cast<std::uint16_t>(lparam & 0xFFFFu); }
    std::uint16_t value() const noexcept { return static_cast<std::uint16_t>(lparam >> 16); }

    static Event from(const VelkaronEventRecord& r) noexcept {
        Event e;
        e.message = static_cast<Message>(r.message);
        e.device_id = static_cast<std::int16_t>(r.wParam & 0xFFFFu);
        e.h = static_cast<std::uint16_t>(r.wParam >> 16);
        e.lparam = r.lParam;
        return e;
    }
};

// Ring counts, a snapshot.
struct Counts {
    std::uint32_t fill = 0;        // unread frames
    std::uint32_t write_index = 0; // ring frame of the next store
    std::uint32_t total = 0;       // frames stored since set-up, modulo 2^32
};

// The frames one read delivered: frames() x channels() values, back to back.
class Frames {
public:
    Frames() noexcept = default;
    Frames(const std::int32_t* data, std::size_t frames, std::size_t channels) noexcept
        : data_(data), frames_(frames), channels_(channels) {}

    std::size_t size() const noexcept { return frames_; }
    bool empty() const noexcept { return frames_ == 0; }
    std::size_t channels() const noexcept { return channels_; }
    // Frame f's values in channel order.
    span<const std::int32_t> operator[](std::size_t f) const noexcept {
        return span<const std::int32_t>(data_ + f * channels_, channels_);
    }
    std::int32_t value(std::size_t frame, std::size_t channel) const noexcept {
        return data_[frame * channels_ + channel];
    }
    span<const std::int32_t> values() const noexcept {
        return span<const std::int32_t>(data_, frames_ * channels_);
    }

private:
    const std::int32_t* data_ = nullptr;
    std::size_t frames_ = 0;
    std::size_t channels_ = 1;
};

// What a read gives back, errors a host expects included. `result` is 0,
// Velkaron_ErrNotEnoughData (an exact read found too few frames),
// Velkaron_ErrOverflowed (the ring filled up and the acquisition stopped) or
// Velkaron_ErrFramesOwed (fewer frames than asked, and more still to come
// into the ring once the driver tells its position).
// Any other failure is thrown, unless frames had been delivered, in which
// case it is answered here so that the count is not lost.
struct ReadResult {
    Frames frames;
    std::int32_t result = Velkaron_Ok;

    std::size_t count() const noexcept { return frames.size(); }
    bool ok() const noexcept { return result == Velkaron_Ok; }
    bool not_enough_data() const noexcept { return result == Velkaron_ErrNotEnoughData; }
    bool overflowed() const noexcept { return result == Velkaron_ErrOverflowed; }
    // Frames the driver wrote are still to come into the ring (a stop could
    // not learn the driver's position); count() frames were delivered.
    bool frames_owed() const noexcept { return result == Velkaron_ErrFramesOwed; }
    std::error_code error() const noexcept { return std::error_code(result, category()); }
};

// The outcome of a loop of reads.
struct ReadSummary {
    std::uint64_t frames = 0;          // frames delivered by the loop
    std::int32_t result = Velkaron_Ok; // of the last read, as in ReadResult

    bool ok() const noexcept { return result == Velkaron_Ok; }
    bool overflowed() const noexcept { return result == Velkaron_ErrOverflowed; }
};

// Where every frame went. All figures count since the set-up.
//   driver_written - stored     = not_stored: frames the driver wrote that are
//                                 not (yet) in the ring. While the acquisition
//                                 runs this includes up to one poller pass of
//                                 frames in flight; once it is stopped
//                                 (stop() moves the last frames in) and
//                                 frames_owed is false, it is the exact
//                                 number lost, e.g. to a full stop-when-full
//                                 ring; while frames_owed is true, frames the
//                                 stop could not move yet are among them.
//   stored - delivered - unread = passed_over: frames stored but never handed
//                                 to the host (overwritten in an overwriting
//                                 ring, or passed over by a newest-frame read).
// The ring's total is a 32-bit count: differences are exact while they stay
// below 2^32 frames.
struct Accounting {
    std::uint32_t stored = 0;
    std::uint64_t driver_written = 0;
    std::uint32_t not_stored = 0;
    std::uint64_t delivered = 0;
    std::uint32_t unread = 0;
    std::uint32_t passed_over = 0;
    bool frames_owed = false; // not_stored includes frames still to come

    bool nothing_lost() const noexcept { return not_stored == 0 && passed_over == 0; }
};

struct Edge {
    std::int16_t value = 0; // latest value seen on the bit
    std::int32_t count = 0; // edge events counted
};

struct OutputProgress {
    std::uint32_t count = 0;                 // values the driver has output (low 32 bits)
    std::uint32_t write_pointer = 0;         // value the driver outputs next
    std::uint32_t repetitions_completed = 0; // whole repetitions output
};

// ---- event queues ----------------------------------------------------------

// One event queue of a board. Read it on the registering thread.
class EventQueue {
public:
    EventQueue(std::int16_t id, Queue queue) noexcept : id_(id), queue_(static_cast<std::int32_t>(queue)) {}

    // Events arrived since the queue was created or cleared. Like the C call
    // it rests on, it takes the newest event if that is still unread: use
    // newest() to get it.
    std::uint32_t size() const {
        std::int32_t total = 0;
        VelkaronEventRecord ignored{};
        check(Velkaron_GetMsgCount(id_, queue_, &total, &ignored), "Velkaron_GetMsgCount");
        return static_cast<std::uint32_t>(total);
    }
    // The newest event if it has not been taken yet (taking it).
    std::optional<Event> newest() const {
        std::int32_t total = 0;
        VelkaronEventRecord r{}; // message 0 never reaches a queue
        check(Velkaron_GetMsgCount(id_, queue_, &total, &r), "Velkaron_GetMsgCount");
        if (r.message == 0) return std::nullopt;
        return Event::from(r);
    }
    // The oldest unread event, taking it.
    std::optional<Event> take_oldest() const {
        auto events = take_oldest(1);
        if (events.empty()) return std::nullopt;
        return events.front();
    }
    // Up to `max` unread events, oldest first, taking them. A slot whose
    // event size() or newest() already took still uses up one pass of the C
    // call: a take that meets only such slots answers none even if unread
    // events follow them; the next take (or take_all()) reaches those.
    std::vector<Event> take_oldest(std::size_t max) const {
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
    std::vector<Event> take_all() const { return take_oldest(static_cast<std::size_t>(-1)); }
    void clear() const { check(Velkaron_MsgReset(id_, queue_), "Velkaron_MsgReset"); }

    std::int32_t number() const noexcept { return queue_; }

private:
    std::int16_t id_;
    std::int32_t queue_;
};

// ---- boards ----------------------------------------------------------------

class CounterBoard;
class DioBoard;
template <Policy P>
class Acquisition;
template <Policy P>
class DioInput;
class DioOutput;

namespace detail {

class BoardCore;

// Something a board has set up and must end before it is released.
class Owned {
public:
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

protected:
    Owned() noexcept = default;
    virtual ~Owned() = default;
    // Ends what this object set up. Called by its own destructor and by the
    // board's, when the board goes first.
    virtual void end() noexcept = 0;

    inline void attach(BoardCore& board);
    inline void detach() noexcept;
    inline void move_from(Owned& other) noexcept;
    BoardCore& board() const {
        if (!board_) throw std::system_error(make_error_code(errc::not_registered), "board already released");
        return *board_;
    }
    bool attached() const noexcept { return board_ != nullptr; }

private:
    friend class BoardCore;
    BoardCore* board_ = nullptr;
};

// A callback run by pump() for each new event of one message (and one h,
// when `match_h` is set) in one queue.
struct Subscription {
    std::int32_t queue = 0;
    Message message{};
    bool match_h = false;
    std::uint16_t h = 0;
    // Null once its owner has gone. Shared, so that a callback that ends its
    // owner does not destroy the function it is running in.
    std::shared_ptr<std::function<void(const Event&)>> call;
};

class BoardCore {
public:
    BoardCore(const BoardCore&) = delete;
    BoardCore& operator=(const BoardCore&) = delete;

    std::int16_t id() const noexcept { return id_; }
    // The board window: what a host hands to a driver for its notifications.
    HWND window() const {
        VelkaronHwnd w = nullptr;
        check(Velkaron_GetWinHandle(id_, &w), "Velkaron_GetWinHandle");
        return w;
    }
    EventQueue queue(Queue q) const noexcept { return EventQueue(id_, q); }
    DWORD registering_thread() const noexcept { return thread_; }

protected:
    using InitFn = std::int32_t (*)(std::int16_t, std::int32_t*, std::uint32_t, std::uint32_t, std::uint32_t);
    BoardCore(InitFn init, const char* what, std::int16_t id, std::uint32_t capacity, std::uint32_t first,
              std::uint32_t second)
        : id_(id), thread_(GetCurrentThreadId()), thread_boards_(boards_of_this_thread()) {
        thread_boards_->add(this); // before the registration, which then cannot be left behind
        std::int32_t window = 0;
        const std::int32_t rc = init(id, &window, capacity, first, second);
        if (rc != Velkaron_Ok) {
            thread_boards_->remove(this);
            check(rc, what);
        }
    }
    ~BoardCore() {
        if (GetCurrentThreadId() != thread_) {
            static const char fault[] = "velkaron: a board is destroyed on another thread than the one that "
                                        "registered it; its window closes only when that thread next pumps "
                                        "messages\n";
            OutputDebugStringA(fault); // also where assertions are compiled out
            VELKARON_ASSERT(false, fault);
        }
        // Whatever is still set up ends first, stopping the driver, so that
        // nothing outlives the board's release.
        while (!owned_.empty()) {
            Owned* o = owned_.back();
            o->end();
            o->detach();
        }
        thread_boards_->remove(this);
        Velkaron_Term(id_);
    }

public:
    // ---- used by the objects the board sets up -------------------------
    void add_owned(Owned* o) { owned_.push_back(o); }
    void remove_owned(Owned* o) noexcept {
        owned_.erase(std::remove(owned_.begin(), owned_.end(), o), owned_.end());
    }
    void replace_owned(Owned* from, Owned* to) noexcept {
        std::replace(owned_.begin(), owned_.end(), from, to);
    }
    std::shared_ptr<Subscription> subscribe(Queue q, Message m, std::optional<std::uint16_t> h,
                                            std::function<void(const Event&)> call) {
        auto s = std::make_shared<Subscription>();
        s->queue = static_cast<std::int32_t>(q);
        s->message = m;
        s->match_h = h.has_value();
        s->h = h.value_or(0);
        s->call = std::make_shared<std::function<void(const Event&)>>(std::move(call));
        subscriptions_.push_back(s);
        return s;
    }
    void unsubscribe(const std::shared_ptr<Subscription>& s) noexcept {
        if (!s) return;
        s->call = nullptr;
        subscriptions_.erase(std::remove(subscriptions_.begin(), subscriptions_.end(), s),
                             subscriptions_.end());
    }
    void count_output(int change) noexcept { outputs_ += change; }
    int outputs() const noexcept { return outputs_; }
    // Keeps storage a driver may still read until the board is released (or
    // a new output replaces it).
    void keep_until_release(std::vector<std::int32_t> storage) {
        if (!storage.empty()) retired_.push_back(std::move(storage));
    }
    // Output patterns kept for a driver that may still read them.
    std::vector<const std::int32_t*> kept_patterns() const {
        std::vector<const std::int32_t*> kept;
        for (const auto& p : retired_) kept.push_back(p.data());
        return kept;
    }
    // A new output buffer accepted by the driver replaces what it read before.
    void release_retired() noexcept { retired_.clear(); }

    // Runs the callbacks of every board of this thread for the events that
    // arrived; returns the number of callbacks run.
    static std::size_t dispatch_this_thread() {
        std::size_t calls = 0;
        const std::shared_ptr<ThreadBoards>& list = boards_of_this_thread();
        for (BoardCore* b : list->snapshot()) {
            if (!list->holds(b)) continue; // released by a callback
            calls += b->dispatch();
        }
        return calls;
    }

private:
    std::size_t dispatch() {
        std::size_t calls = 0;
        std::vector<std::int32_t> queues;
        for (const auto& s : subscriptions_)
            if (std::find(queues.begin(), queues.end(), s->queue) == queues.end()) queues.push_back(s->queue);
        for (std::int32_t q : queues) {
            const std::vector<Event> events = EventQueue(id_, static_cast<Queue>(q)).take_all();
            if (events.empty()) continue;
            // A callback may end its owner (and so its subscription): run a
            // snapshot, and skip what was ended meanwhile.
            const std::vector<std::shared_ptr<Subscription>> subs = subscriptions_;
            for (const Event& e : events) {
                for (const auto& s : subs) {
                    if (s->queue != q || s->message != e.message || (s->match_h && s->h != e.h)) continue;
                    const auto call = s->call;
                    if (!call) continue;
                    (*call)(e);
                    ++calls;
                }
            }
        }
        return calls;
    }
    // The boards a thread registered, for its pump. Shared with each board,
    // so that a board released after its thread ended (a fault, reported
    // above) still finds the list; locked for the same case.
    class ThreadBoards {
    public:
        void add(BoardCore* b) {
            std::lock_guard<std::mutex> hold(lock_);
            boards_.push_back(b);
        }
        void remove(BoardCore* b) noexcept {
            std::lock_guard<std::mutex> hold(lock_);
            boards_.erase(std::remove(boards_.begin(), boards_.end(), b), boards_.end());
        }
        bool holds(BoardCore* b) {
            std::lock_guard<std::mutex> hold(lock_);
            return std::find(boards_.begin(), boards_.end(), b) != boards_.end();
        }
        std::vector<BoardCore*> snapshot() {
            std::lock_guard<std::mutex> hold(lock_);
            return boards_;
        }

    private:
        std::mutex lock_;
        std::vector<BoardCore*> boards_;
    };
    static const std::shared_ptr<ThreadBoards>& boards_of_this_thread() {
        static thread_local const std::shared_ptr<ThreadBoards> boards = std::make_shared<ThreadBoards>();
        return boards;
    }

    std::int16_t id_;
    DWORD thread_;
    std::shared_ptr<ThreadBoards> thread_boards_;
    std::vector<Owned*> owned_;
    std::vector<std::shared_ptr<Subscription>> subscriptions_;
    std::vector<std::vector<std::int32_t>> retired_;
    int outputs_ = 0;
};

inline void Owned::attach(BoardCore& board) {
    board.add_owned(this);
    board_ = &board;
}
inline void Owned::detach() noexcept {
    if (board_) board_->remove_owned(this);
    board_ = nullptr;
}
inline void Owned::move_from(Owned& other) noexcept {
    board_ = other.board_;
    other.board_ = nullptr;
    if (board_) board_->replace_owned(&other, this);
}

// The readable ring of a counter sampling or a digital input acquisition.
class Ring : public Owned {
public:
    std::int16_t channels() const noexcept { return channels_; }

    // Unread frames, ring frame of the next store, frames stored.
    Counts counts() const {
        const std::int16_t id = board().id();
        if (counter_) {
            std::int32_t fill = 0, writeIndex = 0, total = 0;
            check(Velkaron_GetSamplingCount(id, &fill, &writeIndex, &total), "Velkaron_GetSamplingCount");
            return Counts{static_cast<std::uint32_t>(fill), static_cast<std::uint32_t>(writeIndex),
                          static_cast<std::uint32_t>(total)};
        }
        std::uint32_t fill = 0, total = 0;
        std::int32_t writeIndex = 0, unused = 0;
        check(Velkaron_DioGetSampOrGenCount(id, Velkaron_DirInput, &fill, &writeIndex, &total, &unused),
              "Velkaron_DioGetSampOrGenCount");
        return Counts{fill, static_cast<std::uint32_t>(writeIndex), total};
    }
    RingState state() const {
        std::int32_t s = 0;
        check(counter_ ? Velkaron_GetFifoStatus(board().id(), &s)
                       : Velkaron_DioGetFifoStatus(board().id(), &s),
              counter_ ? "Velkaron_GetFifoStatus" : "Velkaron_DioGetFifoStatus");
        return static_cast<RingState>(s);
    }
    // Frames this object has handed to the host since set-up.
    std::uint64_t delivered() const noexcept { return delivered_; }

    // Reads up to out.size() / channels() frames (or exactly that many, or
    // none, with Read::Exact) and hands them out in the order stored.
    ReadResult read(span<std::int32_t> out, Read mode = Read::UpTo) {
        const std::int16_t id = board().id();
        const std::size_t room = out.size() / static_cast<std::size_t>(channels_);
        std::uint32_t count = static_cast<std::uint32_t>((std::min<std::size_t>)(room, 0xFFFFFFFFu));
        const std::int16_t exact = mode == Read::Exact ? Velkaron_ReadExact : Velkaron_ReadUpTo;
        const std::int32_t rc = counter_ ? Velkaron_GetSamplingData(id, &count, out.data(), exact)
                                         : Velkaron_DioGetSamplingData(id, &count, out.data(), exact);
        delivered_ += count;
        if (rc != Velkaron_Ok && rc != Velkaron_ErrNotEnoughData && rc != Velkaron_ErrOverflowed &&
            rc != Velkaron_ErrFramesOwed && count == 0)
            check(rc, counter_ ? "Velkaron_GetSamplingData" : "Velkaron_DioGetSamplingData");
        return ReadResult{Frames(out.data(), count, static_cast<std::size_t>(channels_)), rc};
    }

    // Reads in chunks of `chunk_frames` until a read delivers fewer frames
    // than asked (or answers overflowed), handing each chunk to `consume`.
    template <typename Consume>
    ReadSummary drain(Consume&& consume, std::uint32_t chunk_frames = 4096) {
        std::vector<std::int32_t> buffer(static_cast<std::size_t>(chunk_frames) *
                                         static_cast<std::size_t>(channels_));
        ReadSummary summary;
        for (;;) {
            const ReadResult r = read(buffer);
            summary.frames += r.count();
            summary.result = r.result;
            if (!r.frames.empty()) consume(r.frames);
            if (!r.ok() || r.count() < chunk_frames) return summary;
        }
    }
    // As drain(), appending the frames' values to `out`.
    ReadSummary read_all_available(std::vector<std::int32_t>& out, std::uint32_t chunk_frames = 4096) {
        ReadSummary summary;
        const std::size_t chunk =
            static_cast<std::size_t>(chunk_frames) * static_cast<std::size_t>(channels_);
        for (;;) {
            const std::size_t at = out.size();
            out.resize(at + chunk);
            const ReadResult r = read(span<std::int32_t>(out.data() + at, chunk));
            out.resize(at + r.count() * static_cast<std::size_t>(channels_));
            summary.frames += r.count();
            summary.result = r.result;
            if (!r.ok() || r.count() < chunk_frames) return summary;
        }
    }

protected:
    Ring(BoardCore& board, bool counter, std::int16_t channels) : counter_(counter), channels_(channels) {
        attach(board);
    }
    Ring(Ring&& other) noexcept
        : counter_(other.counter_), channels_(other.channels_), delivered_(other.delivered_) {
        move_from(other);
    }

    Accounting account(std::uint64_t driver_written) const {
        // The ring's counts first: the driver's count only grows, so read
        // after them it is never behind them.
        const Counts c = counts();
        Accounting a;
        a.stored = c.total;
        a.unread = c.fill;
        a.driver_written = driver_written;
        a.not_stored = static_cast<std::uint32_t>(static_cast<std::uint32_t>(driver_written) - c.total);
        a.delivered = delivered_;
        a.passed_over = static_cast<std::uint32_t>(c.total - static_cast<std::uint32_t>(delivered_) - c.fill);
        a.frames_owed = state() == RingState::FramesOwed;
        return a;
    }

    bool counter_;
    std::int16_t channels_;
    std::uint64_t delivered_ = 0;
};

// A ring whose policy is part of its type, and its every-N callback.
// `Self` is the acquisition type handed to the callback.
template <Policy P, typename Self>
class PolicyRing : public Ring {
public:
    static constexpr Policy policy = P;

    // The newest frames (those just stored); older unread ones are passed over.
    ReadResult read_newest(span<std::int32_t> out, Read mode = Read::UpTo) {
        static_assert(P == Policy::Overwrite,
                      "read_newest: a stop-when-full ring hands out its oldest frames; use read_oldest");
        return read(out, mode);
    }
    // The oldest unread frames, in order; nothing is passed over.
    ReadResult read_oldest(span<std::int32_t> out, Read mode = Read::UpTo) {
        static_assert(P == Policy::StopWhenFull,
                      "read_oldest: an overwriting ring hands out its newest frames; use read_newest");
        return read(out, mode);
    }

protected:
    PolicyRing(BoardCore& board, bool counter, std::int16_t channels) : Ring(board, counter, channels) {}
    PolicyRing(PolicyRing&& other) noexcept
        : Ring(std::move(other)), every_(std::move(other.every_)), target_(std::move(other.target_)) {}
    // The callback reaches the acquisition through this pointer, which
    // follows it through moves and is cleared when it ends.
    void retarget(Self* self) noexcept {
        if (auto t = target_.lock()) *t = self;
    }

    template <typename Callback>
    void set_every(Self* self, Queue queue, Message message, std::optional<std::uint16_t> h,
                   Callback callback) {
        auto target = std::make_shared<Self*>(self);
        target_ = target;
        every_ =
            board().subscribe(queue, message, h, [target, cb = std::move(callback)](const Event& e) mutable {
                if (*target) cb(**target, e.lparam);
            });
    }
    bool has_every() const noexcept { return every_ != nullptr; }
    void drop_every() noexcept {
        if (!every_) return;
        retarget(nullptr);
        if (attached()) board().unsubscribe(every_);
        every_->call = nullptr;
        every_.reset();
    }

private:
    std::shared_ptr<Subscription> every_;
    std::weak_ptr<Self*> target_;
};

} // namespace detail

// Counter sampling of one board: made by CounterBoard::sampling(). Its
// destructor stops the driver and tears the acquisition down.
template <Policy P>
class Acquisition : public detail::PolicyRing<P, Acquisition<P>> {
    using Base = detail::PolicyRing<P, Acquisition<P>>;

public:
    Acquisition(Acquisition&& other) noexcept : Base(std::move(other)) { this->retarget(this); }
    Acquisition& operator=(Acquisition&&) = delete;
    ~Acquisition() override {
        end();
        this->detach();
    }

    void start() { check(Velkaron_CntSamplingStart(this->board().id()), "Velkaron_CntSamplingStart"); }
    // Stops the driver and moves the frames written up to the stop into the
    // ring: true when they all are, so a read after it gets every frame.
    // False when the driver would not tell where it stopped: it is stopped,
    // and the frames still owed follow once it does (reads answer
    // frames_owed() and state() is FramesOwed meanwhile).
    bool stop() {
        const std::int32_t rc = Velkaron_CntSamplingStop(this->board().id());
        if (rc == Velkaron_ErrFramesOwed) return false;
        check(rc, "Velkaron_CntSamplingStop");
        return true;
    }

    // The driver's running frame count (through the sampling-count
    // pass-through) against the ring's total and this object's reads.
    Accounting accounting() const { return this->account(driver_count()); }
    // Frames the driver reports it wrote since the set-up handed it its
    // buffer: its running count, which starts again with each buffer.
    std::uint64_t driver_count() const {
        std::uint32_t count = 0, carry = 0;
        check(Velkaron_CntGetSamplingCount(this->board().id(), &count, &carry),
              "Velkaron_CntGetSamplingCount");
        return (static_cast<std::uint64_t>(carry) << 32) | count;
    }

    // Calls `callback(acquisition, frame_count)` on the registering thread,
    // inside pump(), each time the driver reports another `every` frames
    // written. One callback per acquisition; a new call replaces it. While it
    // is set, pump() takes the events of Queue::SamplingCount. A callback may
    // read, stop or destroy its acquisition, not the board.
    template <typename Callback>
    void on_every(std::int32_t every, Callback callback) {
        clear_every();
        check(Velkaron_CntNotifySamplingCount(this->board().id(), every), "Velkaron_CntNotifySamplingCount");
        this->set_every(this, Queue::SamplingCount, Message::SamplingCount, std::nullopt,
                        std::move(callback));
    }

private:
    friend class CounterBoard;
    Acquisition(detail::BoardCore& board, std::int16_t channels) : Base(board, true, channels) {}

    void clear_every() noexcept {
        if (this->has_every() && this->attached())
            Velkaron_CntNotifySamplingCount(this->board().id(), 0); // no more notifications
        this->drop_every();
    }
    void end() noexcept override {
        if (!this->attached()) return;
        clear_every();
        const std::int16_t id = this->board().id();
        Velkaron_CntSamplingStop(id); // the driver stops writing before its buffer goes
        Velkaron_SamplingTerm(id);
    }
};

// Digital input acquisition of one board: made by DioBoard::input().
template <Policy P>
class DioInput : public detail::PolicyRing<P, DioInput<P>> {
    using Base = detail::PolicyRing<P, DioInput<P>>;

public:
    DioInput(DioInput&& other) noexcept : Base(std::move(other)) { this->retarget(this); }
    DioInput& operator=(DioInput&&) = delete;
    ~DioInput() override {
        end();
        this->detach();
    }

    void start() {
        check(Velkaron_DioDmTransferStart(this->board().id(), Velkaron_DirInput),
              "Velkaron_DioDmTransferStart");
    }
    // Stops the input transfer, moving the last values into the ring; true
    // or false as the counter's stop(). Each direction is started and
    // stopped on its own: the output's stop leaves the input acquiring.
    bool stop() {
        const std::int32_t rc = Velkaron_DioDmTransferStop(this->board().id(), Velkaron_DirInput);
        if (rc == Velkaron_ErrFramesOwed) return false;
        check(rc, "Velkaron_DioDmTransferStop");
        return true;
    }

    // Velkaron passes no digital input position of the driver through, so
    // the host gives the driver's running count of input values itself (its
    // driver library's write-position query, count and carry).
    Accounting accounting(std::uint64_t driver_values) const { return this->account(driver_values); }

    // Calls `callback(input, value_count)` on the registering thread, inside
    // pump(), for each count notification of the input direction. The
    // library never subscribes the digital I/O driver: `subscribe(id,
    // direction, every, window)` hands the board window to the driver's count
    // notification (a host passes its driver library's function, or a lambda).
    // While it is set, pump() takes the events of Queue::Count, the output's
    // and the transfer-overrun events included.
    template <typename Subscribe, typename Callback>
    void on_every(std::uint32_t every, Callback callback, Subscribe&& subscribe) {
        this->drop_every();
        check(subscribe(this->board().id(), static_cast<std::int16_t>(Velkaron_DirInput), every,
                        static_cast<void*>(this->board().window())),
              "digital I/O count subscription");
        this->set_every(this, Queue::Count, Message::Count, static_cast<std::uint16_t>(Velkaron_DirInput),
                        std::move(callback));
    }

private:
    friend class DioBoard;
    explicit DioInput(detail::BoardCore& board) : Base(board, false, 1) {}

    void end() noexcept override {
        if (!this->attached()) return;
        this->drop_every();
        const std::int16_t id = this->board().id();
        Velkaron_DioDmTransferStop(id, Velkaron_DirInput);
        Velkaron_DioDmTerm(id, Velkaron_DioTermInput); // stops a transfer still running first
    }
};

// A digital output pattern of one board: made by DioBoard::output(). It owns
// the pattern. When the driver reads the pattern itself (no set number of
// repetitions, or the stop-number trigger), the storage is kept until the
// next output set-up or the board's release, whichever comes first, since
// the library's stop does not always reach the driver.
class DioOutput : public detail::Owned {
public:
    DioOutput(DioOutput&& other) noexcept : pattern_(std::move(other.pattern_)) { move_from(other); }
    DioOutput& operator=(DioOutput&&) = delete;
    ~DioOutput() override {
        end();
        detach();
    }

    void start() {
        check(Velkaron_DioDmTransferStart(board().id(), Velkaron_DirOutput), "Velkaron_DioDmTransferStart");
    }
    // Stops the output; an input of the same board goes on acquiring. The
    // destructor stops the same way.
    void stop() {
        check(Velkaron_DioDmTransferStop(board().id(), Velkaron_DirOutput), "Velkaron_DioDmTransferStop");
    }

    OutputProgress progress() const {
        std::uint32_t first = 0, third = 0;
        std::int32_t second = 0, fourth = 0;
        check(
            Velkaron_DioGetSampOrGenCount(board().id(), Velkaron_DirOutput, &first, &second, &third, &fourth),
            "Velkaron_DioGetSampOrGenCount");
        return OutputProgress{first, static_cast<std::uint32_t>(second), static_cast<std::uint32_t>(fourth)};
    }
    // The pattern as handed over.
    span<const std::int32_t> pattern() const noexcept {
        return span<const std::int32_t>(pattern_.data(), pattern_.size());
    }

private:
    friend class DioBoard;
    DioOutput(detail::BoardCore& board, std::vector<std::int32_t> pattern) : pattern_(std::move(pattern)) {
        attach(board);
        board.count_output(+1);
    }
    void end() noexcept override {
        if (!attached()) return;
        const std::int16_t id = board().id();
        Velkaron_DioDmTransferStop(id, Velkaron_DirOutput);
        Velkaron_DioDmTerm(id, Velkaron_DioTermOutput); // stops the driver before the library's copy goes
        board().count_output(-1);
        try {
            board().keep_until_release(std::move(pattern_));
        } catch (...) {
            // Without room to keep it, the storage is leaked rather than freed
            // under a driver that may still read it.
            new std::vector<std::int32_t>(std::move(pattern_));
        }
    }

    std::vector<std::int32_t> pattern_;
};

// A registered counter board. Construct it on the thread that will pump.
class CounterBoard : public detail::BoardCore {
public:
    // `capacity`: every event queue but two; `sampling_count_capacity` for
    // Queue::SamplingCount, `sampling_stop_capacity` for Queue::SamplingStop.
    explicit CounterBoard(std::int16_t id, std::uint32_t capacity = 64,
                          std::uint32_t sampling_count_capacity = 64,
                          std::uint32_t sampling_stop_capacity = 64)
        : BoardCore(Velkaron_Init, "Velkaron_Init", id, capacity, sampling_count_capacity,
                    sampling_stop_capacity) {}

    // Sets up sampling of `channels` channels into a ring of `ring_frames`
    // frames. Only a named board can set up: the acquisition refers to it.
    template <Policy P>
    Acquisition<P> sampling(std::int16_t channels, std::uint32_t ring_frames, PolicyTag<P>) & {
        const std::uint64_t values =
            static_cast<std::uint64_t>(ring_frames) * static_cast<std::uint64_t>(channels);
        // The C call sets nothing up for fewer values than channels: refuse
        // that here rather than hand out an acquisition without a ring.
        if (channels <= 0 || ring_frames == 0 || values > 0xFFFFFFFFu)
            throw std::system_error(make_error_code(errc::bad_argument), "Velkaron_SamplingInit");
        check(Velkaron_SamplingInit(id(), channels, static_cast<std::uint32_t>(values),
                                    static_cast<std::int16_t>(P)),
              "Velkaron_SamplingInit");
        return Acquisition<P>(*this, channels);
    }
    template <Policy P>
    void sampling(std::int16_t, std::uint32_t, PolicyTag<P>) && = delete;

    // Subscriptions: the driver sends these notifications to the board window.
    void notify_count_up(std::int16_t channel, std::int16_t register_number, std::int16_t value) {
        check(Velkaron_CntNotifyCountUp(id(), channel, register_number, value), "Velkaron_CntNotifyCountUp");
    }
    void notify_counter_error() {
        check(Velkaron_CntNotifyCounterError(id()), "Velkaron_CntNotifyCounterError");
    }
    void notify_carry_borrow() {
        check(Velkaron_CntNotifyCarryBorrow(id()), "Velkaron_CntNotifyCarryBorrow");
    }
    void notify_timer(std::chrono::duration<std::int16_t, std::milli> period) {
        check(Velkaron_CntNotifyTimer(id(), period.count()), "Velkaron_CntNotifyTimer");
    }
    void notify_sampling_stop() {
        check(Velkaron_CntNotifySamplingStop(id()), "Velkaron_CntNotifySamplingStop");
    }
    void notify_sampling_count(std::int32_t every) {
        check(Velkaron_CntNotifySamplingCount(id(), every), "Velkaron_CntNotifySamplingCount");
    }

    // The driver's sampling status word, as it reports it.
    std::int32_t driver_status() const {
        std::int32_t status = 0;
        check(Velkaron_CntGetSamplingStatus(id(), &status), "Velkaron_CntGetSamplingStatus");
        return status;
    }
};

// A registered digital I/O board. Construct it on the thread that will pump.
class DioBoard : public detail::BoardCore {
public:
    // `capacity`: every event queue but two; `count_capacity` for
    // Queue::Count, `transfer_capacity` for Queue::Transfer.
    explicit DioBoard(std::int16_t id, std::uint32_t capacity = 64, std::uint32_t count_capacity = 64,
                      std::uint32_t transfer_capacity = 64)
        : BoardCore(Velkaron_DioInit, "Velkaron_DioInit", id, capacity, count_capacity, transfer_capacity) {}

    // Sets up digital input into a ring of `ring_frames` values.
    template <Policy P>
    DioInput<P> input(std::uint32_t ring_frames, PolicyTag<P>) & {
        if (ring_frames == 0)
            throw std::system_error(make_error_code(errc::bad_argument), "Velkaron_DioDmSamplingInit");
        check(Velkaron_DioDmSamplingInit(id(), ring_frames, static_cast<std::int16_t>(P)),
              "Velkaron_DioDmSamplingInit");
        return DioInput<P>(*this);
    }
    template <Policy P>
    void input(std::uint32_t, PolicyTag<P>) && = delete;

    // Sets up an output of `pattern`, `frames_per_repetition` values per
    // repetition, `repetitions` times (0: until stopped). A pattern shorter
    // than a repetition is padded with zeros, since a driver that reads the
    // pattern itself reads a whole repetition. One output per board at a
    // time: the set-up of a new one replaces the memory the driver reads, so
    // the previous output must be gone first (ErrBusy).
    DioOutput output(std::vector<std::int32_t> pattern, std::uint32_t frames_per_repetition,
                     std::uint32_t repetitions) & {
        if (output_alive())
            throw std::system_error(make_error_code(errc::busy), "an output of this board is still alive");
        if (pattern.empty() || frames_per_repetition == 0)
            throw std::system_error(make_error_code(errc::bad_argument), "Velkaron_DioDmGeneratingInit");
        // The library refuses 2^29 values and more; refuse them before the
        // padding would allocate them.
        if (frames_per_repetition >= (1u << 29))
            throw std::system_error(make_error_code(errc::pattern_too_large), "Velkaron_DioDmGeneratingInit");
        if (pattern.size() < frames_per_repetition) pattern.resize(frames_per_repetition, 0);
        check(Velkaron_DioDmGeneratingInit(id(), pattern.data(), static_cast<std::uint32_t>(pattern.size()),
                                           frames_per_repetition, repetitions),
              "Velkaron_DioDmGeneratingInit");
        release_retired();
        DioOutput out(*this, std::move(pattern));
        return out;
    }
    DioOutput output(span<const std::int32_t> pattern, std::uint32_t frames_per_repetition,
                     std::uint32_t repetitions) & {
        return output(std::vector<std::int32_t>(pattern.begin(), pattern.end()), frames_per_repetition,
                      repetitions);
    }
    void output(std::vector<std::int32_t>, std::uint32_t, std::uint32_t) && = delete;

    // Records the output's stop-trigger kind for the next output set-up
    // (kind 4: stop at the number of values the repetitions make).
    void set_output_stop_trigger(std::int16_t kind) {
        check(Velkaron_DioDmSetStopTrigger(id(), Velkaron_DirOutput, kind), "Velkaron_DioDmSetStopTrigger");
    }

    // Latest value and event count of input bit 0..31; `reset` sets the
    // count to 0 after the read.
    Edge edge(int bit, bool reset = false) const {
        Edge e;
        check(Velkaron_DioGetEdge(id(), static_cast<std::int16_t>(bit), reset ? 1 : 0, &e.value, &e.count),
              "Velkaron_DioGetEdge");
        return e;
    }

private:
    bool output_alive() const noexcept { return outputs() != 0; }
};

} // namespace velkaron

namespace velkaron {

// ---- message pumping ---------------------------------------------------------

// Waits up to `timeout` for a window message of this thread, dispatches every
// message waiting, then runs the on_every() callbacks of this thread's boards
// for the events that arrived. Returns the number of messages dispatched.
inline std::size_t pump(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
    if (timeout.count() > 0)
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(timeout.count()), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    std::size_t dispatched = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        ++dispatched;
    }
    detail::BoardCore::dispatch_this_thread();
    return dispatched;
}

// Pumps until `done()` holds or `timeout` has passed; answers done(). The
// predicate is tested at least every 10 ms, also when no message arrives
// (frames reach the ring from the poller, not through messages).
template <typename Predicate>
bool pump_until(Predicate&& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pump();
        if (done()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        pump((std::min)(left + std::chrono::milliseconds(1), std::chrono::milliseconds(10)));
    }
}

} // namespace velkaron

#endif // VELKARON_HPP
