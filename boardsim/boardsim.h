/* Control interface of the simulated boards (the project's own KCNT.DLL and
 * KDIO.DLL). Tests, the benchmark and hosts without a board use it to drive
 * the simulated boards; none of these names is a driver operation.
 *
 * Every device id is a simulated board, created on first use. A board starts
 * in deterministic mode: nothing happens unless the caller advances it. In
 * live mode a board clock writes frames at a set rate and posts the
 * subscribed notifications.
 *
 * The counter functions (CntSim_*) are exported by KCNT.DLL, the digital I/O
 * functions (DioSim_*) by KDIO.DLL. C and C++. */
#ifndef VELKARON_BOARDSIM_H
#define VELKARON_BOARDSIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(BOARDSIM_BUILDING)
#define BOARDSIM_API __declspec(dllexport)
#else
#define BOARDSIM_API __declspec(dllimport)
#endif

/* Driver operations, as named in the call log and for forced results. */
enum BoardSimOp {
    BSIM_CntSamplingSetBuffer = 1,
    BSIM_CntSamplingStart,
    BSIM_CntSamplingStop,
    BSIM_CntGetSamplingWritePointer,
    BSIM_CntNotifyCountUp,
    BSIM_CntNotifyCounterError,
    BSIM_CntNotifyCarryBorrow,
    BSIM_CntNotifyTimer,
    BSIM_CntNotifySamplingStop,
    BSIM_CntNotifySamplingCount,
    BSIM_CntGetSamplingStatus,
    BSIM_CntGetSamplingCount,
    BSIM_DioDmSetBuffer = 101,
    BSIM_DioDmSetStopNumber,
    BSIM_DioDmSetStopTrigger,
    BSIM_DioDmTransferStart,
    BSIM_DioDmTransferStop,
    BSIM_DioDmGetWritePointer,
    BSIM_DioNotifyEdge,
    BSIM_DioNotifyTransfer,
    BSIM_DioNotifyCount
};

/* Frame value generators (enum BoardSimWave) and BoardSim_WaveValue. */
#include "boardsim_waves.h"

/* One logged driver call. Integer arguments in call order in args[]; a
 * buffer hand-over also fills buffer, length (frames for the counter, values
 * for digital I/O) and ring. */
typedef struct BoardSimCall {
    int32_t op;        /* enum BoardSimOp */
    int16_t id;
    int16_t direction; /* digital I/O; 0 for the counter */
    int64_t args[4];
    void* buffer;
    uint32_t length;
    int16_t ring;
    void* window;      /* subscriptions */
    int32_t result;    /* what the driver answered */
    int64_t ticks;     /* QueryPerformanceCounter at the call */
} BoardSimCall;

/* Results of the simulated drivers besides 0 (success) and forced results. */
#define BSIM_ERR_BAD_ARGUMENT 7001   /* null output, zero length, bad channel count, ring flag or channel */
#define BSIM_ERR_NO_BUFFER 7002      /* start without a buffer held */
#define BSIM_ERR_BUFFER_LIMIT 7003   /* buffer refused: larger than the buffer limit */
#define BSIM_ERR_BAD_DIRECTION 7004  /* digital I/O direction other than 1 or 2 */
#define BSIM_ERR_NO_WINDOW 7005      /* control: no window given and none subscribed */
#define BSIM_ERR_POST_FAILED 7006    /* control: PostMessageA failed */
#define BSIM_ERR_NO_MEMORY 7007      /* the board record could not be created */

/* Quirks: seeded differences from the usual driver behaviour, for trying a
 * host (or the conformance kit) against a driver that reads the operations
 * otherwise. Bits of CntSim_SetQuirks / DioSim_SetQuirks; the environment
 * variable BOARDSIM_QUIRKS may name them too, comma-separated (the names in
 * the comments), and is read at first use and by every Reset, which returns
 * each DLL to the quirks the environment names. Each DLL takes the bits of
 * its own kind and ignores the others. */
#define BSIM_QUIRKS_VARIABLE "BOARDSIM_QUIRKS"
/* counter */
#define BSIM_QUIRK_REFUSE_LARGEST_BUFFER 0x01u /* refuse-largest-buffer: buffers above 30 MiB refused */
#define BSIM_QUIRK_POINTER_LAGS_COUNT 0x02u    /* pointer-lags-count: write pointer 8 frames behind the count */
#define BSIM_QUIRK_COUNT_RESTARTS 0x04u        /* count-restarts: a start after a stop counts from 0 again */
#define BSIM_QUIRK_SHIFTED_COUNT_NOTIFY 0x08u  /* shifted-count-notify: 0x1151 carries the count minus 1 */
/* late-stop: after a stop answered, BSIM_QUIRK_LATE_FRAMES more frames are
   written (a live board: at least 150 ms of frames) before it stops */
