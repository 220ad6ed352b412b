// A C++ host: one counter acquisition on a simulated board through the C++
// API (velkaron.hpp and velkaron_events.hpp), reading the newest frames.
//
// Registers the board, subscribes to two counter notifications, sets up
// 3-channel sampling with an overwriting ring, lets the simulated board write
// frames at a fixed rate, reads the newest frames while pumping messages,
// counts the driver's every-N notifications on this thread, stops and shows
// where every frame went. The board, its acquisition and their clean-up
// order are the objects' own: nothing is released by hand.
//
// The simulated board writes the running value index into each value
// (frame * channels + channel). An overwriting ring hands out the newest
// frames and passes older unread ones over, so each read must be a run of
// consecutive frames that starts after the previous read ended.
// Exit code 0 on success, 1 on any failed call or wrong frame.
#include <velkaron_events.hpp>

#include <boardsim.h>

#include <cstdio>
#include <exception>
#include <vector>

namespace {

constexpr int16_t kBoard = 12;
constexpr int16_t kChannels = 3;
constexpr uint32_t kRingFrames = 8192;
constexpr uint32_t kReadFrames = 256;
constexpr int kWantReads = 20;
constexpr double kFramesPerSecond = 4000.0;

bool Fail(const char* what) {
    std::fprintf(stderr, "cpp_host: %s\n", what);
    return false;
}

bool Acquire() {
    using namespace std::chrono_literals;
    velkaron::CounterBoard board(kBoard);
    if (board.window() == nullptr) return Fail("no board window");
    board.notify_timer(100ms);
    board.notify_count_up(0, 1, 1000);

    auto acq = board.sampling(kChannels, kRingFrames, velkaron::overwrite);
    int notifications = 0; // runs on this thread, inside pump()
    velkaron::on_every(acq, 100,
                       [&](velkaron::Acquisition<velkaron::Policy::Overwrite>&, uint32_t) { ++notifications; });
    if (CntSim_SetLive(kBoard, kFramesPerSecond) != 0) return Fail("CntSim_SetLive failed");
    acq.start();

    std::vector<int32_t> values(kReadFrames * kChannels);
    uint64_t nextFrame = 0; // frames before this one were handed out or passed over
    int reads = 0;
    bool inOrder = true;
    const bool enough = velkaron::pump_until(
        [&] {
            const velkaron::ReadResult r = acq.read_newest(values);
            if (r.count() == 0) return false;
            const uint32_t first = static_cast<uint32_t>(r.frames.value(0, 0));
            inOrder = inOrder && first % kChannels == 0 && first / kChannels >= nextFrame;
            for (size_t i = 0; i < r.frames.values().size(); ++i)
                inOrder = inOrder && static_cast<uint32_t>(r.frames.values()[i]) == first + i;
            nextFrame = first / kChannels + r.count();
            return !inOrder || ++reads == kWantReads;
        },
        20s);
    if (!inOrder) return Fail("a read was not a run of consecutive newest frames");
    if (!enough) return Fail("too few reads with frames in 20 s");

    acq.stop();
    CntSim_SetLive(kBoard, 0.0);
    velkaron::pump();

    // An exact read of more frames than are unread delivers none, and says so.
    const velkaron::Counts counts = acq.counts();
    std::vector<int32_t> rest((counts.fill + 1) * kChannels);
    const velkaron::ReadResult exact = acq.read_newest(rest, velkaron::Read::Exact);
    if (!exact.not_enough_data() || exact.count() != 0) return Fail("exact read past the unread frames");
    if (acq.state() != (counts.fill == 0 ? velkaron::RingState::Empty : velkaron::RingState::DataWaiting))
        return Fail("ring state does not match its fill");

    const velkaron::Accounting a = velkaron::accounting(acq);
    if (a.not_stored != 0) return Fail("the ring did not store every frame the driver wrote");
    if (notifications == 0) return Fail("no every-100-frames notification arrived");
    std::printf("cpp_host: %d reads; driver wrote %llu frames, ring stored %lu, %llu read, %lu passed over, "
                "%lu unread; %d notifications\n",
                reads, static_cast<unsigned long long>(a.driver_written),
                static_cast<unsigned long>(a.stored), static_cast<unsigned long long>(a.delivered),
                static_cast<unsigned long>(a.passed_over), static_cast<unsigned long>(a.unread),
                notifications);
    return true;
}

} // namespace

int main() {
    std::printf("cpp_host: Velkaron %s\n", VELKARON_VERSION_STRING);
    try {
        return Acquire() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cpp_host: %s\n", e.what());
        return 1;
    }
}
