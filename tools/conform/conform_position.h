// The driver's write position (write pointer, count, carry) as the kit
// follows it while a transfer runs and after it stopped; shared by the
// counter and the digital input checks.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "velkaron.h"

namespace conform {

class Waits;

struct Position {
    uint32_t writePointer = 0;
    uint32_t count = 0;
    uint32_t carry = 0;
    uint64_t Running() const { return static_cast<uint64_t>(carry) << 32 | count; }
    bool operator==(const Position& o) const {
        return writePointer == o.writePointer && count == o.count && carry == o.carry;
    }
    std::string Text() const; // "write pointer W, count C, carry K"
};

// Asks the driver for its position; the driver's result.
using ReadPosition = std::function<int32_t(Position&)>;

// What FollowPosition saw of a running transfer.
struct PositionTrace {
    bool agrees = true;   // every reading agreed with the rules below
    bool moved = false;   // the running count changed at all
    std::string problem;  // the first reading that did not
    Position last;
    int readings = 0;
    double rate = 0.0;    // frames per second seen (by the clock: for reports only)
};

// Reads the position about every millisecond for `seconds` once the count
// has moved (for at most `limit` seconds while it has not), pumping the
// board windows in between. Each reading must have the write pointer below
// `frames`, a running count that never goes back, and the write pointer as
// far from `from`'s as the count is, modulo `frames` (`from` is a reading
// the transfer continues from). The first reading that breaks a rule is
// reported; the readings go on for the whole time all the same.
PositionTrace FollowPosition(const ReadPosition& read, const Position& from, uint32_t frames,
                             double seconds, double limit, const Waits& waits);

// What a trace that agreed saw: "N readings from A to B, about R frames/s"
// (`unit` "frames" or "values").
std::string TraceText(const PositionTrace& trace, const Position& from, const char* unit);

// Whether a ring's `total` (of `unit`s) holds every one the write pointer
// moved by from `from` to `to` in a buffer of `length`; "" when it does,
// else what was seen.
std::string RingMisses(const Position& from, const Position& to, uint32_t length, uint32_t total,
                       const char* unit);

// Whether `b` is as far from `a` in the write pointer as in the running
// count, modulo `frames`.
bool SameDistance(const Position& a, const Position& b, uint32_t frames);

struct Quiet {
    bool quiet = false; // the position stayed put for the quiet time
    Position last;      // the last reading
};

// Reads the position (about every millisecond, pumping) until it stayed put
// for 0.1 s of active time (StallWatch), for at most `limit` active seconds
// from `from`, a reading just taken. Ends early on an interrupt unless
// `evenInterrupted`.
Quiet WaitQuiet(const ReadPosition& read, const Position& from, const Waits& waits, double limit,
                bool evenInterrupted = false);

// How long a driver that writes on after its stop answered is waited for.
constexpr double kLateWriterLimit = 20.0;

struct AfterStop {
    bool ok = false;      // the position stayed as it was at the stop's answer
    std::string seen;     // what differed, when not ok
    Position atAnswer, settled;
    Position rest;        // where the driver came to rest (settled when ok)
    bool stillWriting = false; // not quiet within kLateWriterLimit
    double rate = 0.0; // of the run: RateOver(runFrom, atAnswer, runSeconds)
};

// Reads the position right after a stop answered and again once the run
// had time to settle (pumping meanwhile); `ok` when both are the same. The
// run went from `runFrom` for about `runSeconds`; its rate by the driver's
// counts sets the time to settle.
AfterStop PositionAfterStop(const ReadPosition& read, const Position& runFrom, double runSeconds,
                            const Waits& waits);

struct Session;
struct BoardState;
class CheckRun;

// Records a stop-final check: `stop` (the call) answered `rc`; the position
// after it (`a`) must stay put, and the ring's `total` hold every one of the
// `unit`s the write pointer moved by from `from`, in a buffer of `length`.
void JudgeStopFinal(CheckRun& run, const std::string& stop, int32_t rc, const AfterStop& a,
                    const Position& from, uint32_t length, uint32_t total, const char* unit);

// PositionAfterStop for a board's transfer. A driver that moved after its
// stop answered is waited for until it is quiet (WaitQuiet, up to
// kLateWriterLimit, saying so in the progress), so that what follows sees
// where it came to rest and no buffer it writes is released; the board is
// marked as one that writes after its stop (and as one whose buffer is kept
// when it was still writing).
AfterStop SettleAfterStop(Session& s, BoardState& board, const ReadPosition& read,
                          const Position& runFrom, double runSeconds);

// The frames per second of a run that went from `from` to `to` in about
// `seconds`, taken from the driver's answers alone, never from a clock: a
// replay of the recorded run, answered with the same counts, arrives at the
// same rate and so hands the driver the same parameters.
double RateOver(const Position& from, const Position& to, double seconds);

// Checks the notifications a driver sends each time its running count
// reaches a multiple of `every`, taken from one run in which the count went
// from `from` to `to`: each of message `message` with the device id in
// wparam's low half (and `high` in its high half, unless `high` is -1),
// lparam the multiple reached, consecutive multiples, the first at most
// `every` past `from`, the last the last multiple up to `to`, and at least
// two. Empty when they are so; otherwise what differs, in words.
std::string CheckMultiples(const std::vector<VelkaronEventRecord>& events, uint32_t message,
                           int16_t id, int32_t high, uint32_t every, uint64_t from, uint64_t to);

// The n of a count notification that comes about 50 times a second at `rate`.
uint32_t NotifyEvery(double rate);

// The time to let a stopped transfer settle: long enough that a driver
// still writing at `rate` would move by thousands of frames.
double SettleSeconds(double rate);

} // namespace conform