#define BSIM_QUIRK_LATE_STOP 0x10u
#define BSIM_QUIRK_TIMER_IN_TENS 0x20u         /* timer-in-tens: CntNotifyTimer's period counts tens of ms */
#define BSIM_QUIRK_STOP_NOTIFY_LAST_FRAME 0x40u /* stop-notify-last-frame: 0x1150 carries the last frame's index (frames sampled minus 1) */
#define BSIM_QUIRK_POINTER_KEPT 0x80u          /* pointer-kept: a new buffer is written from where the old one's write pointer stood */
#define BSIM_QUIRK_COUNT_UP_EARLY 0x200u       /* count-up-early: 0x1100 comes one frame before its value, with the count then */
#define BSIM_QUIRK_CARRY_BORROW_SWAPPED 0x400u /* carry-borrow-swapped: a carry comes as kind 2, a borrow as kind 1 */
/* digital I/O */
#define BSIM_QUIRK_STOP_NUMBER_LATE 0x100u     /* stop-number-late: the output stops one value after its stop number */
#define BSIM_QUIRK_REFUSE_LARGEST_INPUT 0x800u /* refuse-largest-input: input buffers above 30 MiB refused */
#define BSIM_QUIRK_INPUT_POINTER_LAGS 0x1000u  /* input-pointer-lags: the input's write pointer 8 values behind its count */
/* input-late-stop: after an input stop answered, BSIM_QUIRK_LATE_FRAMES more
   values are written (a live board: at least 150 ms of values) before it stops */
#define BSIM_QUIRK_INPUT_LATE_STOP 0x2000u
#define BSIM_QUIRK_SHIFTED_INPUT_NOTIFY 0x4000u /* shifted-input-notify: 0x1360 carries the count minus 1 */
#define BSIM_QUIRK_COPY_ENDS_EARLY 0x8000u     /* copy-ends-early: an output without ring (flag 0) ends one value before the buffer's end */
#define BSIM_QUIRK_OUTPUT_END_AS_STOP 0x10000u /* output-end-as-stop: an output's end comes as 0x1350 with k = 1, an input stop's */
#define BSIM_QUIRK_EDGE_HALVES_SWAPPED 0x20000u /* edge-halves-swapped: 0x1300 / 0x1340 carry the value in lparam's low half, the bit above */
#define BSIM_QUIRK_LAG_FRAMES 8u               /* frames of pointer-lags-count */
#define BSIM_QUIRK_LATE_FRAMES 16384u          /* frames of late-stop */

/* ---- counter boards (KCNT.DLL) ---------------------------------------- */

/* Every board back to its first-use state: deterministic, no buffer, no
 * subscriptions, no forced results, buffer limit off; the log cleared. */
BOARDSIM_API void CntSim_Reset(void);
/* Live mode at `framesPerSecond` (0: back to deterministic mode). */
BOARDSIM_API int32_t CntSim_SetLive(int16_t id, double framesPerSecond);
/* Deterministic: writes exactly `frames` frames now, as the clock would
 * (only while sampling runs and a buffer is held); returns frames written. */
BOARDSIM_API uint32_t CntSim_Advance(int16_t id, uint32_t frames);
/* Sets the write pointer, count and carry the driver reports next. */
BOARDSIM_API void CntSim_SetWritePosition(int16_t id, uint32_t writePointer, uint32_t count,
                                          uint32_t carry);
BOARDSIM_API void CntSim_SetWave(int16_t id, int16_t channel, int32_t wave, uint32_t param);
/* Forces the result of operation `op`: for its next call only (`every` 0) or
 * for every call until cleared with result 0 and `every` 1. */
BOARDSIM_API void CntSim_ForceResult(int32_t op, int32_t result, int32_t every);
/* Buffers of more than `maxBytes` bytes are refused (0: any size accepted). */
BOARDSIM_API void CntSim_SetBufferLimit(uint32_t maxBytes);
BOARDSIM_API int32_t CntSim_LogCount(void);
BOARDSIM_API int32_t CntSim_LogGet(int32_t index, BoardSimCall* call); /* 0, or -1 */
BOARDSIM_API void CntSim_LogClear(void);
/* The last buffer the board accepted (null when none is held). */
BOARDSIM_API int32_t CntSim_GetBuffer(int16_t id, void** buffer, uint32_t* frames,
                                      int16_t* channels);
