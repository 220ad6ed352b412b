/* velkaron.h - host interface of Velkaron.dll (64-bit Windows), for C and C++.
 *
 * Every function takes the board's 16-bit driver device id first and returns
 * a 32-bit result code: 0 on success, one of the Velkaron_Err* codes below,
 * or a driver's own nonzero result handed on unchanged.
 *
 * Link with the import library: libVelkaron.dll.a (MinGW) or Velkaron.lib
 * (MSVC). Functions are declared __declspec(dllimport); define
 * VELKARON_NO_DLLIMPORT before including this header to declare them plain.
 *
 * The window handle type is the one of <windows.h> (with STRICT, its
 * default); this header does not include <windows.h> and may be included
 * before or after it.
 *
 * Threading: the thread that registers a board (Velkaron_Init,
 * Velkaron_DioInit) owns the board's hidden notification window. Notifications
 * reach the event queues only while that thread dispatches window messages,
 * and the board is released (Velkaron_Term) on that thread.
 *
 * End a board's acquisitions and output (Velkaron_SamplingTerm,
 * Velkaron_DioDmTerm) before releasing it with Velkaron_Term; if the host
 * has not, Velkaron_Term ends them itself, stopping the driver first.
 *
 * After an overflow: when a stop-when-full ring fills up, the acquisition
 * stops its driver and every read answers Velkaron_ErrOverflowed
 * (delivering nothing); the ring keeps the frames stored before it filled.
 * To go on, either start again (Velkaron_CntSamplingStart,
 * Velkaron_DioDmTransferStart) and read the kept frames at once, oldest
 * first (frames that meet a still-full ring are dropped and overflow it
 * again), or set up anew (Velkaron_SamplingInit, Velkaron_DioDmSamplingInit
 * replace an overflowed acquisition without a teardown, dropping the kept
 * frames) with a larger ring or faster reads. Nothing is acquired between
 * the overflow and the restart: the driver is stopped.
 *
 * The six counter subscription functions are exported under decorated
 * names, such as ?Velkaron_CntNotifyCarryBorrow@@YAJF@Z, which encode their
 * parameter types. They are called by their plain names in every language:
 *   - MSVC (and clang in MSVC mode) C++: ordinary C++ declarations with
 *     `long` results and `short` parameters mangle to exactly those names.
 *   - MSVC C: the plain names are mapped onto the decorated ones with the
 *     linker's /alternatename option (emitted by #pragma comment below).
 *   - MinGW (GCC or clang), C or C++: the declarations carry the decorated
 *     name as their assembler label. GCC's assembler cannot take the
 *     decorated name in a dllimport reference, so with GCC these six bind
 *     through the import library's call stubs instead of __imp_ pointers.
 */
#ifndef VELKARON_H
#define VELKARON_H

#include <stdint.h>

/* ---- window handle ------------------------------------------------------ */
#if defined(_WINDEF_)
typedef HWND VelkaronHwnd;
#else
/* Same type as <windows.h>'s STRICT HWND, which defines struct HWND__. */
struct HWND__;
typedef struct HWND__* VelkaronHwnd;
#endif

/* ---- result codes ------------------------------------------------------- */
enum VelkaronResult {
    Velkaron_Ok = 0,
    Velkaron_ErrNotSetUp = 20001,        /* no acquisition set up (no sample ring) */
    Velkaron_ErrPatternTooLarge = 21100, /* output pattern with its repetitions too large */
    Velkaron_ErrBadArgument = 30001,     /* null pointer, bad queue or bit number, no pattern;
                                            subscriptions: no board has the id */
    Velkaron_ErrTableFull = 30002,       /* all 256 board entries taken */
    Velkaron_ErrNotRegistered = 30003,   /* no registered board has the id */
    Velkaron_ErrNoMemory = 30004,        /* a storage allocation failed */
    Velkaron_ErrBusy = 30006,            /* id already registered; acquisition already set up */
    Velkaron_ErrNotEnoughData = 30007,   /* exact read asked for more frames than are unread */
    Velkaron_ErrOverflowed = 30009,      /* stopped because the ring became full */
    Velkaron_ErrNoDriver = 30010,        /* the board kind's driver library (KCNT.DLL, KDIO.DLL)
                                            was not found, or lacks an operation */
    Velkaron_ErrFramesOwed = 30011,      /* the driver has written frames the ring does not
                                            hold yet: the stop could not learn its position;
                                            the library keeps asking (the stop did stop) */
    Velkaron_ErrFramesLost = 30012,      /* teardown done, but frames the driver had written
                                            were dropped: it never told their position */
    Velkaron_ErrWrongKind = 30013        /* set-up for the other board kind (counter sampling
                                            on a digital I/O board, or the reverse) */
};

