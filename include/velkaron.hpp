/// @file
/// @brief C++ API of Velkaron.dll, header-only, over velkaron.h: errors,
/// boards, acquisitions and outputs.
///
/// velkaron_events.hpp adds what rests on the
/// board window's messages: event queues, pump(), on_every() callbacks, and
/// accounting(); this header includes nothing of it.
///
/// C++17 or later. Nothing here is exported by the DLL: every call goes to the
/// C functions of velkaron.h, so a host links the same import library.
///
/// What this layer adds to the C API:
///   - Errors: every nonzero result becomes a std::system_error whose code is
///     in velkaron::category() ("velkaron"); a driver's own result keeps its
///     value in the same category and is named as a driver result. Reads
///     return ErrNotEnoughData, ErrOverflowed and ErrFramesOwed in their
///     result instead, with the count of frames delivered; stop() answers
///     false when frames are still owed.
///   - Order by construction: a board registers in its constructor and
///     releases in its destructor; an acquisition, an input and an output are
///     made by their board (only from a named board, never from a temporary),
///     and their destructors stop the driver and tear down. A move hands one
///     on; a move assignment first ends the one assigned to. A board that goes
///     while one of them is still alive ends it first, and the left-over
///     object then refuses every call (ErrNotRegistered). An output owns its
///     pattern, and the pattern is freed only once no driver can read it.
///   - Reads into spans, answered as views of frames x channels; read_all and
///     drain loops that read until a read delivers fewer frames than asked.
///   - Typed edges, ring state, output progress.
///
/// Threading model
///   - A board belongs to the thread that constructs it: that thread owns the
///     board's notification window. Notifications reach the event queues only
///     while that thread dispatches window messages (velkaron::pump() or any
///     other message loop), and the board is destroyed on that thread;
///     destroying it elsewhere is a fault reported by VELKARON_ASSERT (the
///     library then asks the window's own thread to close the window, which
///     happens only when that thread next dispatches messages).
///   - Reads, counts and ring states may be called from any thread, one
///     reader per acquisition, and start() and stop() from any other while
///     it reads: the C rules of velkaron.h hold, and reads never wait for
///     them. What this layer adds is the objects' lifetime: an acquisition,
///     an input or an output is not constructed, assigned, moved or
///     destroyed while another thread uses it or its board, since that
///     thread would use an object that is changing or gone. Make and end
///     them on one thread at a time, once the readers are done.
///   - End acquisitions and outputs before their board, or let the board end
///     them: its destructor does, stopping the driver first.
///
/// Define VELKARON_ASSERT(condition, message) before including this header to
/// route the layer's fault reports elsewhere; by default it is assert().
#ifndef VELKARON_HPP
#define VELKARON_HPP

#include <windows.h> // first: velkaron.h then takes its HWND

#include <velkaron.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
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
/// Reports a fault of this layer (a board destroyed on another thread than
/// its own); define it before including this header to report elsewhere.
#define VELKARON_ASSERT(condition, message) assert((condition) && (message))
#endif

namespace velkaron {

// ---- span ---------------------------------------------------------------

#if defined(VELKARON_HAS_STD_SPAN)
template <typename T>
using span = std::span<T>;
#else
/// The part of std::span this API needs: a pointer and a count of elements.
template <typename T>
class span {
public:
    /// Element type, as std::span's.
    using element_type = T;
    /// Element type without const.
    using value_type = std::remove_cv_t<T>;
    /// Type of sizes and indexes.
    using size_type = std::size_t;
    /// Iterator: a pointer.
    using iterator = T*;

    constexpr span() noexcept = default;
    /// `size` elements from `data`.
    constexpr span(T* data, std::size_t size) noexcept : data_(data), size_(size) {}
    /// A whole array.
    template <std::size_t N>
    constexpr span(T (&array)[N]) noexcept : data_(array), size_(N) {}
    /// Any contiguous container with data() and size() of a compatible type
    /// (std::vector, std::array, std::string, another span).
    template <typename C,
              typename = std::enable_if_t<
                  !std::is_array<std::remove_reference_t<C>>::value &&
                  std::is_convertible<decltype(std::declval<C&>().data()), T*>::value>,
              typename = decltype(std::declval<C&>().size())>
    constexpr span(C&& container) noexcept(noexcept(container.data()))
        : data_(container.data()), size_(static_cast<std::size_t>(container.size())) {}

