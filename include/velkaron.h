/**
 * @file velkaron.h
 * @brief Host interface of Velkaron.dll (64-bit Windows), for C and C++.
 *
 * Every function takes the board's 16-bit driver device id first and returns
 * a 32-bit result code: 0 on success, one of the Velkaron_Err* codes of
 * ::VelkaronResult, or a driver's own nonzero result handed on unchanged
 * (see ::VelkaronResult for how a host tells them apart).
 *
 * Link with the import library: libVelkaron.dll.a (MinGW) or Velkaron.lib
 * (MSVC). Functions are declared __declspec(dllimport); define
 * VELKARON_NO_DLLIMPORT before including this header to declare them plain.
 *
 * The window handle type is the one of <windows.h> (with STRICT, its
 * default); this header does not include <windows.h> and may be included
 * before or after it.
 *
 * @par Limits
 * - Device id: any 16-bit value but -1, which marks a free entry of the
 *   library's board table (registering -1 answers Velkaron_ErrBusy, or
 *   Velkaron_ErrTableFull when no entry is free). The id is the driver's:
 *   the library passes it on and never checks it against a board.
 * - Boards: 256 registered at a time, of both kinds together.
 * - Channels of counter sampling: 1 to 32767 (what the 16-bit parameter
 *   holds); the library copies whole frames of any width. How many
 *   channels a board has is the board's and its driver's business.
 * - Ring size: below 2^30 values (Velkaron_SamplingInit counts values,
 *   Velkaron_DioDmSamplingInit frames of one value), so that its byte size
 *   fits 32 bits; 2^30 or more answer Velkaron_ErrBadArgument.
 *
 * @par Threading
 * - The thread that registers a board (Velkaron_Init, Velkaron_DioInit)
 *   owns the board's hidden notification window. Notifications reach the
 *   event queues only while that thread dispatches window messages, and the
 *   board is released (Velkaron_Term) on that thread.
 * - The event queues take no lock: take events (Velkaron_GetMsg,
 *   Velkaron_GetMsgCount, Velkaron_MsgReset) on the registering thread.
 * - Readouts, counts and ring states may be called from any thread, one
 *   reader per board for exact reads to be exact; two readers of one board
 *   are serialised. Set-up, teardown, start, stop, release and output set-up
 *   of one board are serialised with each other (called on several threads
 *   at once they run one after the other). Reads never wait for them, except
 *   for the moment a teardown frees the buffers: a read that meets a
 *   teardown answers Velkaron_ErrNotSetUp. (velkaron.hpp adds one rule of
 *   its own, about its objects' lifetime.)
 *
 * @par Release
 * End a board's acquisitions and output (Velkaron_SamplingTerm,
 * Velkaron_DioDmTerm) before releasing it with Velkaron_Term; if the host
 * has not, Velkaron_Term ends them itself, stopping the driver first. A
 * buffer the driver refuses to stop using is kept, never freed under it,
 * and the stop is tried again by every later set-up and release.
 *
 * @par After an overflow
 * When a stop-when-full ring fills up, the acquisition stops its driver and
 * every read answers Velkaron_ErrOverflowed (delivering nothing); the ring
 * keeps the frames stored before it filled. To go on, either start again
 * (Velkaron_CntSamplingStart, Velkaron_DioDmTransferStart) and read the
 * kept frames at once, oldest first (frames that meet a still-full ring are
 * dropped and overflow it again), or set up anew (Velkaron_SamplingInit,
 * Velkaron_DioDmSamplingInit replace an overflowed acquisition without a
 * teardown, dropping the kept frames) with a larger ring or faster reads.
 * Nothing is acquired between the overflow and the restart: the driver is
 * stopped.
 *
 * @par Driver libraries
 * The library imports neither KCNT.DLL nor KDIO.DLL: it loads each on first
 * use (the first registration of a board of its kind, or a pass-through
 * call) and resolves its operations by name. Registering a board whose
 * driver library was not found, or lacks any operation the library calls,
 * answers Velkaron_ErrNoDriver. The pass-throughs
 * (Velkaron_CntGetSamplingStatus, Velkaron_CntGetSamplingCount,
 * Velkaron_CntGetSamplingWritePointer) need only their own operation: they
 * answer Velkaron_ErrNoDriver when it is missing and the driver's result
 * otherwise, even from a library that lacks other operations.
 *
 * @par Decorated names
 * The six counter subscription functions are exported under decorated
 * names, such as `?Velkaron_CntNotifyCarryBorrow@@YAJF@Z`, which encode their
 * parameter types. They are called by their plain names in every language:
 *   - MSVC (and clang in MSVC mode) C++: ordinary C++ declarations with
 *     `long` results and `short` parameters mangle to exactly those names.
 *   - MSVC C: the plain names are mapped onto the decorated ones with the
 *     linker's /alternatename option (emitted by `#pragma comment` below).
 *   - MinGW (GCC or clang), C or C++: the declarations carry the decorated
 *     name as their assembler label. GCC's assembler cannot take the
 *     decorated name in a dllimport reference, so with GCC these six bind
 *     through the import library's call stubs instead of __imp_ pointers.
 */
#ifndef VELKARON_H
#define VELKARON_H

#include <stdint.h>

/* ---- version ------------------------------------------------------------ */
/** @name Version
 * The release this header belongs to; Velkaron.dll of the same package
 * carries the same version in its version resource. @{ */