/* The name of a result code, for messages; "unknown" for a driver's own
   result or any other value. */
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
enum VelkaronBoardKind {
    Velkaron_KindDio = 3,    /* digital I/O board, registered with Velkaron_DioInit */
    Velkaron_KindCounter = 5 /* counter board, registered with Velkaron_Init */
};

/* ---- acquisition status flags (the library's per-board status word) ----- */
enum VelkaronStatusFlags {
    Velkaron_CounterRunning = 0x1,
    Velkaron_CounterStopped = 0x2,
    Velkaron_DioRunning = 0x4,
    Velkaron_DioStopped = 0x8,
    Velkaron_Overflowed = 0x10000
};

/* ---- ring states (Velkaron_GetFifoStatus, Velkaron_DioGetFifoStatus) ---- */
enum VelkaronRingState {
    Velkaron_RingEmpty = 1,       /* no unread frame */
    Velkaron_RingDataWaiting = 2, /* unread frames waiting */
    Velkaron_RingOverflowed = 3,  /* stop-when-full ring filled up; acquisition stopped */
    Velkaron_RingFramesOwed = 4   /* the driver wrote frames the ring does not hold yet
                                     (reads answer Velkaron_ErrFramesOwed meanwhile) */
};

/* ---- arguments ---------------------------------------------------------- */
enum VelkaronArguments {
    /* overflow policy of Velkaron_SamplingInit and Velkaron_DioDmSamplingInit
       (any nonzero value means stop when full) */
    Velkaron_Overwrite = 0,    /* full ring: oldest frames overwritten, reads return the newest */
    Velkaron_StopWhenFull = 1, /* full ring: acquisition stopped, reads return the oldest */
    /* exact flag of the readouts */
    Velkaron_ReadUpTo = 0,
    Velkaron_ReadExact = 1,
    /* digital I/O directions */
    Velkaron_DirInput = 1,
    Velkaron_DirOutput = 2,
    /* flags of Velkaron_DioDmTerm */
    Velkaron_DioTermInput = 0x1,
    Velkaron_DioTermOutput = 0x2
};

/* ---- notification messages and their event queues -----------------------
 * The drivers post these to the board window; wparam's low 16 bits carry the
 * device id. Each lands in one of the board's 64 queues (0 to 63), read with
 * Velkaron_GetMsg / Velkaron_GetMsgCount. h is bits 16 to 31 of wparam, k the
 * low 16 bits of lparam. */
/* counter */
#define VELKARON_MSG_COUNT_UP(n) (0x1100 + (n)) /* count-up of channel n = 0..7 */
#define VELKARON_QUEUE_COUNT_UP(n) (n)
#define VELKARON_MSG_SAMPLING_STARTED 0x1140 /* accepted, stored in no queue */
#define VELKARON_MSG_COUNTER_ERROR 0x1141    /* channel h = 0..7, cause k = 1..3; others dropped */
#define VELKARON_QUEUE_COUNTER_ERROR(h, k) (8 + 3 * (h) + (k) - 1)
#define VELKARON_MSG_CARRY_BORROW 0x1142 /* carry, borrow or timer k = 1..3 of channel h = 0..7 */
#define VELKARON_QUEUE_CARRY_BORROW(h, k) (32 + 3 * (h) + (k) - 1)
#define VELKARON_MSG_SAMPLING_STOP 0x1150
#define VELKARON_QUEUE_SAMPLING_STOP 56 /* capacity: fifth argument of Velkaron_Init */
#define VELKARON_MSG_SAMPLING_COUNT 0x1151
#define VELKARON_QUEUE_SAMPLING_COUNT 57 /* capacity: fourth argument of Velkaron_Init */
/* digital I/O */
#define VELKARON_MSG_INPUT_EDGE 0x1300 /* input edge: k = bit, high half of lparam = value */
#define VELKARON_QUEUE_INPUT_EDGE 58
#define VELKARON_MSG_TRIGGER_EDGE 0x1340 /* input edge, as VELKARON_MSG_INPUT_EDGE */
#define VELKARON_QUEUE_TRIGGER_EDGE 59
#define VELKARON_MSG_TRANSFER 0x1350 /* transfer: moves input frames into the ring */
#define VELKARON_QUEUE_TRANSFER 60   /* capacity: fifth argument of Velkaron_DioInit */
/* After the transfer notification a second event, message 0x1350 + k, is
   stored in queue 60 + k (k = 0..3): 0x1351 in queue 61, 0x1352 in queue 62. */