    /// The first element.
    constexpr T* data() const noexcept { return data_; }
    /// Number of elements.
    constexpr std::size_t size() const noexcept { return size_; }
    /// Whether there is no element.
    constexpr bool empty() const noexcept { return size_ == 0; }
    /// Element i.
    constexpr T& operator[](std::size_t i) const noexcept { return data_[i]; }
    /// Iteration from the first element...
    constexpr T* begin() const noexcept { return data_; }
    /// ...to one past the last.
    constexpr T* end() const noexcept { return data_ + size_; }
    /// `count` elements from `offset` on.
    constexpr span subspan(std::size_t offset, std::size_t count) const noexcept {
        return span(data_ + offset, count);
    }
    /// The first `count` elements.
    constexpr span first(std::size_t count) const noexcept { return span(data_, count); }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};
#endif

// ---- errors ---------------------------------------------------------------

/// The library's result codes. Any other nonzero value in this category is a
/// driver's own result, handed on unchanged.
enum class errc : std::int32_t {
    not_set_up = Velkaron_ErrNotSetUp,
    pattern_too_large = Velkaron_ErrPatternTooLarge,
    bad_argument = Velkaron_ErrBadArgument,
    table_full = Velkaron_ErrTableFull,
    not_registered = Velkaron_ErrNotRegistered,
    no_memory = Velkaron_ErrNoMemory,
    busy = Velkaron_ErrBusy,
    not_enough_data = Velkaron_ErrNotEnoughData,
    overflowed = Velkaron_ErrOverflowed,
    no_driver = Velkaron_ErrNoDriver,
    frames_owed = Velkaron_ErrFramesOwed,
    frames_lost = Velkaron_ErrFramesLost,
    wrong_kind = Velkaron_ErrWrongKind
};

/// Whether a nonzero result is one of the library's codes (else a driver's).
[[nodiscard]] constexpr bool is_library_result(std::int32_t result) noexcept {
    switch (result) {
    case Velkaron_ErrNotSetUp:
    case Velkaron_ErrPatternTooLarge:
    case Velkaron_ErrBadArgument:
    case Velkaron_ErrTableFull:
    case Velkaron_ErrNotRegistered:
    case Velkaron_ErrNoMemory:
    case Velkaron_ErrBusy:
    case Velkaron_ErrNotEnoughData:
    case Velkaron_ErrOverflowed:
    case Velkaron_ErrNoDriver:
    case Velkaron_ErrFramesOwed:
    case Velkaron_ErrFramesLost:
    case Velkaron_ErrWrongKind:
        return true;
    default:
        return false;
    }
}

/// The C name of a result code ("Velkaron_ErrBusy"), "Velkaron_Ok" for 0, or
/// "driver result" for any other value.
[[nodiscard]] inline const char* result_name(std::int32_t result) noexcept {
    return result == Velkaron_Ok || is_library_result(result) ? Velkaron_ResultName(result) : "driver result";
}

/// @cond INTERNAL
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
        case Velkaron_ErrNoDriver: meaning = "the board kind's driver library or one of its operations was not found"; break;
        case Velkaron_ErrFramesOwed: meaning = "frames written are not in the ring yet (driver position unknown)"; break;
        case Velkaron_ErrFramesLost: meaning = "torn down; frames the driver never reported were dropped"; break;
        case Velkaron_ErrWrongKind: meaning = "set-up for the other board kind"; break;
        default: return "driver result " + std::to_string(value);
        }
        return std::string(result_name(value)) + " (" + std::to_string(value) + "): " + meaning;
    }
};

} // namespace detail
/// @endcond

/// The error category of every result code: its name is "velkaron", its messages
/// name the code (or say "driver result").
[[nodiscard]] inline const std::error_category& category() noexcept {
    static const detail::Category instance;
    return instance;
}

/// An error code of category(), so that an errc compares with std::error_code.
[[nodiscard]] inline std::error_code make_error_code(errc e) noexcept {
    return std::error_code(static_cast<int>(e), category());
}

/// Throws std::system_error for a nonzero result; `what` names the C call.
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