#define VELKARON_VERSION_MAJOR 1      /**< major version: changes break hosts */
#define VELKARON_VERSION_MINOR 1      /**< minor version: additions */
#define VELKARON_VERSION_PATCH 0      /**< patch version: fixes */
#define VELKARON_VERSION_STRING "1.1.0" /**< "MAJOR.MINOR.PATCH" */
/** @} */

/* ---- window handle ------------------------------------------------------ */
#if defined(_WINDEF_)
typedef HWND VelkaronHwnd;
#else
struct HWND__;
/** The board window's handle: the same type as <windows.h>'s STRICT HWND
    (which is a pointer to struct HWND__). */
typedef struct HWND__* VelkaronHwnd;
#endif

/* ---- result codes ------------------------------------------------------- */
/** The library's result codes.
 *
 * A driver's nonzero result is handed on unchanged, and nothing keeps a
 * driver from answering a number that is also one of these. A host tells
 * them apart by the call: each function's documentation names the library
 * codes it can answer, and any other nonzero result of that call is the
 * driver's. Where a driver's result equals one of the codes its call can
 * answer, the value alone cannot tell; the pass-throughs answer no library
 * code but Velkaron_ErrNoDriver, so a host can ask the driver directly
 * through them. */
enum VelkaronResult {
    Velkaron_Ok = 0,                     /**< success */
    Velkaron_ErrNotSetUp = 20001,        /**< no acquisition set up (no sample ring) */
    Velkaron_ErrPatternTooLarge = 21100, /**< output pattern with its repetitions too large
                                              (2^29 values or more) */
    Velkaron_ErrBadArgument = 30001,     /**< null pointer, bad queue or bit number, no pattern,
                                              ring size out of range; subscriptions: no board
                                              has the id */
    Velkaron_ErrTableFull = 30002,       /**< all 256 board entries taken */
    Velkaron_ErrNotRegistered = 30003,   /**< no registered board has the id */
    Velkaron_ErrNoMemory = 30004,        /**< a storage allocation (or the poller thread) failed */
    Velkaron_ErrBusy = 30006,            /**< id already registered; acquisition already set up
                                              and not overflowed */
    Velkaron_ErrNotEnoughData = 30007,   /**< exact read asked for more frames than are unread */
    Velkaron_ErrOverflowed = 30009,      /**< stopped because the ring became full */
    Velkaron_ErrNoDriver = 30010,        /**< the board kind's driver library (KCNT.DLL, KDIO.DLL)
                                              was not found, or lacks an operation (see
                                              "Driver libraries" above) */
    Velkaron_ErrFramesOwed = 30011,      /**< the driver has written frames the ring does not
                                              hold yet: the stop could not learn its position;
                                              the library keeps asking (the stop did stop) */
    Velkaron_ErrFramesLost = 30012,      /**< teardown done, but frames the driver had written
                                              were dropped: it never told their position */
    Velkaron_ErrWrongKind = 30013        /**< set-up for the other board kind (counter sampling
                                              on a digital I/O board, or the reverse) */
};

/** The name of a result code, for messages ("Velkaron_ErrBusy"); "unknown"
    for a driver's own result or any other value. */
#if defined(__cplusplus)
inline
#else
static inline
#endif
const char* Velkaron_ResultName(int32_t result) {
    switch (result) {
    case Velkaron_Ok: return "Velkaron_Ok";
    case Velkaron_ErrNotSetUp: return "Velkaron_ErrNotSetUp";
    case Velkaron_ErrPatternTooLarge: return "Velkaron_ErrPatternTooLarge";
    case Velkaron_ErrBadArgument: return "Velkaron_ErrBadArgument";
    case Velkaron_ErrTableFull: return "Velkaron_ErrTableFull";
    case Velkaron_ErrNotRegistered: return "Velkaron_ErrNotRegistered";
    case Velkaron_ErrNoMemory: return "Velkaron_ErrNoMemory";
    case Velkaron_ErrBusy: return "Velkaron_ErrBusy";
    case Velkaron_ErrNotEnoughData: return "Velkaron_ErrNotEnoughData";
    case Velkaron_ErrOverflowed: return "Velkaron_ErrOverflowed";
    case Velkaron_ErrNoDriver: return "Velkaron_ErrNoDriver";
    case Velkaron_ErrFramesOwed: return "Velkaron_ErrFramesOwed";
    case Velkaron_ErrFramesLost: return "Velkaron_ErrFramesLost";
    case Velkaron_ErrWrongKind: return "Velkaron_ErrWrongKind";
    default: return "unknown";
    }
}

/* ---- board kinds (one table and one id space for both) ------------------ */
/** The two board kinds. They share one board table and one id space: an id
    registered as one kind cannot be registered as the other. */
enum VelkaronBoardKind {
    Velkaron_KindDio = 3,    /**< digital I/O board, registered with Velkaron_DioInit */
    Velkaron_KindCounter = 5 /**< counter board, registered with Velkaron_Init */
};

/* ---- acquisition status flags (the library's per-board status word) ----- */
/** Bits of the library's per-board acquisition status word. */
enum VelkaronStatusFlags {
    Velkaron_CounterRunning = 0x1, /**< counter sampling started and not stopped */
    Velkaron_CounterStopped = 0x2, /**< counter sampling stopped by the host */
    Velkaron_DioRunning = 0x4,     /**< digital input transfer started and not stopped */
    Velkaron_DioStopped = 0x8,     /**< digital input transfer stopped by the host */
    Velkaron_Overflowed = 0x10000  /**< a stop-when-full ring filled up */
};