#define VELKARON_MSG_TRANSFER_SECOND(k) (VELKARON_MSG_TRANSFER + (k))
#define VELKARON_QUEUE_TRANSFER_SECOND(k) (VELKARON_QUEUE_TRANSFER + (k))
#define VELKARON_MSG_DIO_COUNT 0x1360
#define VELKARON_QUEUE_DIO_COUNT 63 /* capacity: fourth argument of Velkaron_DioInit */
#define VELKARON_QUEUE_COUNT 64

/* Earlier names of the same numbers, kept so that existing hosts build. */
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

/* ---- event record ------------------------------------------------------- */
typedef struct VelkaronEventRecord {
    uint32_t message; /* message number */
    uint32_t wParam;  /* low 32 bits of wparam */
    uint32_t lParam;  /* low 32 bits of lparam */
} VelkaronEventRecord;

#if defined(__cplusplus) && __cplusplus >= 201103L
static_assert(sizeof(VelkaronEventRecord) == 12, "VelkaronEventRecord is 12 bytes");
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(VelkaronEventRecord) == 12, "VelkaronEventRecord is 12 bytes");
#else
typedef char VelkaronEventRecordIs12Bytes[sizeof(VelkaronEventRecord) == 12 ? 1 : -1];
#endif

/* ---- declarations ------------------------------------------------------- */
#if defined(VELKARON_NO_DLLIMPORT)
#define VELKARON_API
#else
#define VELKARON_API __declspec(dllimport)
#endif

/* The functions never throw; C++ sees that in their type. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define VELKARON_NOEXCEPT noexcept
#else
#define VELKARON_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Registration. `window` receives the low 32 bits of the board window handle.
   `capacity` sizes every queue but two: Velkaron_Init gives queue 57 and 56
   their own (capacity57, capacity56), Velkaron_DioInit queues 63 and 60.
   A registration called on a thread that is inside one already (from a window
   hook run while the board window is created) answers Velkaron_ErrBusy. */
VELKARON_API int32_t Velkaron_Init(int16_t id, int32_t* window, uint32_t capacity,
                                   uint32_t capacity57, uint32_t capacity56) VELKARON_NOEXCEPT;
VELKARON_API int32_t Velkaron_DioInit(int16_t id, int32_t* window, uint32_t capacity,
                                      uint32_t capacity63, uint32_t capacity60) VELKARON_NOEXCEPT;
/* Releases a board of either kind; always 0. Call on the registering thread. */
VELKARON_API int32_t Velkaron_Term(int16_t id) VELKARON_NOEXCEPT;
/* The full board window handle, to hand to a driver. */
VELKARON_API int32_t Velkaron_GetWinHandle(int16_t id, VelkaronHwnd* window) VELKARON_NOEXCEPT;

/* Event queues. Queue numbers 0 to 63 (compared unsigned). */
VELKARON_API int32_t Velkaron_MsgReset(int16_t id, int32_t queue) VELKARON_NOEXCEPT;
/* `total`: events arrived since creation or reset; `newest` receives the
   newest event if it is still unread (taking it). */
VELKARON_API int32_t Velkaron_GetMsgCount(int16_t id, int32_t queue, int32_t* total,
                                          VelkaronEventRecord* newest) VELKARON_NOEXCEPT;
/* Takes up to `count` events, oldest first; `taken` receives how many. */
VELKARON_API int32_t Velkaron_GetMsg(int16_t id, int32_t queue, uint32_t count, int32_t* taken,
                                     VelkaronEventRecord* events) VELKARON_NOEXCEPT;

/* Counter driver queries, handed to the driver unchanged. */
VELKARON_API int32_t Velkaron_CntGetSamplingStatus(int16_t id, int32_t* status) VELKARON_NOEXCEPT;
VELKARON_API int32_t Velkaron_CntGetSamplingCount(int16_t id, uint32_t* count, uint32_t* carry) VELKARON_NOEXCEPT;
VELKARON_API int32_t Velkaron_CntGetSamplingWritePointer(int16_t id, uint32_t* writePointer,
                                                         uint32_t* count, uint32_t* carry) VELKARON_NOEXCEPT;

/* Counter sampling. `values` is the ring size in 32-bit values over all
   channels; `policy` Velkaron_Overwrite or Velkaron_StopWhenFull. */