/// Ring state of an acquisition, as Velkaron_GetFifoStatus answers it.
enum class RingState : std::int32_t {
    Empty = Velkaron_RingEmpty,
    DataWaiting = Velkaron_RingDataWaiting,
    Overflowed = Velkaron_RingOverflowed,
    FramesOwed = Velkaron_RingFramesOwed ///< the driver wrote frames the ring does not hold yet
};

/// Overflow policy of a ring. The policy decides which frames a read hands
/// out, so it is part of the acquisition's type: read_newest() exists only
/// for an overwriting ring, read_oldest() only for a stop-when-full one.
enum class Policy : std::int16_t {
    Overwrite = Velkaron_Overwrite,
    StopWhenFull = Velkaron_StopWhenFull
};
/// Selects an acquisition's policy at compile time: pass overwrite or
/// stop_when_full.
template <Policy P>
struct PolicyTag {
    /// The policy selected.
    static constexpr Policy value = P;
};
/// Policy argument: a full ring overwrites its oldest frames.
inline constexpr PolicyTag<Policy::Overwrite> overwrite{};
/// Policy argument: a full ring stops the acquisition.
inline constexpr PolicyTag<Policy::StopWhenFull> stop_when_full{};

/// How many frames a read hands out: up to the room given, or exactly that
/// many or none.
enum class Read { UpTo, Exact };

// ---- records ---------------------------------------------------------------

/// Ring counts, a snapshot.
struct Counts {
    std::uint32_t fill = 0;        ///< unread frames
    std::uint32_t write_index = 0; ///< ring frame of the next store
    std::uint32_t total = 0;       ///< frames stored since set-up, modulo 2^32
};

/// The frames one read delivered: frames() x channels() values, back to back.
class Frames {
public:
    Frames() noexcept = default;
    /// A view of `frames` frames of `channels` values at `data`.
    Frames(const std::int32_t* data, std::size_t frames, std::size_t channels) noexcept
        : data_(data), frames_(frames), channels_(channels) {}

    /// Number of frames.
    std::size_t size() const noexcept { return frames_; }
    /// Whether no frame was delivered.
    bool empty() const noexcept { return frames_ == 0; }
    /// Values per frame.
    std::size_t channels() const noexcept { return channels_; }
    /// Frame f's values in channel order.
    span<const std::int32_t> operator[](std::size_t f) const noexcept {
        return span<const std::int32_t>(data_ + f * channels_, channels_);
    }
    /// One value.
    std::int32_t value(std::size_t frame, std::size_t channel) const noexcept {
        return data_[frame * channels_ + channel];
    }
    /// All values, frame after frame.
    span<const std::int32_t> values() const noexcept {
        return span<const std::int32_t>(data_, frames_ * channels_);
    }

private:
    const std::int32_t* data_ = nullptr;
    std::size_t frames_ = 0;
    std::size_t channels_ = 1;
};

/// What a read gives back, errors a host expects included. `result` is 0,
/// Velkaron_ErrNotEnoughData (an exact read found too few frames),
/// Velkaron_ErrOverflowed (the ring filled up and the acquisition stopped) or
/// Velkaron_ErrFramesOwed (fewer frames than asked, and more still to come
/// into the ring once the driver tells its position).
/// Any other failure is thrown, unless frames had been delivered, in which
/// case it is answered here so that the count is not lost.
struct ReadResult {
    /// The frames delivered.
    Frames frames;
    /// The read's result code.
    std::int32_t result = Velkaron_Ok;

    /// Frames delivered.
    std::size_t count() const noexcept { return frames.size(); }
    /// Whether the read answered 0.
    bool ok() const noexcept { return result == Velkaron_Ok; }
    /// An exact read found too few frames and delivered none.
    bool not_enough_data() const noexcept { return result == Velkaron_ErrNotEnoughData; }
    /// The ring filled up and the acquisition stopped; nothing delivered.
    bool overflowed() const noexcept { return result == Velkaron_ErrOverflowed; }
    /// Frames the driver wrote are still to come into the ring (a stop could
    /// not learn the driver's position); count() frames were delivered.
    bool frames_owed() const noexcept { return result == Velkaron_ErrFramesOwed; }
    /// The result as an error code of category().
    std::error_code error() const noexcept { return std::error_code(result, category()); }
};

/// The outcome of a loop of reads.
struct ReadSummary {
    std::uint64_t frames = 0;          ///< frames delivered by the loop
    std::int32_t result = Velkaron_Ok; ///< of the last read, as in ReadResult