/* ---- ring states (Velkaron_GetFifoStatus, Velkaron_DioGetFifoStatus) ---- */
/** Ring states answered by Velkaron_GetFifoStatus (= Velkaron_DioGetFifoStatus). */
enum VelkaronRingState {
    Velkaron_RingEmpty = 1,       /**< no unread frame */
    Velkaron_RingDataWaiting = 2, /**< unread frames waiting */
    Velkaron_RingOverflowed = 3,  /**< stop-when-full ring filled up; acquisition stopped */
    Velkaron_RingFramesOwed = 4   /**< the driver wrote frames the ring does not hold yet
                                       (reads answer Velkaron_ErrFramesOwed meanwhile) */
};

/* ---- arguments ---------------------------------------------------------- */
/** Values of the functions' policy, exact, direction and flag arguments. */
enum VelkaronArguments {
    /** Overflow policy of Velkaron_SamplingInit and Velkaron_DioDmSamplingInit
        (any nonzero value means stop when full). Full ring: oldest frames
        overwritten, reads return the newest. */
    Velkaron_Overwrite = 0,
    Velkaron_StopWhenFull = 1, /**< full ring: acquisition stopped, reads return the oldest */
    Velkaron_ReadUpTo = 0,     /**< readouts: as many frames as are unread, up to the count */
    Velkaron_ReadExact = 1,    /**< readouts: exactly the count, or none */
    Velkaron_DirInput = 1,     /**< digital I/O direction: input */
    Velkaron_DirOutput = 2,    /**< digital I/O direction: output */
    Velkaron_DioTermInput = 0x1, /**< Velkaron_DioDmTerm: end the input acquisition */
    Velkaron_DioTermOutput = 0x2 /**< Velkaron_DioDmTerm: end the output pattern */
};

/* ---- notification messages and their event queues ----------------------- */
/** @name Notification messages and their event queues
 * The drivers post these to the board window; wparam's low 16 bits carry the
 * device id of the board the notification is about, which may be another
 * board than the window's: the event goes to that board's queues. Each
 * message lands in one of the board's 64 queues (0 to 63), read with
 * Velkaron_GetMsg and Velkaron_GetMsgCount. Below, h is bits 16 to 31 of
 * wparam and k the low 16 bits of lparam; events keep the low 32 bits of
 * wparam and lparam. Every queue holds the capacity its registration gave
 * it (see Velkaron_Init) and, when full, keeps its newest events. @{ */
#define VELKARON_MSG_COUNT_UP(n) (0x1100 + (n))   /**< count-up of channel n = 0..7 */
#define VELKARON_QUEUE_COUNT_UP(n) (n)            /**< queues 0..7 */
#define VELKARON_MSG_SAMPLING_STARTED 0x1140      /**< accepted, stored in no queue */
#define VELKARON_MSG_COUNTER_ERROR 0x1141         /**< error cause k = 1..3 of channel h = 0..7;
                                                       other h or k are dropped */
#define VELKARON_QUEUE_COUNTER_ERROR(h, k) (8 + 3 * (h) + (k) - 1)  /**< queues 8..31 */
#define VELKARON_MSG_CARRY_BORROW 0x1142          /**< carry, borrow or timer k = 1..3 of
                                                       channel h = 0..7; others dropped */
#define VELKARON_QUEUE_CARRY_BORROW(h, k) (32 + 3 * (h) + (k) - 1)  /**< queues 32..55 */
#define VELKARON_MSG_SAMPLING_STOP 0x1150         /**< sampling stopped */
#define VELKARON_QUEUE_SAMPLING_STOP 56           /**< capacity: fifth argument of Velkaron_Init */
#define VELKARON_MSG_SAMPLING_COUNT 0x1151        /**< another N frames sampled */
#define VELKARON_QUEUE_SAMPLING_COUNT 57          /**< capacity: fourth argument of Velkaron_Init */
#define VELKARON_MSG_INPUT_EDGE 0x1300            /**< input edge: k = bit, high half of lparam =
                                                       value; also counted by Velkaron_DioGetEdge */
#define VELKARON_QUEUE_INPUT_EDGE 58              /**< queue of VELKARON_MSG_INPUT_EDGE */
#define VELKARON_MSG_TRIGGER_EDGE 0x1340          /**< input edge, as VELKARON_MSG_INPUT_EDGE */
#define VELKARON_QUEUE_TRIGGER_EDGE 59            /**< queue of VELKARON_MSG_TRIGGER_EDGE */
/** Transfer notification with cause k. It is stored in queue 60; then the
    input frames the driver has written are moved into the ring; then a
    second event, message 0x1350 + k with the same wparam and lparam, is
    stored in queue 60 + k. So the second event of k = 0 is a second 0x1350
    in queue 60 (queue 60 receives two events for each such notification),
    k = 1 stores 0x1351 in queue 61, k = 2 0x1352 in queue 62, and k = 3
    stores 0x1353 in queue 63, the count queue, among the 0x1360 events.
    k = 4 or more gives no second event. What each k means is the driver's. */
