// Checks what a reader takes from a board whose values form one running
// counter (frame k, channel c holds k * channels + c): every value once and
// in order.
#pragma once
#include <cstdint>
#include <string>

namespace e2e {

// A readout export: Velkaron_GetSamplingData or Velkaron_DioGetSamplingData.
using ReadFn = int32_t (*)(int16_t, uint32_t*, int32_t*, int16_t);

class SequenceCheck {
public:
    SequenceCheck(int32_t channels, std::string what);

    // Checks `frames` frames of `values` against the sequence. The first
    // mismatch is reported once, with its frame index, the expected and the
    // actual value, and ends the check: from then on every call answers
    // false without looking, so a reader loop stops at the first fault.
    bool Check(const int32_t* values, uint32_t frames);
    // Reads up to `most` frames of board `id` with `read` and checks them;
    // the frames read, or 0 once the read or the check failed.
    uint32_t Read(ReadFn read, int16_t id, uint32_t most);

    bool ok() const { return ok_; }
    // Frames checked so far.
    uint64_t frames() const { return next_ / channels_; }

private:
    uint64_t channels_;
    std::string what_;
    uint64_t next_ = 0; // running index of the next value
    bool ok_ = true;
};

} // namespace e2e
