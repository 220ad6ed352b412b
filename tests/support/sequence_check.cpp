/*
 * Compares readout values with a 64-bit running index kept between calls, so consecutive reads
 * must join without gap or repeat. Read fetches a batch and hands it to Check. The first failure
 * in either clears ok_, after which both return at once.
 */
#include "sequence_check.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "velkaron.h"

namespace e2e {

// A count of zero or less becomes 1, because next_ is divided by channels_.
SequenceCheck::SequenceCheck(int32_t channels, std::string what)
    : channels_(channels > 0 ? static_cast<uint64_t>(channels) : 1), what_(std::move(what)) {}

bool SequenceCheck::Check(const int32_t* values, uint32_t frames) {
    if (!ok_) {
        return false;
    }
    const uint64_t n = static_cast<uint64_t>(frames) * channels_;
    for (uint64_t i = 0; i < n; ++i, ++next_) {
        // The expected value wraps to 0 after 2^32 - 1, while next_ keeps counting.
        const uint32_t expected = static_cast<uint32_t>(next_);
        if (static_cast<uint32_t>(values[i]) != expected) {
            // With 3 channels, next_ 7 is reported as frame 2 channel 1.
            ADD_FAILURE() << what_ << ": frame " << next_ / channels_ << " channel "
                          << next_ % channels_ << " is " << static_cast<uint32_t>(values[i])
                          << ", expected " << expected;
            ok_ = false;
            return false;
        }
    }
    return true;
}

uint32_t SequenceCheck::Read(ReadFn read, int16_t id, uint32_t most) {
    if (!ok_) {
        return 0;
    }
    std::vector<int32_t> values(static_cast<size_t>(most) * channels_);
    uint32_t count = most;
    const int32_t rc = read(id, &count, values.data(), Velkaron_ReadUpTo);
    if (rc != 0) {
        ADD_FAILURE() << what_ << ": the read after frame " << frames() << " answered " << rc;
        ok_ = false;
        return 0;
    }
    return Check(values.data(), count) ? count : 0;
}

} // namespace e2e