#define VELKARON_MSG_TRANSFER 0x1350
#define VELKARON_QUEUE_TRANSFER 60                /**< capacity: fifth argument of Velkaron_DioInit */
#define VELKARON_MSG_TRANSFER_SECOND(k) (VELKARON_MSG_TRANSFER + (k))    /**< second event of cause k */
#define VELKARON_QUEUE_TRANSFER_SECOND(k) (VELKARON_QUEUE_TRANSFER + (k)) /**< its queue (k = 0..3) */
#define VELKARON_MSG_DIO_COUNT 0x1360             /**< another N values transferred; h = direction */
#define VELKARON_QUEUE_DIO_COUNT 63               /**< capacity: fourth argument of Velkaron_DioInit */
#define VELKARON_QUEUE_COUNT 64                   /**< queues per board */
/** @} */

/* Earlier names of the same numbers, kept so that existing hosts build;
   each is the name above of the same number. */
/** @cond */
#define VELKARON_MSG_COUNTER(n) VELKARON_MSG_COUNT_UP(n)
#define VELKARON_QUEUE_COUNTER(n) VELKARON_QUEUE_COUNT_UP(n)
#define VELKARON_MSG_1140 VELKARON_MSG_SAMPLING_STARTED
#define VELKARON_MSG_1141 VELKARON_MSG_COUNTER_ERROR
#define VELKARON_QUEUE_1141(h, k) VELKARON_QUEUE_COUNTER_ERROR(h, k)
#define VELKARON_MSG_1142 VELKARON_MSG_CARRY_BORROW
#define VELKARON_QUEUE_1142(h, k) VELKARON_QUEUE_CARRY_BORROW(h, k)
#define VELKARON_MSG_1150 VELKARON_MSG_SAMPLING_STOP
#define VELKARON_QUEUE_1150 VELKARON_QUEUE_SAMPLING_STOP
#define VELKARON_MSG_1151 VELKARON_MSG_SAMPLING_COUNT
#define VELKARON_QUEUE_1151 VELKARON_QUEUE_SAMPLING_COUNT
#define VELKARON_MSG_1300 VELKARON_MSG_INPUT_EDGE
#define VELKARON_QUEUE_1300 VELKARON_QUEUE_INPUT_EDGE
#define VELKARON_MSG_1340 VELKARON_MSG_TRIGGER_EDGE
#define VELKARON_QUEUE_1340 VELKARON_QUEUE_TRIGGER_EDGE
#define VELKARON_MSG_1350 VELKARON_MSG_TRANSFER
#define VELKARON_QUEUE_1350 VELKARON_QUEUE_TRANSFER
#define VELKARON_MSG_1350_SECOND(k) VELKARON_MSG_TRANSFER_SECOND(k)
#define VELKARON_QUEUE_1350_SECOND(k) VELKARON_QUEUE_TRANSFER_SECOND(k)
#define VELKARON_MSG_1360 VELKARON_MSG_DIO_COUNT
#define VELKARON_QUEUE_1360 VELKARON_QUEUE_DIO_COUNT
/** @endcond */

/* ---- event record ------------------------------------------------------- */
/** One event as a queue hands it out: 12 bytes, no padding. */
typedef struct VelkaronEventRecord {
    uint32_t message; /**< message number */
    uint32_t wParam;  /**< low 32 bits of wparam */
    uint32_t lParam;  /**< low 32 bits of lparam */
} VelkaronEventRecord;

/** @cond */
#if defined(__cplusplus) && __cplusplus >= 201103L
static_assert(sizeof(VelkaronEventRecord) == 12, "VelkaronEventRecord is 12 bytes");
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(VelkaronEventRecord) == 12, "VelkaronEventRecord is 12 bytes");
#else
typedef char VelkaronEventRecordIs12Bytes[sizeof(VelkaronEventRecord) == 12 ? 1 : -1];
#endif
/** @endcond */

/* ---- declarations ------------------------------------------------------- */
/** Declares a function imported from Velkaron.dll (plain with
    VELKARON_NO_DLLIMPORT). */
#if defined(VELKARON_NO_DLLIMPORT)
#define VELKARON_API
#else
#define VELKARON_API __declspec(dllimport)
#endif

/** The functions never throw; C++ sees that in their type. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define VELKARON_NOEXCEPT noexcept
#else
#define VELKARON_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- registration ------------------------------------------------------- */
/** Registers a counter board: creates its hidden notification window on the
 * calling thread (which must then dispatch window messages for events to
 * arrive, and is the thread to release it on) and its 64 event queues.
 * @param window receives the low 32 bits of the board window handle (0 on
 *        failure); Velkaron_GetWinHandle gives the full handle.
 * @param capacity events held by every queue but 56 and 57 (0: the queue
 *        keeps nothing).
 * @param capacity57 events held by queue 57 (VELKARON_QUEUE_SAMPLING_COUNT).
 * @param capacity56 events held by queue 56 (VELKARON_QUEUE_SAMPLING_STOP).
 * @return 0; Velkaron_ErrBadArgument (null window), Velkaron_ErrNoDriver,
 *         Velkaron_ErrBusy (id registered already, as either kind; or called
 *         from a window hook run inside a registration on this thread),
 *         Velkaron_ErrTableFull, Velkaron_ErrNoMemory. */
VELKARON_API int32_t Velkaron_Init(int16_t id, int32_t* window, uint32_t capacity,
                                   uint32_t capacity57, uint32_t capacity56) VELKARON_NOEXCEPT;