    /// Whether the last read answered 0.
    bool ok() const noexcept { return result == Velkaron_Ok; }
    /// Whether the last read found the ring overflowed.
    bool overflowed() const noexcept { return result == Velkaron_ErrOverflowed; }
};

/// Input edges of one bit: DioBoard::edge().
struct Edge {
    std::int16_t value = 0; ///< latest value seen on the bit
    std::int32_t count = 0; ///< edge events counted
};

/// How far an output has got: DioOutput::progress().
struct OutputProgress {
    std::uint32_t count = 0;                 ///< values the driver has output (low 32 bits)
    std::uint32_t write_pointer = 0;         ///< value the driver outputs next
    std::uint32_t repetitions_completed = 0; ///< whole repetitions output
};

// ---- boards ----------------------------------------------------------------

class CounterBoard;
class DioBoard;
class DioOutput;

namespace detail {

class BoardCore;
class Owned;
struct Access;

/// @cond INTERNAL
/// Something an extension of this API hangs on an acquisition (the every-N
/// callback of velkaron_events.hpp): it follows the acquisition through
/// moves and is ended before the acquisition stops its driver.
class Attachment {
public:
    virtual ~Attachment() = default;
    virtual void follow(Owned& owner) noexcept = 0;
    virtual void end() noexcept = 0;
};

/// Something a board has set up and must end before it is released.
class Owned {
public:
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

protected:
    Owned() noexcept = default;
    virtual ~Owned() = default;
    /// Ends what this object set up. Called by its own destructor and
    /// assignment, and by the board's destructor when the board goes first.
    virtual void end() noexcept = 0;

    inline void attach(BoardCore& board);
    inline void detach() noexcept;
    /// Takes the board and the attachment of `other`, which is left detached;
    /// this object is detached before.
    inline void move_from(Owned& other) noexcept;
    BoardCore& board() const {
        if (!board_) throw std::system_error(make_error_code(errc::not_registered), "board already released");
        return *board_;
    }
    bool attached() const noexcept { return board_ != nullptr; }
    void end_attachment() noexcept {
        if (!attachment_) return;
        attachment_->end();
        attachment_.reset();
    }

private:
    friend class BoardCore;
    friend struct Access;
    BoardCore* board_ = nullptr;
    std::unique_ptr<Attachment> attachment_;
};
/// @endcond

/// What both kinds of board have: their id, window and registering thread.
/// A board registers in its constructor and releases in its destructor.
class BoardCore {
public:
    BoardCore(const BoardCore&) = delete;
    BoardCore& operator=(const BoardCore&) = delete;

    /// The board's device id.
    [[nodiscard]] std::int16_t id() const noexcept { return id_; }
    /// The board window: what a host hands to a driver for its notifications.
    [[nodiscard]] HWND window() const {
        VelkaronHwnd w = nullptr;
        check(Velkaron_GetWinHandle(id_, &w), "Velkaron_GetWinHandle");
        return w;
    }
    /// The thread that constructed the board: it owns the board window.
    [[nodiscard]] DWORD registering_thread() const noexcept { return thread_; }

    /// @cond INTERNAL
protected:
    using InitFn = std::int32_t (*)(std::int16_t, std::int32_t*, std::uint32_t, std::uint32_t, std::uint32_t);
    BoardCore(InitFn init, const char* what, std::int16_t id, std::uint32_t capacity, std::uint32_t first,
              std::uint32_t second)
        : id_(id), thread_(GetCurrentThreadId()) {
        std::int32_t window = 0;
        check(init(id, &window, capacity, first, second), what);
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
        Velkaron_Term(id_);
        // kept_ goes after the release, which stopped every driver.
    }

private:
    friend class Owned;
    friend class velkaron::DioBoard;
    friend class velkaron::DioOutput;
    friend struct Access;

    bool output_alive() const noexcept { return outputs_ != 0; }
    /// A new output buffer accepted by the driver replaces what it read before.
    void release_kept() noexcept { kept_ = std::vector<std::int32_t>(); }

