/*
 * Copies one block of bytes by the method that suits its size and placement. StreamCopy lets
 * ChooseCopyMethod decide from the arguments alone, without touching the data, and CopyByMethod
 * then carries the decision out. On x64 the two special methods first bring the destination to a
 * 64-byte boundary; other builds always end in memcpy. No state is kept between calls.
 */
#include "acquisition/stream_copy.h"

#include <cstdint>
#include <cstring>

#if defined(_M_X64) || defined(__x86_64__)
#define VELKARON_STREAM_X64 1
#include <emmintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif
#endif

namespace velkaron {

namespace {

#if VELKARON_STREAM_X64

// Bytes from dst up to the next 64-byte boundary: an address ending in 0x70 is 48 into its line
// and gives 16. The outer mask turns the 64 of an aligned address into 0.
size_t HeadToLine(const unsigned char* dst) {
    return (64 - (reinterpret_cast<uintptr_t>(dst) & 63)) & 63;
}

void StringMove(unsigned char* dst, const unsigned char* src, size_t bytes) {
#if defined(_MSC_VER)
    __movsb(dst, src, bytes);
#else
    __asm__ __volatile__("rep movsb" : "+D"(dst), "+S"(src), "+c"(bytes) : : "memory");
#endif
}

// The string move is quickest with a destination on a cache line: the head
// up to the next line goes by memcpy. Moving both pointers by the head
// keeps their distance.
void AlignedStringMove(unsigned char* dst, const unsigned char* src, size_t bytes) {
    size_t head = HeadToLine(dst);
    if (head > bytes) head = bytes;
    std::memcpy(dst, src, head);
    StringMove(dst + head, src + head, bytes - head);
}

// Non-temporal stores of whole 64-byte lines from an aligned destination;
// the unaligned head and the tail go by memcpy. The fence orders the
// streaming stores before everything the caller stores afterwards.
void NonTemporalCopy(unsigned char* dst, const unsigned char* src, size_t bytes) {
    size_t head = HeadToLine(dst);
    // A copy shorter than the head is all head; without the cap, bytes - head would wrap around to
    // a huge size.
    if (head > bytes) head = bytes;
    std::memcpy(dst, src, head);
    dst += head;
    src += head;
    bytes -= head;
    const size_t lines = bytes / 64;
    for (size_t i = 0; i < lines; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
        // Streaming stores need a 16-byte aligned destination, which the head provides; the source
        // may still be unaligned, hence the loadu reads.
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
        dst += 64;
        src += 64;
    }
    std::memcpy(dst, src, bytes - lines * 64);
    _mm_sfence();
}

#endif

} // namespace

CopyMethod ChooseCopyMethod(const void* dst, const void* src, size_t bytes,
                            size_t destinationSpan) {
#if VELKARON_STREAM_X64
    if (bytes >= kStreamNonTemporalBytes) return CopyMethod::NonTemporal;
    if (bytes >= kStreamSmallBytes) {
        if (destinationSpan >= kStreamColdSpanBytes) return CopyMethod::NonTemporal;
        // Unsigned, so a destination 16 bytes before the source modulo 4096 gives 4080 and takes
        // the string move, while one 16 bytes after it gives 16 and falls through to memcpy.
        const size_t distance =
            (reinterpret_cast<uintptr_t>(dst) - reinterpret_cast<uintptr_t>(src)) & 4095;
        if (distance == 0 || distance >= kStreamShortDistance) return CopyMethod::StringMove;
    }
#else
    (void)dst;
    (void)src;
    (void)bytes;
    (void)destinationSpan;
#endif
    return CopyMethod::Memcpy;
}

void CopyByMethod(CopyMethod method, void* dst, const void* src, size_t bytes) {
    // Returns before either pointer is used, as memcpy requires valid pointers even for zero
    // bytes.
    if (bytes == 0) return;
#if VELKARON_STREAM_X64
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    switch (method) {
    case CopyMethod::NonTemporal: NonTemporalCopy(d, s, bytes); return;
    case CopyMethod::StringMove: AlignedStringMove(d, s, bytes); return;
    case CopyMethod::Memcpy: break;
    }
#else
    (void)method;
#endif
    std::memcpy(dst, src, bytes);
}

void StreamCopy(void* dst, const void* src, size_t bytes, size_t destinationSpan) {
    CopyByMethod(ChooseCopyMethod(dst, src, bytes, destinationSpan), dst, src, bytes);
}

} // namespace velkaron