/** Registers a digital I/O board, as Velkaron_Init does a counter board.
 * The library never subscribes the digital I/O driver: the host hands the
 * board window (Velkaron_GetWinHandle) to the driver itself.
 * @param window as for Velkaron_Init.
 * @param capacity events held by every queue but 60 and 63.
 * @param capacity63 events held by queue 63 (VELKARON_QUEUE_DIO_COUNT).
 * @param capacity60 events held by queue 60 (VELKARON_QUEUE_TRANSFER).
 * @return as Velkaron_Init. */
VELKARON_API int32_t Velkaron_DioInit(int16_t id, int32_t* window, uint32_t capacity,
                                      uint32_t capacity63, uint32_t capacity60) VELKARON_NOEXCEPT;
/** Releases a board of either kind, on the thread that registered it (from
 * another thread the window closes only when its own thread next dispatches
 * messages). What the board still has set up is ended first, the driver
 * stopped before any buffer goes.
 * @return 0 for any id, registered or not, but one case: when the driver
 *         refuses to stop a running output, that refusal, the driver's own
 *         result (the driver may still read the host's pattern array, which
 *         the host must keep). The board is released all the same. */
VELKARON_API int32_t Velkaron_Term(int16_t id) VELKARON_NOEXCEPT;
/** The full board window handle, to hand to a driver.
 * @return 0; Velkaron_ErrBadArgument, Velkaron_ErrNotRegistered. */
VELKARON_API int32_t Velkaron_GetWinHandle(int16_t id, VelkaronHwnd* window) VELKARON_NOEXCEPT;

/* ---- event queues ------------------------------------------------------- */
/** Empties a queue and sets its arrival count to 0.
 * @param queue 0 to 63 (compared unsigned, so negative numbers are refused).
 * @return 0; Velkaron_ErrNotRegistered, Velkaron_ErrBadArgument. */
VELKARON_API int32_t Velkaron_MsgReset(int16_t id, int32_t queue) VELKARON_NOEXCEPT;
/** Arrival count of a queue, and its newest event if still unread.
 *
 * A full queue keeps its newest events: each new one overwrites the oldest
 * unread one, which is lost. The host sees a loss in `total`: it counts every
 * arrival, kept or not, so once a take has emptied the queue, `total` minus
 * the events taken since the queue's creation or reset is the number
 * dropped. (`total` is a 32-bit count and wraps after 2^32 events.)
 * @param queue 0 to 63.
 * @param total receives the events arrived since the queue's creation or
 *        last Velkaron_MsgReset.
 * @param newest receives the newest event if it is still unread, which this
 *        takes: a later Velkaron_GetMsg skips it. Left as it was when the
 *        newest event was taken already (or none arrived).
 * @return 0; Velkaron_ErrBadArgument, Velkaron_ErrNotRegistered. */
VELKARON_API int32_t Velkaron_GetMsgCount(int16_t id, int32_t queue, int32_t* total,
                                          VelkaronEventRecord* newest) VELKARON_NOEXCEPT;
/** Takes events of a queue, oldest first.
 *
 * The take passes over up to `count` of the queue's slots, oldest first,
 * and hands out those still unread. A slot whose event Velkaron_GetMsgCount
 * took already counts against `count` but yields nothing, so a take can
 * answer fewer events than asked, even none, while unread events follow.
 * To empty a queue in one call, ask for at least its capacity.
 * @param queue 0 to 63.
 * @param count slots to pass over at most; `events` has room for `count`.
 * @param taken receives the number of events written to `events`.
 * @param events receives the events, oldest first.
 * @return 0; Velkaron_ErrBadArgument, Velkaron_ErrNotRegistered. */
VELKARON_API int32_t Velkaron_GetMsg(int16_t id, int32_t queue, uint32_t count, int32_t* taken,
                                     VelkaronEventRecord* events) VELKARON_NOEXCEPT;

/* ---- counter driver queries ---------------------------------------------- */
/** The counter driver's sampling status word, passed through: no board
 * lookup, the arguments and the result handed to and from the driver
 * unchanged.
 * @return the driver's result; Velkaron_ErrNoDriver when KCNT.DLL or this
 *         operation is missing. */
VELKARON_API int32_t Velkaron_CntGetSamplingStatus(int16_t id, int32_t* status) VELKARON_NOEXCEPT;
/** The counter driver's sampling count, passed through as
 * Velkaron_CntGetSamplingStatus is.
 * @param count receives the low 32 bits of the frames the driver has
 *        written into the buffer it was last handed.
 * @param carry receives the high 32 bits.
 * @return as Velkaron_CntGetSamplingStatus. */
VELKARON_API int32_t Velkaron_CntGetSamplingCount(int16_t id, uint32_t* count, uint32_t* carry) VELKARON_NOEXCEPT;
/** The counter driver's write position and count, passed through as
 * Velkaron_CntGetSamplingStatus is.
 * @param writePointer receives the buffer frame the driver writes next.
 * @param count receives the low 32 bits of the frames written.
 * @param carry receives the high 32 bits.
 * @return as Velkaron_CntGetSamplingStatus. */
VELKARON_API int32_t Velkaron_CntGetSamplingWritePointer(int16_t id, uint32_t* writePointer,
                                                         uint32_t* count, uint32_t* carry) VELKARON_NOEXCEPT;