VELKARON_API int32_t Velkaron_SamplingInit(int16_t id, int16_t channels, uint32_t values,
                                           int16_t policy) VELKARON_NOEXCEPT;
VELKARON_API int32_t Velkaron_SamplingTerm(int16_t id) VELKARON_NOEXCEPT;
VELKARON_API int32_t Velkaron_CntSamplingStart(int16_t id) VELKARON_NOEXCEPT;
VELKARON_API int32_t Velkaron_CntSamplingStop(int16_t id) VELKARON_NOEXCEPT;
/* Unread frames, ring frame of the next store, frames stored since set-up. */
VELKARON_API int32_t Velkaron_GetSamplingCount(int16_t id, int32_t* fill, int32_t* writeIndex,
                                               int32_t* total) VELKARON_NOEXCEPT;
/* Ring state (VelkaronRingState); the two names are one function. */
VELKARON_API int32_t Velkaron_GetFifoStatus(int16_t id, int32_t* state) VELKARON_NOEXCEPT;
VELKARON_API int32_t Velkaron_DioGetFifoStatus(int16_t id, int32_t* state) VELKARON_NOEXCEPT;

/* Readout. `count`: in, frames wanted; out, frames delivered. `values` has
   room for count x channels values. `exact` Velkaron_ReadExact: exactly
   `count` frames or none. */
VELKARON_API int32_t Velkaron_GetSamplingData(int16_t id, uint32_t* count, int32_t* values,
                                              int16_t exact) VELKARON_NOEXCEPT;
VELKARON_API int32_t Velkaron_DioGetSamplingData(int16_t id, uint32_t* count, int32_t* values,
                                                 int16_t exact) VELKARON_NOEXCEPT;

/* Digital input acquisition; one frame is one 32-bit value. */
VELKARON_API int32_t Velkaron_DioDmSamplingInit(int16_t id, uint32_t frames, int16_t policy) VELKARON_NOEXCEPT;
VELKARON_API int32_t Velkaron_DioDmTerm(int16_t id, int16_t flags) VELKARON_NOEXCEPT;
VELKARON_API int32_t Velkaron_DioDmTransferStart(int16_t id, int16_t direction) VELKARON_NOEXCEPT;
VELKARON_API int32_t Velkaron_DioDmTransferStop(int16_t id, int16_t direction) VELKARON_NOEXCEPT;
VELKARON_API int32_t Velkaron_DioDmSetStopTrigger(int16_t id, int16_t direction, int16_t kind) VELKARON_NOEXCEPT;

/* Digital output pattern: `length` values, `framesPerRepetition` frames per
   repetition, `repetitions` (0: no set number). */
VELKARON_API int32_t Velkaron_DioDmGeneratingInit(int16_t id, const int32_t* pattern,
                                                  uint32_t length, uint32_t framesPerRepetition,
                                                  uint32_t repetitions) VELKARON_NOEXCEPT;
/* Direction 1: fill, writeIndex, total, 0. Direction 2: the driver's count,
   its write pointer, its count, completed repetitions. */
VELKARON_API int32_t Velkaron_DioGetSampOrGenCount(int16_t id, int16_t direction, uint32_t* first,
                                                   int32_t* second, uint32_t* third,
                                                   int32_t* fourth) VELKARON_NOEXCEPT;

/* Input edges of bit 0..31: latest value and event count; nonzero `reset`
   sets the count to 0 after the read. */
VELKARON_API int32_t Velkaron_DioGetEdge(int16_t id, int16_t bit, int16_t reset, int16_t* value,
                                         int32_t* count) VELKARON_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- counter subscriptions (decorated exported names) -------------------
 * The driver posts the board's notifications of that kind to the board
 * window. Results and parameters are `long` (32-bit) and `short` (16-bit):
 * the types the decorated names encode. Velkaron_CntNotifyCountUp's last
 * value and Velkaron_CntNotifyTimer's value are widened to 32 bits with
 * their sign for the driver. An unregistered id answers
 * Velkaron_ErrBadArgument. */
#if defined(_MSC_VER)

/* In C++ these mangle to the exported names; in C the pragmas below map the
   plain names onto them. */
VELKARON_API long Velkaron_CntNotifyCarryBorrow(short id);
VELKARON_API long Velkaron_CntNotifyCountUp(short id, short channel, short registerNumber,
                                            short value);
VELKARON_API long Velkaron_CntNotifyCounterError(short id);
VELKARON_API long Velkaron_CntNotifySamplingCount(short id, long count);
VELKARON_API long Velkaron_CntNotifySamplingStop(short id);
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
