// Exports: board registration and release, and the event queues.
#include "events/event_queue.h"
#include "exports/exports.h"
#include "frame/registration.h"

using namespace velkaron;

VELKARON_EXPORT int32_t Velkaron_Init(int16_t id, int32_t* window, uint32_t capacity,
                                      uint32_t capacity57, uint32_t capacity56) noexcept {
    // The null check comes before RegisterBoard, so a call without a place for the window leaves
    // the table untouched.
    if (!window) return ErrBadArgument;
    // Each queue number stands directly before its own capacity, 57 with capacity57 and then 56
    // with capacity56. A swapped pair would still compile, since these are all plain integers.
    return RegisterBoard(id, KindCounter, window, capacity, 57, capacity57, 56, capacity56);
}

VELKARON_EXPORT int32_t Velkaron_DioInit(int16_t id, int32_t* window, uint32_t capacity,
                                         uint32_t capacity63, uint32_t capacity60) noexcept {
    if (!window) return ErrBadArgument;
    return RegisterBoard(id, KindDio, window, capacity, 63, capacity63, 60, capacity60);
}

VELKARON_EXPORT int32_t Velkaron_Term(int16_t id) noexcept {
    return ReleaseBoard(id);
}

VELKARON_EXPORT int32_t Velkaron_GetWinHandle(int16_t id, HWND* window) noexcept {
    if (!window) return ErrBadArgument;
    // An HWND is itself a pointer, so the handle, which the table keeps as an opaque void*, can be
    // stored straight through the host's variable.
    return GetWinHandle(id, reinterpret_cast<void**>(window));
}

VELKARON_EXPORT int32_t Velkaron_MsgReset(int16_t id, int32_t queue) noexcept {
    return MsgReset(id, static_cast<uint32_t>(queue));
}

VELKARON_EXPORT int32_t Velkaron_GetMsgCount(int16_t id, int32_t queue, int32_t* total,
                                             EventRecord* record) noexcept {
    // Both pointers are checked before either is used, so a call with one null pointer writes
    // nothing through the other.
    if (!total || !record) return ErrBadArgument;
    return GetMsgCount(id, static_cast<uint32_t>(queue), total, record);
}

VELKARON_EXPORT int32_t Velkaron_GetMsg(int16_t id, int32_t queue, uint32_t count,
                                        int32_t* taken, EventRecord* records) noexcept {
    // A count of 0 gets no special treatment here: both pointers must be non-null even then.
    if (!taken || !records) return ErrBadArgument;
    return GetMsg(id, static_cast<uint32_t>(queue), count, taken, records);
}
