// Declarations of the exported functions, for the export layer's own files.
// Every export is extern "C", noexcept, and checks its pointers first.
#pragma once
#include <cstdint>

#include <windows.h>

#include "frame/board_table.h"

#define VELKARON_EXPORT extern "C"

VELKARON_EXPORT int32_t Velkaron_Init(int16_t id, int32_t* window, uint32_t capacity,
                                      uint32_t capacity57, uint32_t capacity56) noexcept;
VELKARON_EXPORT int32_t Velkaron_DioInit(int16_t id, int32_t* window, uint32_t capacity,
                                         uint32_t capacity63, uint32_t capacity60) noexcept;
VELKARON_EXPORT int32_t Velkaron_Term(int16_t id) noexcept;
VELKARON_EXPORT int32_t Velkaron_GetWinHandle(int16_t id, HWND* window) noexcept;

VELKARON_EXPORT int32_t Velkaron_MsgReset(int16_t id, int32_t queue) noexcept;
VELKARON_EXPORT int32_t Velkaron_GetMsgCount(int16_t id, int32_t queue, int32_t* total,
                                             velkaron::EventRecord* record) noexcept;
VELKARON_EXPORT int32_t Velkaron_GetMsg(int16_t id, int32_t queue, uint32_t count,
                                        int32_t* taken, velkaron::EventRecord* records) noexcept;