/* ---- counter sampling ---------------------------------------------------- */
/** Sets up counter sampling: sizes the ring, hands the driver its buffer and
 * starts the board's poller, which copies what the driver writes into the
 * ring every 10 ms once sampling starts. An overflowed acquisition is
 * replaced without a teardown.
 * @param channels values per frame, 1 to 32767.
 * @param values the ring size in 32-bit values over all channels, below
 *        2^30. The ring holds values / channels whole frames: a size that is
 *        not a multiple of `channels` is rounded down, and fewer values than
 *        channels set up nothing (0, and later calls answer
 *        Velkaron_ErrNotSetUp).
 * @param policy Velkaron_Overwrite, or Velkaron_StopWhenFull (any nonzero
 *        value).
 * @return 0; Velkaron_ErrNotRegistered, Velkaron_ErrWrongKind,
 *         Velkaron_ErrBadArgument, Velkaron_ErrBusy, Velkaron_ErrNoMemory,
 *         or the driver's refusal of the buffer. */
VELKARON_API int32_t Velkaron_SamplingInit(int16_t id, int16_t channels, uint32_t values,
                                           int16_t policy) VELKARON_NOEXCEPT;
/** Tears counter sampling down: stops the driver, ends the poller, frees both
 * buffers (a driver buffer the driver will not stop writing into is kept
 * until it does). A second call answers 0.
 * @return 0; Velkaron_ErrNotRegistered, Velkaron_ErrFramesLost. */
VELKARON_API int32_t Velkaron_SamplingTerm(int16_t id) VELKARON_NOEXCEPT;
/** Starts the driver's sampling into the buffer of the set-up.
 * @return 0; Velkaron_ErrNotRegistered, Velkaron_ErrNotSetUp (the driver is
 *         not called), or the driver's result. */
VELKARON_API int32_t Velkaron_CntSamplingStart(int16_t id) VELKARON_NOEXCEPT;
/** Stops the driver's sampling and moves the frames written since the
 * poller's last pass into the ring, so a read after it gets every frame.
 * @return 0; Velkaron_ErrNotRegistered, Velkaron_ErrFramesOwed (stopped, but
 *         the driver would not tell where: the frames follow once it does),
 *         or the driver's result. */
VELKARON_API int32_t Velkaron_CntSamplingStop(int16_t id) VELKARON_NOEXCEPT;
/** Ring counts, a snapshot.
 * @param fill receives the unread frames.
 * @param writeIndex receives the ring frame of the next store.
 * @param total receives the frames stored since the set-up (32-bit, wraps).
 * @return 0; Velkaron_ErrBadArgument, Velkaron_ErrNotRegistered,
 *         Velkaron_ErrNotSetUp. */
VELKARON_API int32_t Velkaron_GetSamplingCount(int16_t id, int32_t* fill, int32_t* writeIndex,
                                               int32_t* total) VELKARON_NOEXCEPT;
/** Ring state of either kind's acquisition; Velkaron_DioGetFifoStatus is the
 * same function.
 * @param state receives a ::VelkaronRingState.
 * @return 0; Velkaron_ErrBadArgument, Velkaron_ErrNotRegistered,
 *         Velkaron_ErrNotSetUp. */
VELKARON_API int32_t Velkaron_GetFifoStatus(int16_t id, int32_t* state) VELKARON_NOEXCEPT;
/** The same function as Velkaron_GetFifoStatus, under its digital I/O name. */
VELKARON_API int32_t Velkaron_DioGetFifoStatus(int16_t id, int32_t* state) VELKARON_NOEXCEPT;

/* ---- readout ------------------------------------------------------------- */
/** Reads counter frames from the ring: the newest ones from an overwriting
 * ring (older unread ones are passed over), the oldest unread ones from a
 * stop-when-full ring.
 * @param count in: frames wanted; out: frames delivered.
 * @param values room for count x channels values.
 * @param exact Velkaron_ReadExact: exactly `count` frames or none;
 *        Velkaron_ReadUpTo: as many as are unread, up to `count`.
 * @return 0; Velkaron_ErrBadArgument, Velkaron_ErrNotRegistered,
 *         Velkaron_ErrNotSetUp, Velkaron_ErrOverflowed (nothing delivered),
 *         Velkaron_ErrNotEnoughData (exact read, nothing delivered),
 *         Velkaron_ErrFramesOwed (fewer frames than asked delivered, more
 *         owed by the driver). */
VELKARON_API int32_t Velkaron_GetSamplingData(int16_t id, uint32_t* count, int32_t* values,
                                              int16_t exact) VELKARON_NOEXCEPT;
/** Reads digital input frames (one value each), as Velkaron_GetSamplingData
 * reads counter frames. */
VELKARON_API int32_t Velkaron_DioGetSamplingData(int16_t id, uint32_t* count, int32_t* values,
                                                 int16_t exact) VELKARON_NOEXCEPT;

/* ---- digital input ------------------------------------------------------- */
/** Sets up digital input acquisition, as Velkaron_SamplingInit does counter
 * sampling; a frame is one 32-bit value.
 * @param frames the ring size in frames (= values), below 2^30; 0 sets up
 *        nothing.
 * @param policy as for Velkaron_SamplingInit.
 * @return as Velkaron_SamplingInit. */
VELKARON_API int32_t Velkaron_DioDmSamplingInit(int16_t id, uint32_t frames, int16_t policy) VELKARON_NOEXCEPT;
/** Ends the digital input acquisition, the output pattern, or both, each
 * stopped in the driver first.
 * @param flags Velkaron_DioTermInput, Velkaron_DioTermOutput, or both.
 * @return 0; Velkaron_ErrNotRegistered, Velkaron_ErrFramesLost, or the
 *         driver's refusal of the output stop (the host's pattern array may
 *         still be read). */
