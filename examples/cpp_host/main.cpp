// A C++ host: one counter acquisition on a simulated board, reading the
// newest frames.
//
// Registers the board, checks its window handle, subscribes to two counter
// notifications, sets up 3-channel sampling with an overwriting ring, lets
// the simulated board write frames at a fixed rate, reads the newest frames
// in a loop while pumping window messages, stops, tears down and releases.
//
// The simulated board writes the running value index into each value
// (frame * channels + channel). An overwriting ring hands out the newest
// frames and passes older unread ones over, so each read must be a run of
// consecutive frames that starts after the previous read ended.
// Exit code 0 on success, 1 on any failed call or wrong frame.
#include <windows.h> // before <velkaron.h>: its HWND is the one the header uses

#include <velkaron.h>

#include <boardsim.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int16_t kBoard = 12;
constexpr int16_t kChannels = 3;
constexpr uint32_t kRingFrames = 8192;
constexpr uint32_t kReadFrames = 256;
constexpr int kWantReads = 20;
constexpr double kFramesPerSecond = 4000.0;

bool Check(const char* what, long result) {
    if (result != Velkaron_Ok) {
        std::fprintf(stderr, "cpp_host: %s failed: %ld\n", what, result);
        return false;
    }
    return true;
}

// The board window lives on this thread: its notifications are handled only
// while this thread dispatches messages.
void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Releases the board, and its acquisition first, on every way out.
struct Registration {
    int16_t id;
    bool ok = false;
    explicit Registration(int16_t board, int32_t* window)
        : id(board), ok(Check("Velkaron_Init", Velkaron_Init(board, window, 64, 64, 64))) {}
    ~Registration() {
        if (ok) {
            Velkaron_SamplingTerm(id);
            Velkaron_Term(id);
        }
    }
};

bool Acquire() {
    int32_t window = 0;
    Registration board(kBoard, &window);
    if (!board.ok) {
        return false;
    }
    HWND handle = nullptr;
    if (!Check("Velkaron_GetWinHandle", Velkaron_GetWinHandle(kBoard, &handle))) {
        return false;
    }
    if (handle == nullptr ||
        static_cast<int32_t>(reinterpret_cast<uintptr_t>(handle)) != window) {
        std::fprintf(stderr, "cpp_host: window handle %p does not match %ld\n",
                     static_cast<void*>(handle), static_cast<long>(window));
        return false;
    }
    if (!Check("Velkaron_CntNotifyTimer", Velkaron_CntNotifyTimer(kBoard, 100)) ||
        !Check("Velkaron_CntNotifyCountUp", Velkaron_CntNotifyCountUp(kBoard, 0, 1, 1000)) ||
        !Check("Velkaron_SamplingInit",
               Velkaron_SamplingInit(kBoard, kChannels, kRingFrames * kChannels,
                                     Velkaron_Overwrite)) ||
        !Check("CntSim_SetLive", CntSim_SetLive(kBoard, kFramesPerSecond)) ||
        !Check("Velkaron_CntSamplingStart", Velkaron_CntSamplingStart(kBoard))) {
        return false;
    }

    std::vector<int32_t> values(kReadFrames * kChannels);
    uint64_t nextFrame = 0; // frames before this one were handed out or passed over
    uint64_t delivered = 0;
    int reads = 0;
    const DWORD start = GetTickCount();
    while (reads < kWantReads) {
        if (GetTickCount() - start > 20000) {
            std::fprintf(stderr, "cpp_host: only %d reads with frames in 20 s\n", reads);
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        PumpMessages();
        uint32_t count = kReadFrames;
        if (!Check("Velkaron_GetSamplingData",
                   Velkaron_GetSamplingData(kBoard, &count, values.data(), Velkaron_ReadUpTo))) {
            return false;
        }
        if (count == 0) {
            continue;
        }
        if (count > kReadFrames) {
            std::fprintf(stderr, "cpp_host: %lu frames for %lu asked\n",
                         static_cast<unsigned long>(count), static_cast<unsigned long>(kReadFrames));
            return false;
        }
        const uint32_t first = static_cast<uint32_t>(values[0]);
        if (first % kChannels != 0 || first / kChannels < nextFrame) {
            std::fprintf(stderr, "cpp_host: read %d starts at value %lu, before frame %llu\n",
                         reads, static_cast<unsigned long>(first),
                         static_cast<unsigned long long>(nextFrame));
            return false;
        }
        for (uint32_t i = 0; i < count * kChannels; ++i) {
            if (static_cast<uint32_t>(values[i]) != first + i) {
                std::fprintf(stderr, "cpp_host: read %d value %lu is %lu, expected %lu\n", reads,
                             static_cast<unsigned long>(i),
                             static_cast<unsigned long>(static_cast<uint32_t>(values[i])),
                             static_cast<unsigned long>(first + i));
                return false;
            }
        }
        nextFrame = first / kChannels + count;
        delivered += count;
        ++reads;
    }

    if (!Check("Velkaron_CntSamplingStop", Velkaron_CntSamplingStop(kBoard))) {
        return false;
    }
    CntSim_SetLive(kBoard, 0.0);
    PumpMessages();

    int32_t fill = 0, writeIndex = 0, total = 0, state = 0;
    if (!Check("Velkaron_GetSamplingCount",
               Velkaron_GetSamplingCount(kBoard, &fill, &writeIndex, &total)) ||
        !Check("Velkaron_GetFifoStatus", Velkaron_GetFifoStatus(kBoard, &state))) {
        return false;
    }
    if (static_cast<uint64_t>(static_cast<uint32_t>(total)) < nextFrame ||
        state != (fill == 0 ? Velkaron_RingEmpty : Velkaron_RingDataWaiting)) {
        std::fprintf(stderr, "cpp_host: total %ld below frame %llu, or ring state %ld with fill %ld\n",
                     static_cast<long>(total), static_cast<unsigned long long>(nextFrame),
                     static_cast<long>(state), static_cast<long>(fill));
        return false;
    }
    // An exact read of more frames than are unread delivers none.
    uint32_t count = static_cast<uint32_t>(fill) + 1;
    std::vector<int32_t> rest(static_cast<size_t>(count) * kChannels);
    const int32_t exact = Velkaron_GetSamplingData(kBoard, &count, rest.data(), Velkaron_ReadExact);
    if (exact != Velkaron_ErrNotEnoughData || count != 0) {
        std::fprintf(stderr, "cpp_host: exact read past the unread frames answered %ld, %lu frames\n",
                     static_cast<long>(exact), static_cast<unsigned long>(count));
        return false;
    }

    std::printf("cpp_host: %d reads, %llu newest frames in order, %ld frames stored\n", reads,
                static_cast<unsigned long long>(delivered), static_cast<long>(total));
    return Check("Velkaron_SamplingTerm", Velkaron_SamplingTerm(kBoard));
}

} // namespace

int main() {
    return Acquire() ? 0 : 1;
}