    void add_owned(Owned* o) { owned_.push_back(o); }
    void remove_owned(Owned* o) noexcept {
        owned_.erase(std::remove(owned_.begin(), owned_.end(), o), owned_.end());
    }
    void replace_owned(Owned* from, Owned* to) noexcept {
        std::replace(owned_.begin(), owned_.end(), from, to);
    }
    void count_output(int change) noexcept { outputs_ += change; }
    /// Keeps an ended output's pattern, which a driver may still read, until
    /// the next output the driver accepts or the board's release. One output
    /// lives at a time and its set-up emptied the place, so this only moves
    /// storage and never allocates.
    void keep_pattern(std::vector<std::int32_t>& pattern) noexcept { kept_ = std::move(pattern); }
    const std::int32_t* kept_pattern() const noexcept { return kept_.empty() ? nullptr : kept_.data(); }

    std::int16_t id_;
    DWORD thread_;
    std::vector<Owned*> owned_;
    std::vector<std::int32_t> kept_;
    int outputs_ = 0;
    /// @endcond
};

/// @cond INTERNAL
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
    attachment_ = std::move(other.attachment_);
    if (board_) board_->replace_owned(&other, this);
    if (attachment_) attachment_->follow(*this);
}

/// The way in for velkaron_events.hpp and for tests: what the public classes
/// keep private.
struct Access {
    static BoardCore& board(const Owned& o) { return o.board(); }
    /// Hangs `a` on `o`, in place of an attachment ended before.
    static void attach(Owned& o, std::unique_ptr<Attachment> a) noexcept {
        o.end_attachment();
        o.attachment_ = std::move(a);
        if (o.attachment_) o.attachment_->follow(o);
    }
    static void end_attachment(Owned& o) noexcept { o.end_attachment(); }
    static const std::int32_t* kept_pattern(const BoardCore& b) noexcept { return b.kept_pattern(); }
};
/// @endcond

/// The readable ring of a counter sampling or a digital input acquisition.
class Ring : public Owned {
public:
    /// Values per frame.
    [[nodiscard]] std::int16_t channels() const noexcept { return channels_; }