VELKARON_API int32_t Velkaron_DioDmTerm(int16_t id, int16_t flags) VELKARON_NOEXCEPT;
/** Starts one direction's transfer; each direction starts and stops on its
 * own.
 * @param direction Velkaron_DirInput or Velkaron_DirOutput.
 * @return 0; Velkaron_ErrNotRegistered, Velkaron_ErrNotSetUp (nothing set up
 *         for that direction; the driver is not called), or the driver's
 *         result. */
VELKARON_API int32_t Velkaron_DioDmTransferStart(int16_t id, int16_t direction) VELKARON_NOEXCEPT;
/** Stops one direction's transfer; the input's stop moves the last values
 * into the ring, as Velkaron_CntSamplingStop does.
 * @param direction Velkaron_DirInput or Velkaron_DirOutput.
 * @return 0; Velkaron_ErrNotRegistered, Velkaron_ErrFramesOwed (input), or
 *         the driver's result. */
VELKARON_API int32_t Velkaron_DioDmTransferStop(int16_t id, int16_t direction) VELKARON_NOEXCEPT;
/** Records the output's stop-trigger kind for the next output set-up.
 * @param direction only Velkaron_DirOutput records anything.
 * @param kind 4: the output stops after the values its repetitions make.
 * @return 0; Velkaron_ErrNotRegistered. */
VELKARON_API int32_t Velkaron_DioDmSetStopTrigger(int16_t id, int16_t direction, int16_t kind) VELKARON_NOEXCEPT;

/* ---- digital output pattern --------------------------------------------- */
/** Sets up a digital output pattern and hands it to the driver.
 * @param pattern the host's values; with no set number of repetitions the
 *        driver may read this array itself for as long as the output runs.
 * @param length values in `pattern` (a shorter pattern than a repetition is
 *        padded with zeros in a copy).
 * @param framesPerRepetition values per repetition (0: nothing set up).
 * @param repetitions repetitions to output, 0 for no set number (until
 *        stopped).
 * @return 0; Velkaron_ErrNotRegistered, Velkaron_ErrBadArgument (null
 *         pattern), Velkaron_ErrPatternTooLarge, Velkaron_ErrNoMemory, or the
 *         driver's result. */
VELKARON_API int32_t Velkaron_DioDmGeneratingInit(int16_t id, const int32_t* pattern,
                                                  uint32_t length, uint32_t framesPerRepetition,
                                                  uint32_t repetitions) VELKARON_NOEXCEPT;
/** Progress of one direction. Each parameter, for direction 1 (input) and
 * direction 2 (output, asked of the driver):
 * @param direction Velkaron_DirInput or Velkaron_DirOutput.
 * @param first input: unread frames in the ring; output: the values the
 *        driver has output (low 32 bits of its count).
 * @param second input: the ring frame of the next store; output: the
 *        driver's write pointer, the pattern value it outputs next.
 * @param third input: the frames stored since the set-up; output: the
 *        driver's count again, the same value as `first`.
 * @param fourth input: 0; output: the whole repetitions output so far.
 * @return 0; Velkaron_ErrBadArgument, Velkaron_ErrNotRegistered,
 *         Velkaron_ErrNotSetUp (input without a ring), or the driver's
 *         result (output; the four results stay 0). */
VELKARON_API int32_t Velkaron_DioGetSampOrGenCount(int16_t id, int16_t direction, uint32_t* first,
                                                   int32_t* second, uint32_t* third,
                                                   int32_t* fourth) VELKARON_NOEXCEPT;

/* ---- input edges --------------------------------------------------------- */
/** The latest value and the event count of one input bit, from the input
 * edge notifications (VELKARON_MSG_INPUT_EDGE, VELKARON_MSG_TRIGGER_EDGE).
 * @param bit 0 to 31.
 * @param reset nonzero: the count is set to 0 after the read.
 * @param value receives the bit's latest value.
 * @param count receives the edge events counted.
 * @return 0; Velkaron_ErrBadArgument, Velkaron_ErrNotRegistered. */
VELKARON_API int32_t Velkaron_DioGetEdge(int16_t id, int16_t bit, int16_t reset, int16_t* value,
                                         int32_t* count) VELKARON_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- counter subscriptions (decorated exported names) -------------------
 * The driver posts the board's notifications of that kind to the board
 * window. Results and parameters are `long` (32-bit) and `short` (16-bit):
 * the types the decorated names encode. An unregistered id answers
 * Velkaron_ErrBadArgument; otherwise each answers the driver's result. */
#if defined(_MSC_VER)

/* In C++ these mangle to the exported names; in C the pragmas below map the
   plain names onto them. */
/** Subscribes the board window to the carry, borrow and timer
    notifications (VELKARON_MSG_CARRY_BORROW).
    @return 0; Velkaron_ErrBadArgument (no board has the id), or the
            driver's result. */
VELKARON_API long Velkaron_CntNotifyCarryBorrow(short id);
/** Subscribes the board window to a count-up notification
    (VELKARON_MSG_COUNT_UP) of `channel` when its `registerNumber` reaches
    `value`, which is widened to 32 bits with its sign for the driver.
    @return as Velkaron_CntNotifyCarryBorrow. */
VELKARON_API long Velkaron_CntNotifyCountUp(short id, short channel, short registerNumber,
                                            short value);