BOARDSIM_API uint64_t CntSim_FramesWritten(int16_t id);
BOARDSIM_API int32_t CntSim_IsSampling(int16_t id);
/* Posts a chosen notification (PostMessageA) to the window of the board's
 * subscription for `message` (or to `window` when not null). */
/* Raises a counter error of `channel` (0..7) with cause 1 overrun, 2 input
 * alarm or 3 hardware fault: posts 0x1141 to the CntNotifyCounterError window. */
BOARDSIM_API int32_t CntSim_RaiseError(int16_t id, int16_t channel, int16_t cause);
/* Raises a carry (kind 1) or borrow (kind 2) of `channel`: posts 0x1142 to the
 * CntNotifyCarryBorrow window. */
BOARDSIM_API int32_t CntSim_RaiseCarryBorrow(int16_t id, int16_t channel, int16_t kind);
BOARDSIM_API int32_t CntSim_Post(int16_t id, void* window, uint32_t message, uint64_t wParam,
                                 int64_t lParam);
/* Switches the counter quirks (BSIM_QUIRK_* bits; 0: none). Returns the
 * bits now in force: those of the counter kind. */
BOARDSIM_API uint32_t CntSim_SetQuirks(uint32_t quirks);

/* ---- digital I/O boards (KDIO.DLL) ------------------------------------- */

BOARDSIM_API void DioSim_Reset(void);
/* Live mode for a direction: input values per second written into the
 * input buffer, or output values per second consumed from the pattern. */
BOARDSIM_API int32_t DioSim_SetLive(int16_t id, int16_t direction, double valuesPerSecond);
BOARDSIM_API uint32_t DioSim_Advance(int16_t id, int16_t direction, uint32_t values);
BOARDSIM_API void DioSim_SetWritePosition(int16_t id, int16_t direction, uint32_t writePointer,
                                          uint32_t count, uint32_t carry);
BOARDSIM_API void DioSim_SetWave(int16_t id, int32_t wave, uint32_t param);
BOARDSIM_API void DioSim_ForceResult(int32_t op, int32_t result, int32_t every);
BOARDSIM_API void DioSim_SetBufferLimit(uint32_t maxBytes);
BOARDSIM_API int32_t DioSim_LogCount(void);
BOARDSIM_API int32_t DioSim_LogGet(int32_t index, BoardSimCall* call);
BOARDSIM_API void DioSim_LogClear(void);
BOARDSIM_API int32_t DioSim_GetBuffer(int16_t id, int16_t direction, void** buffer,
                                      uint32_t* length, int16_t* ring);
/* Values transferred so far in a direction (the output's includes repeats). */
BOARDSIM_API uint64_t DioSim_ValuesTransferred(int16_t id, int16_t direction);
BOARDSIM_API int32_t DioSim_IsRunning(int16_t id, int16_t direction);
/* Raises an input edge event on `bit` with `value`: posts 0x1300 (edge) or,
 * with `trigger` set, 0x1340 to the window registered with DioNotifyEdge. */
BOARDSIM_API int32_t DioSim_Edge(int16_t id, int16_t bit, int16_t value, int32_t trigger);
BOARDSIM_API int32_t DioSim_Post(int16_t id, void* window, uint32_t message, uint64_t wParam,
                                 int64_t lParam);
/* Switches the digital I/O quirks, as CntSim_SetQuirks. */
BOARDSIM_API uint32_t DioSim_SetQuirks(uint32_t quirks);

/* ---- digital I/O notification hand-over (host-facing driver operations) --
 * The library never subscribes the digital I/O driver; a host hands the
 * board window (Velkaron_GetWinHandle) to the driver with these. */
BOARDSIM_API int32_t DioNotifyEdge(int16_t id, void* window);     /* 0x1300, 0x1340 */
BOARDSIM_API int32_t DioNotifyTransfer(int16_t id, void* window); /* 0x1350 with k */
/* 0x1360 each time another `every` values have been transferred in `direction`. */
BOARDSIM_API int32_t DioNotifyCount(int16_t id, int16_t direction, uint32_t every, void* window);

#ifdef __cplusplus
}
#endif

#endif /* VELKARON_BOARDSIM_H */