    /// Unread frames, ring frame of the next store, frames stored.
    [[nodiscard]] Counts counts() const {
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
    /// One entry point serves both kinds' rings.
    [[nodiscard]] RingState state() const {
        std::int32_t s = 0;
        check(Velkaron_GetFifoStatus(board().id(), &s), "Velkaron_GetFifoStatus");
        return static_cast<RingState>(s);
    }
    /// Frames this object has handed to the host since set-up.
    [[nodiscard]] std::uint64_t delivered() const noexcept { return delivered_; }

    /// Reads up to out.size() / channels() frames (or exactly that many, or
    /// none, with Read::Exact) and hands them out in the order stored.
    [[nodiscard]] ReadResult read(span<std::int32_t> out, Read mode = Read::UpTo) {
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

    /// Reads in chunks of `chunk_frames` until a read delivers fewer frames
    /// than asked (or answers overflowed), handing each chunk to `consume`.
    template <typename Consume>
    [[nodiscard]] ReadSummary drain(Consume&& consume, std::uint32_t chunk_frames = 4096) {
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
    /// As drain(), appending the frames' values to `out`.
    [[nodiscard]] ReadSummary read_all_available(std::vector<std::int32_t>& out,
                                                 std::uint32_t chunk_frames = 4096) {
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

    /// @cond INTERNAL
protected:
    Ring(BoardCore& board, bool counter, std::int16_t channels) : counter_(counter), channels_(channels) {
        attach(board);
    }
    Ring(Ring&& other) noexcept { take(other); }
    /// Ends this acquisition, then takes `other`'s: a move assignment.
    void assign(Ring& other) noexcept {
        if (this == &other) return;
        end();
        detach();
        take(other);
    }
    /// Takes `other`'s acquisition; this one has been ended and detached.
    void take(Ring& other) noexcept {
        counter_ = other.counter_;
        channels_ = other.channels_;
        delivered_ = other.delivered_;
        move_from(other);
    }

private:
    bool counter_ = true;
    std::int16_t channels_ = 1;
    std::uint64_t delivered_ = 0;
    /// @endcond
};

/// A ring whose policy is part of its type.
template <Policy P>
class PolicyRing : public Ring {
public:
    static constexpr Policy policy = P; ///< the ring's overflow policy

    /// The newest frames (those just stored); older unread ones are passed over.
    [[nodiscard]] ReadResult read_newest(span<std::int32_t> out, Read mode = Read::UpTo) {
        static_assert(P == Policy::Overwrite,
                      "read_newest: a stop-when-full ring hands out its oldest frames; use read_oldest");
        return read(out, mode);
    }
    /// The oldest unread frames, in order; nothing is passed over.
    [[nodiscard]] ReadResult read_oldest(span<std::int32_t> out, Read mode = Read::UpTo) {
        static_assert(P == Policy::StopWhenFull,
                      "read_oldest: an overwriting ring hands out its newest frames; use read_newest");
        return read(out, mode);
    }

    /// @cond INTERNAL
protected:
    using Ring::Ring;
    /// @endcond
};

} // namespace detail

/// Counter sampling of one board: made by CounterBoard::sampling(). Its
/// destructor stops the driver and tears the acquisition down.
template <Policy P>
class Acquisition : public detail::PolicyRing<P> {
    using Base = detail::PolicyRing<P>;

public:
    /// Takes `other`'s acquisition, which is left ended.
    Acquisition(Acquisition&& other) noexcept : Base(std::move(other)) {}
    /// Ends this acquisition (stopping its driver), then takes `other`'s.
    Acquisition& operator=(Acquisition&& other) noexcept {
        this->assign(other);
        return *this;
    }
    ~Acquisition() override {
        end();
        this->detach();
    }

    /// Starts the driver's sampling.
    void start() { check(Velkaron_CntSamplingStart(this->board().id()), "Velkaron_CntSamplingStart"); }
    /// Stops the driver and moves the frames written up to the stop into the
    /// ring: true when they all are, so a read after it gets every frame.
    /// False when the driver would not tell where it stopped: it is stopped,
    /// and the frames still owed follow once it does (reads answer
    /// frames_owed() and state() is FramesOwed meanwhile).
    bool stop() {
        const std::int32_t rc = Velkaron_CntSamplingStop(this->board().id());
        if (rc == Velkaron_ErrFramesOwed) return false;
        check(rc, "Velkaron_CntSamplingStop");
        return true;
    }

    /// Frames the driver reports it wrote since the set-up handed it its
    /// buffer (the sampling-count pass-through): its running count, which
    /// starts again with each buffer.
    [[nodiscard]] std::uint64_t driver_count() const {
        std::uint32_t count = 0, carry = 0;
        check(Velkaron_CntGetSamplingCount(this->board().id(), &count, &carry),
              "Velkaron_CntGetSamplingCount");
        return (static_cast<std::uint64_t>(carry) << 32) | count;
    }

private:
    friend class CounterBoard;
    Acquisition(detail::BoardCore& board, std::int16_t channels) : Base(board, true, channels) {}

    void end() noexcept override {
        if (!this->attached()) return;
        this->end_attachment();
        const std::int16_t id = this->board().id();
        Velkaron_CntSamplingStop(id); // the driver stops writing before its buffer goes
        Velkaron_SamplingTerm(id);
    }
};

/// Digital input acquisition of one board: made by DioBoard::input().
template <Policy P>
class DioInput : public detail::PolicyRing<P> {
    using Base = detail::PolicyRing<P>;

public:
    /// Takes `other`'s input, which is left ended.
    DioInput(DioInput&& other) noexcept : Base(std::move(other)) {}
    /// Ends this input (stopping its transfer), then takes `other`'s.
    DioInput& operator=(DioInput&& other) noexcept {
        this->assign(other);
        return *this;
    }
    ~DioInput() override {
        end();
        this->detach();
    }

    /// Starts the input transfer.
    void start() {
        check(Velkaron_DioDmTransferStart(this->board().id(), Velkaron_DirInput),
              "Velkaron_DioDmTransferStart");
    }
    /// Stops the input transfer, moving the last values into the ring; true
    /// or false as the counter's stop(). Each direction is started and
    /// stopped on its own: the output's stop leaves the input acquiring.
    bool stop() {
        const std::int32_t rc = Velkaron_DioDmTransferStop(this->board().id(), Velkaron_DirInput);
        if (rc == Velkaron_ErrFramesOwed) return false;
        check(rc, "Velkaron_DioDmTransferStop");
        return true;
    }

private:
    friend class DioBoard;
    explicit DioInput(detail::BoardCore& board) : Base(board, false, 1) {}

    void end() noexcept override {
        if (!this->attached()) return;
        this->end_attachment();
        const std::int16_t id = this->board().id();
        Velkaron_DioDmTransferStop(id, Velkaron_DirInput);
        Velkaron_DioDmTerm(id, Velkaron_DioTermInput); // stops a transfer still running first
    }
};

/// A digital output pattern of one board: made by DioBoard::output(). It owns
/// the pattern. When the driver reads the pattern itself (no set number of
/// repetitions, or the stop-number trigger), the storage is kept until the
/// next output set-up or the board's release, whichever comes first, since
/// the library's stop does not always reach the driver.
class DioOutput : public detail::Owned {
public:
    /// Takes `other`'s output, which is left ended.
    DioOutput(DioOutput&& other) noexcept : pattern_(std::move(other.pattern_)) { move_from(other); }
    /// Ends this output (stopping it), then takes `other`'s.
    DioOutput& operator=(DioOutput&& other) noexcept {
        if (this != &other) {
            end();
            detach();
            pattern_ = std::move(other.pattern_);
            move_from(other);
        }
        return *this;
    }
    ~DioOutput() override {
        end();
        detach();
    }

    /// Starts the output transfer.
    void start() {
        check(Velkaron_DioDmTransferStart(board().id(), Velkaron_DirOutput), "Velkaron_DioDmTransferStart");
    }
    /// Stops the output; an input of the same board goes on acquiring. The
    /// destructor stops the same way.
    void stop() {
        check(Velkaron_DioDmTransferStop(board().id(), Velkaron_DirOutput), "Velkaron_DioDmTransferStop");
    }

    /// Values output and whole repetitions so far, asked of the driver.
    [[nodiscard]] OutputProgress progress() const {
        std::uint32_t first = 0, third = 0;
        std::int32_t second = 0, fourth = 0;
        check(
            Velkaron_DioGetSampOrGenCount(board().id(), Velkaron_DirOutput, &first, &second, &third, &fourth),
            "Velkaron_DioGetSampOrGenCount");
        return OutputProgress{first, static_cast<std::uint32_t>(second), static_cast<std::uint32_t>(fourth)};
    }
    /// The pattern as handed over.
    [[nodiscard]] span<const std::int32_t> pattern() const noexcept {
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
        detail::BoardCore& b = board();
        Velkaron_DioDmTransferStop(b.id(), Velkaron_DirOutput);
        Velkaron_DioDmTerm(b.id(), Velkaron_DioTermOutput); // stops the driver before the library's copy goes
        b.count_output(-1);
        b.keep_pattern(pattern_);
    }

    std::vector<std::int32_t> pattern_;
};

/// A registered counter board. Construct it on the thread that will pump.
class CounterBoard : public detail::BoardCore {
public:
    /// `capacity`: every event queue but two; `sampling_count_capacity` for
    /// the sampling-count queue, `sampling_stop_capacity` for the sampling-stop
    /// queue.
    explicit CounterBoard(std::int16_t id, std::uint32_t capacity = 64,
                          std::uint32_t sampling_count_capacity = 64,
                          std::uint32_t sampling_stop_capacity = 64)
        : BoardCore(Velkaron_Init, "Velkaron_Init", id, capacity, sampling_count_capacity,
                    sampling_stop_capacity) {}

    /// Sets up sampling of `channels` channels into a ring of `ring_frames`
    /// frames. Only a named board can set up: the acquisition refers to it.
    template <Policy P>
    [[nodiscard]] Acquisition<P> sampling(std::int16_t channels, std::uint32_t ring_frames, PolicyTag<P>) & {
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

    /// Subscriptions: the driver sends these notifications to the board window.
    void notify_count_up(std::int16_t channel, std::int16_t register_number, std::int16_t value) {
        check(Velkaron_CntNotifyCountUp(id(), channel, register_number, value), "Velkaron_CntNotifyCountUp");
    }
    /// Subscribes to the counter error notifications (Message::CounterError).
    void notify_counter_error() {
        check(Velkaron_CntNotifyCounterError(id()), "Velkaron_CntNotifyCounterError");
    }
    /// Subscribes to the carry and borrow notifications (Message::CarryBorrow).
    void notify_carry_borrow() {
        check(Velkaron_CntNotifyCarryBorrow(id()), "Velkaron_CntNotifyCarryBorrow");
    }
    /// Subscribes to a timer notification every `period` (Message::CarryBorrow,
    /// k = 3).
    void notify_timer(std::chrono::duration<std::int16_t, std::milli> period) {
        check(Velkaron_CntNotifyTimer(id(), period.count()), "Velkaron_CntNotifyTimer");
    }
    /// Subscribes to the sampling-stop notification (Message::SamplingStop).
    void notify_sampling_stop() {
        check(Velkaron_CntNotifySamplingStop(id()), "Velkaron_CntNotifySamplingStop");
    }
    /// Subscribes to a notification every `every` frames (Message::SamplingCount);
    /// 0 turns it off.
    void notify_sampling_count(std::int32_t every) {
        check(Velkaron_CntNotifySamplingCount(id(), every), "Velkaron_CntNotifySamplingCount");
    }

    /// The driver's sampling status word, as it reports it.
    [[nodiscard]] std::int32_t driver_status() const {
        std::int32_t status = 0;
        check(Velkaron_CntGetSamplingStatus(id(), &status), "Velkaron_CntGetSamplingStatus");
        return status;
    }
};

/// A registered digital I/O board. Construct it on the thread that will pump.
class DioBoard : public detail::BoardCore {
public:
    /// `capacity`: every event queue but two; `count_capacity` for the count
    /// queue, `transfer_capacity` for the transfer queue.
    explicit DioBoard(std::int16_t id, std::uint32_t capacity = 64, std::uint32_t count_capacity = 64,
                      std::uint32_t transfer_capacity = 64)
        : BoardCore(Velkaron_DioInit, "Velkaron_DioInit", id, capacity, count_capacity, transfer_capacity) {}

    /// Sets up digital input into a ring of `ring_frames` values.
    template <Policy P>
    [[nodiscard]] DioInput<P> input(std::uint32_t ring_frames, PolicyTag<P>) & {
        if (ring_frames == 0)
            throw std::system_error(make_error_code(errc::bad_argument), "Velkaron_DioDmSamplingInit");
        check(Velkaron_DioDmSamplingInit(id(), ring_frames, static_cast<std::int16_t>(P)),
              "Velkaron_DioDmSamplingInit");
        return DioInput<P>(*this);
    }
    template <Policy P>
    void input(std::uint32_t, PolicyTag<P>) && = delete;

    /// Sets up an output of `pattern`, `frames_per_repetition` values per
    /// repetition, `repetitions` times (0: until stopped). A pattern shorter
    /// than a repetition is padded with zeros, since a driver that reads the
    /// pattern itself reads a whole repetition. One output per board at a
    /// time: the set-up of a new one replaces the memory the driver reads, so
    /// the previous output must be gone first (ErrBusy).
    [[nodiscard]] DioOutput output(std::vector<std::int32_t> pattern, std::uint32_t frames_per_repetition,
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
        release_kept();
        return DioOutput(*this, std::move(pattern));
    }
    /// The same, from a copy of `pattern`.
    [[nodiscard]] DioOutput output(span<const std::int32_t> pattern, std::uint32_t frames_per_repetition,
                                   std::uint32_t repetitions) & {
        return output(std::vector<std::int32_t>(pattern.begin(), pattern.end()), frames_per_repetition,
                      repetitions);
    }
    void output(std::vector<std::int32_t>, std::uint32_t, std::uint32_t) && = delete;

    /// Records the output's stop-trigger kind for the next output set-up
    /// (kind 4: stop at the number of values the repetitions make).
    void set_output_stop_trigger(std::int16_t kind) {
        check(Velkaron_DioDmSetStopTrigger(id(), Velkaron_DirOutput, kind), "Velkaron_DioDmSetStopTrigger");
    }

    /// Latest value and event count of input bit 0..31.
    [[nodiscard]] Edge edge(int bit) const { return read_edge(bit, 0); }
    /// The same, setting the count to 0 after the read: the events counted
    /// are taken, so this is not const.
    [[nodiscard]] Edge take_edge(int bit) { return read_edge(bit, 1); }

private:
    Edge read_edge(int bit, std::int16_t reset) const {
        Edge e;
        check(Velkaron_DioGetEdge(id(), static_cast<std::int16_t>(bit), reset, &e.value, &e.count),
              "Velkaron_DioGetEdge");
        return e;
    }
};

} // namespace velkaron

#endif // VELKARON_HPP