/** Subscribes the board window to the counter error notifications
    (VELKARON_MSG_COUNTER_ERROR).
    @return as Velkaron_CntNotifyCarryBorrow. */
VELKARON_API long Velkaron_CntNotifyCounterError(short id);
/** Subscribes the board window to a notification every `count` frames
    sampled (VELKARON_MSG_SAMPLING_COUNT).
    @return as Velkaron_CntNotifyCarryBorrow. */
VELKARON_API long Velkaron_CntNotifySamplingCount(short id, long count);
/** Subscribes the board window to the sampling-stop notification
    (VELKARON_MSG_SAMPLING_STOP).
    @return as Velkaron_CntNotifyCarryBorrow. */
VELKARON_API long Velkaron_CntNotifySamplingStop(short id);
/** Subscribes the board window to timer notifications every `period`
    (VELKARON_MSG_CARRY_BORROW with k = 3), widened to 32 bits with its
    sign for the driver.
    @return as Velkaron_CntNotifyCarryBorrow. */
VELKARON_API long Velkaron_CntNotifyTimer(short id, short period);

#if !defined(__cplusplus)
#pragma comment(linker, "/alternatename:__imp_Velkaron_CntNotifyCarryBorrow=__imp_?Velkaron_CntNotifyCarryBorrow@@YAJF@Z")
#pragma comment(linker, "/alternatename:__imp_Velkaron_CntNotifyCountUp=__imp_?Velkaron_CntNotifyCountUp@@YAJFFFF@Z")
#pragma comment(linker, "/alternatename:__imp_Velkaron_CntNotifyCounterError=__imp_?Velkaron_CntNotifyCounterError@@YAJF@Z")
#pragma comment(linker, "/alternatename:__imp_Velkaron_CntNotifySamplingCount=__imp_?Velkaron_CntNotifySamplingCount@@YAJFJ@Z")
#pragma comment(linker, "/alternatename:__imp_Velkaron_CntNotifySamplingStop=__imp_?Velkaron_CntNotifySamplingStop@@YAJF@Z")
#pragma comment(linker, "/alternatename:__imp_Velkaron_CntNotifyTimer=__imp_?Velkaron_CntNotifyTimer@@YAJFF@Z")
#pragma comment(linker, "/alternatename:Velkaron_CntNotifyCarryBorrow=?Velkaron_CntNotifyCarryBorrow@@YAJF@Z")
#pragma comment(linker, "/alternatename:Velkaron_CntNotifyCountUp=?Velkaron_CntNotifyCountUp@@YAJFFFF@Z")
#pragma comment(linker, "/alternatename:Velkaron_CntNotifyCounterError=?Velkaron_CntNotifyCounterError@@YAJF@Z")
#pragma comment(linker, "/alternatename:Velkaron_CntNotifySamplingCount=?Velkaron_CntNotifySamplingCount@@YAJFJ@Z")
#pragma comment(linker, "/alternatename:Velkaron_CntNotifySamplingStop=?Velkaron_CntNotifySamplingStop@@YAJF@Z")
#pragma comment(linker, "/alternatename:Velkaron_CntNotifyTimer=?Velkaron_CntNotifyTimer@@YAJFF@Z")
#endif

#elif defined(__GNUC__)

#if defined(__clang__)
/* clang quotes the label itself, in the __imp_ reference too. */
#define VELKARON_DECORATED_API VELKARON_API
#define VELKARON_DECORATED(name) __asm__(name)
#else
/* GCC writes the label verbatim, so it is quoted here for the assembler; a
   quoted label cannot take the __imp_ prefix, hence no dllimport. */
#define VELKARON_DECORATED_API
#define VELKARON_DECORATED(name) __asm__("\"" name "\"")
#endif

#ifdef __cplusplus
extern "C" {
#endif
VELKARON_DECORATED_API long Velkaron_CntNotifyCarryBorrow(short id) VELKARON_NOEXCEPT
    VELKARON_DECORATED("?Velkaron_CntNotifyCarryBorrow@@YAJF@Z");
VELKARON_DECORATED_API long Velkaron_CntNotifyCountUp(short id, short channel,
                                                      short registerNumber, short value) VELKARON_NOEXCEPT
    VELKARON_DECORATED("?Velkaron_CntNotifyCountUp@@YAJFFFF@Z");
VELKARON_DECORATED_API long Velkaron_CntNotifyCounterError(short id) VELKARON_NOEXCEPT
    VELKARON_DECORATED("?Velkaron_CntNotifyCounterError@@YAJF@Z");
VELKARON_DECORATED_API long Velkaron_CntNotifySamplingCount(short id, long count) VELKARON_NOEXCEPT
    VELKARON_DECORATED("?Velkaron_CntNotifySamplingCount@@YAJFJ@Z");
VELKARON_DECORATED_API long Velkaron_CntNotifySamplingStop(short id) VELKARON_NOEXCEPT
    VELKARON_DECORATED("?Velkaron_CntNotifySamplingStop@@YAJF@Z");
VELKARON_DECORATED_API long Velkaron_CntNotifyTimer(short id, short period) VELKARON_NOEXCEPT
    VELKARON_DECORATED("?Velkaron_CntNotifyTimer@@YAJFF@Z");
#ifdef __cplusplus
} /* extern "C" */
#endif

#undef VELKARON_DECORATED
#undef VELKARON_DECORATED_API

#else
#error "velkaron.h: unsupported compiler (MSVC, GCC or clang expected)"
#endif

#endif /* VELKARON_H */
