/*
 * Writes a recording's files: OutFile does the raw writing, and the .npy, CSV and line writers put
 * their formats on top of it. Data is appended at `size_`, either straight through the system's
 * cache or, unbuffered, in whole sectors by way of the staging buffer `stage_`, where a tail of
 * `staged_` bytes waits. The first failure stays in `error_` and stops further appends, while
 * header rewrites and cuts may still run, so that Finish can leave a readable file. Each writer is
 * created, written to and then finished.
 */
#include "data_writer.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "unicode_names.h"

namespace record {

namespace {

// Longest single WriteFile: a DWORD counts its bytes.
constexpr size_t kMaxWrite = 1u << 30;
// Text collected before it is written.
constexpr size_t kTextPiece = 1u << 20;
// Unbuffered files: the sector every write is a whole number of, and the
// staging buffer the pieces pass through.
constexpr size_t kSector = 4096;
// A whole number of sectors (2048), so a full stage goes out without a tail, and Flush has room to
// pad what is left.
constexpr size_t kStageBytes = 8u << 20;

std::string Failure(const std::string& path, unsigned long error) {
    return "writing " + path + " failed: " + SystemReason(error);
}

} // namespace

std::string SystemReason(unsigned long error) {
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "disk full";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_PATH_NOT_FOUND: return "the folder does not exist (removed?)";
    case ERROR_FILE_NOT_FOUND: return "the file does not exist (removed?)";
    case ERROR_WRITE_PROTECT: return "the medium is write-protected";
    default: break;
    }
    return velkaron_tools::SystemErrorText(error);
}

// Tells whether the path still leads to the open file. Writes through a handle go on succeeding
// after the file was deleted or renamed, so the name is opened anew and both handles are compared
// by volume and file index. With no file open there is nothing to check, and an earlier failure
// stays a failure.
bool OutFile::CheckInPlace() {
    if (!handle_ || Failed()) return !Failed();
    BY_HANDLE_FILE_INFORMATION mine = {}, there = {};
    if (!GetFileInformationByHandle(handle_, &mine)) {
        error_ = Failure(path_, GetLastError());
        return false;
    }
    // Asks for attributes only and shares everything, so this second open gets along with the
    // writing handle.
    HANDLE h = CreateFileW(velkaron_tools::Utf8ToWide(path_).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // The folder's or the file's name is gone: "does not exist (removed?)".
        error_ = Failure(path_, GetLastError());
        return false;
    }
    const BOOL known = GetFileInformationByHandle(h, &there);
    CloseHandle(h);
    if (!known) {
        error_ = Failure(path_, GetLastError());
        return false;
    }
    // A link count of zero means the name is deleted while the handle keeps the file alive;
    // different numbers mean that another file has taken the name.
    if (mine.nNumberOfLinks == 0 || mine.dwVolumeSerialNumber != there.dwVolumeSerialNumber ||
        mine.nFileIndexHigh != there.nFileIndexHigh || mine.nFileIndexLow != there.nFileIndexLow) {
        error_ = "writing " + path_ + " failed: the file was removed (its name is gone or names another file)";
        return false;
    }
    if (there.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        error_ = "writing " + path_ + " failed: access denied (the file was made read-only)";
        return false;
    }
    return true;
}

bool OutFile::Create(const std::string& path, bool unbuffered) {
    Close();
    path_ = path;
    error_.clear();
    size_ = 0;
    staged_ = 0;
    // Others may read the file while it is recorded, and may also rename or delete it, which
    // CheckInPlace looks for.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (unbuffered) {
        // VirtualAlloc returns page-aligned memory, which unbuffered writes need. If it fails,
        // `stage_` stays null and the file is opened buffered; from here on a non-null `stage_` is
        // what marks the unbuffered mode.
        stage_ = static_cast<char*>(VirtualAlloc(nullptr, kStageBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (stage_)
            h = CreateFileW(velkaron_tools::Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                            flags | FILE_FLAG_NO_BUFFERING, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            // A file system without unbuffered writes may refuse only the
            // first write: try one sector.
            handle_ = h;
            const bool ok = WriteRaw(stage_, kSector, 0);
            handle_ = nullptr;
            error_.clear();
            if (!ok) {
                CloseHandle(h);
                h = INVALID_HANDLE_VALUE;
            }
        }
        if (h == INVALID_HANDLE_VALUE && stage_) {
            VirtualFree(stage_, 0, MEM_RELEASE);
            stage_ = nullptr;
        }
    }
    if (h == INVALID_HANDLE_VALUE)
        h = CreateFileW(velkaron_tools::Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_ALWAYS, flags,
                        nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error_ = "cannot create " + path + ": " + SystemReason(GetLastError());
        return false;
    }
    handle_ = h;
    // Removes the sector of the trial write, so that the data starts in an empty file.
    if (stage_ && !Truncate(0)) return false;
    return true;
}

// Writes at a given offset and leaves `size_` and `staged_` to the caller. It does not ask
// Failed(), so that a header can still be rewritten after a failed append, and it keeps an error
// already noted.
bool OutFile::WriteRaw(const void* data, size_t bytes, uint64_t offset) {
    if (!handle_) return false;
    const char* p = static_cast<const char*>(data);
    // A DWORD counts the bytes of one WriteFile: larger pieces go in parts
    // (whole sectors each, as kMaxWrite is).
    while (bytes > 0) {
        const DWORD piece = static_cast<DWORD>(bytes < kMaxWrite ? bytes : kMaxWrite);
        // With a handle opened for synchronous use, the OVERLAPPED only carries the 64-bit offset,
        // split into two halves; WriteFile still returns when the write is done.
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        if (!WriteFile(handle_, p, piece, &written, &at) || written != piece) {
            if (error_.empty()) error_ = Failure(path_, GetLastError() ? GetLastError() : ERROR_DISK_FULL);
            return false;
        }
        p += piece;
        offset += piece;
        bytes -= piece;
    }
    return true;
}

bool OutFile::Append(const void* data, size_t bytes) {
    if (!handle_ || Failed()) return false;
    const char* p = static_cast<const char*>(data);
    if (stage_) {
        // Nothing waiting and the piece aligned: its whole sectors go out
        // from where they are, only the tail is staged.
        if (staged_ == 0 && reinterpret_cast<uintptr_t>(p) % kSector == 0 && bytes >= kSector) {
            // Of 10000 aligned bytes, 8192 go out directly and 1808 are left for the stage.
            const size_t whole = bytes / kSector * kSector;
            if (!WriteRaw(p, whole, size_)) return false;
            size_ += whole;
            p += whole;
            bytes -= whole;
        }
        // Whole sectors go out; the tail waits for the next piece.
        while (bytes > 0) {
            // At the top of each pass less than a sector is staged, so there is always room and
            // the loop moves on.
            const size_t take = bytes < kStageBytes - staged_ ? bytes : kStageBytes - staged_;
            std::memcpy(stage_ + staged_, p, take);
            staged_ += take;
            size_ += take;
            p += take;
            bytes -= take;
            // With 1808 bytes waiting and 10000 more, 11808 are staged: 8192 go out and 3616 move
            // to the front. `size_` already counts the staged bytes, so `size_ - staged_` is where
            // the stage begins in the file, and it has to stay on a sector boundary.
            const size_t whole = staged_ / kSector * kSector;
            if (whole == 0) continue;
            if (!WriteRaw(stage_, whole, size_ - staged_)) return false;
            staged_ -= whole;
            std::memmove(stage_, stage_ + whole, staged_);
        }
        return true;
    }
    // A header rewrite through WriteAt moves the file pointer, so it is put back to the end of the
    // data before each append.
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size_);
    if (!SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN)) {
        error_ = Failure(path_, GetLastError());
        return false;
    }
    while (bytes > 0) {
        const DWORD piece = static_cast<DWORD>(bytes < kMaxWrite ? bytes : kMaxWrite);
        DWORD written = 0;
        const BOOL ok = WriteFile(handle_, p, piece, &written, nullptr);
        // Counted before the result is looked at, so that `size_` is right after a partial write
        // too and NpyWriter::Write can tell how many frames got through.
        size_ += written;
        p += written;
        bytes -= written;
        if (!ok || written == 0) {
            // A short write without an error is a full disk as well.
            error_ = Failure(path_, ok ? ERROR_DISK_FULL : GetLastError());
            return false;
        }
    }
    return true;
}

// Pads the waiting tail with zeros to a whole sector: 1808 bytes go out as 4096, and the cut to
// `size_` is there to take the zeros off. `size_` may then lie off a sector boundary, so in the
// unbuffered mode this belongs after the last append, as in NpyWriter::Finish.
bool OutFile::Flush() {
    if (!stage_ || staged_ == 0 || Failed()) return !Failed();
    const uint64_t at = size_ - staged_;
    const size_t padded = (staged_ + kSector - 1) / kSector * kSector;
    std::memset(stage_ + staged_, 0, padded - staged_);
    if (!WriteRaw(stage_, padded, at)) return false;
    staged_ = 0;
    return Truncate(size_);
}

bool OutFile::WriteAt(uint64_t offset, const void* data, size_t bytes) {
    if (!handle_) return false;
    if (!stage_) return WriteRaw(data, bytes, offset);
    // Unbuffered: one whole sector from aligned memory (the header is one).
    if (bytes != kSector || offset % kSector != 0) {
        if (error_.empty()) error_ = "writing " + path_ + " failed: a rewrite in place is not one whole sector";
        return false;
    }
    // The caller's bytes may lie at any address, and the stage may hold a waiting tail, so the
    // sector gets aligned memory of its own.
    char* sector = static_cast<char*>(VirtualAlloc(nullptr, kSector, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!sector) {
        if (error_.empty()) error_ = Failure(path_, ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    std::memcpy(sector, data, kSector);
    const bool ok = WriteRaw(sector, kSector, offset);
    VirtualFree(sector, 0, MEM_RELEASE);
    return ok;
}

// Makes `bytes` the new end for later appends as well. Bytes still staged are dropped, not
// written, so a caller who wants them calls Flush first.
bool OutFile::Truncate(uint64_t bytes) {
    if (!handle_) return false;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(bytes);
    if (!SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_)) {
        if (error_.empty()) error_ = Failure(path_, GetLastError());
        return false;
    }
    size_ = bytes;
    staged_ = 0;
    return true;
}

void OutFile::Close() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
    if (stage_) VirtualFree(stage_, 0, MEM_RELEASE);
    stage_ = nullptr;
    staged_ = 0;
}

bool NpyWriter::Create(const std::string& path, int channels, bool unbuffered) {
    channels_ = channels;
    frames_ = checkpointFrames_ = 0;
    if (!file_.Create(path, unbuffered)) return false;
    // Appending blanks first moves `size_` past the header, so frames start behind it; WriteHeader
    // then fills that space in place. In the unbuffered mode WriteAt takes exactly one sector, so
    // kNpyHeaderBytes must equal kSector.
    std::vector<char> header(kNpyHeaderBytes, ' ');
    if (!file_.Append(header.data(), header.size())) return false;
    return WriteHeader(0);
}

bool NpyWriter::WriteHeader(uint64_t frames) {
    // Version 1.0: magic, a 16-bit header length, a dict literal padded with
    // spaces to the reserved size and ended by a newline.
    char header[kNpyHeaderBytes];
    std::memset(header, ' ', sizeof header);
    std::memcpy(header, "\x93NUMPY\x01\x00", 8);
    // The length leaves out the 10 bytes before the dict and is stored low byte first. The
    // header's size never changes, so a new frame count can be written without moving the data.
    const uint16_t dictBytes = kNpyHeaderBytes - 10;
    header[8] = static_cast<char>(dictBytes & 0xFF);
    header[9] = static_cast<char>(dictBytes >> 8);
    const int n = std::snprintf(header + 10, sizeof header - 10,
                                "{'descr': '<i4', 'fortran_order': False, 'shape': (%llu, %d), }",
                                static_cast<unsigned long long>(frames), channels_);
    // Replaces the terminating zero of snprintf, which would otherwise stand inside the padding.
    header[10 + n] = ' ';
    header[kNpyHeaderBytes - 1] = '\n';
    return file_.WriteAt(0, header, sizeof header);
}

bool NpyWriter::Write(const int32_t* values, uint64_t frames) {
    if (frames == 0) return !file_.Failed();
    const uint64_t frameBytes = 4ull * static_cast<uint64_t>(channels_);
    const bool ok = file_.Append(values, static_cast<size_t>(frames * frameBytes));
    // Whole frames only: a short write counts the frames it completed.
    frames_ = (file_.Size() - kNpyHeaderBytes) / frameBytes;
    return ok;
}

bool NpyWriter::Checkpoint() {
    if (!file_.IsOpen()) return false;
    // Only frames the system has taken: those in a staging buffer would be
    // lost with the process.
    const uint64_t durable = (file_.Durable() - kNpyHeaderBytes) / (4ull * static_cast<uint64_t>(channels_));
    if (!WriteHeader(durable)) return false;
    checkpointFrames_ = durable;
    return true;
}

bool NpyWriter::Finish() {
    if (!file_.IsOpen()) return false;
    file_.Flush();
    // Taken before the header and the cut, so that data lost earlier still makes the result false
    // when both of those succeed.
    const bool clean = !file_.Failed();
    // After a failed write the header and the cut still go through: both
    // rewrite or shrink what is there, which a full disk allows.
    frames_ = std::min(frames_, (file_.Durable() - kNpyHeaderBytes) / (4ull * static_cast<uint64_t>(channels_)));
    bool ok = WriteHeader(frames_);
    // The cut stands before `&& ok`, so it runs even when the header could not be written. It
    // drops a frame that was only partly stored.
    ok = file_.Truncate(kNpyHeaderBytes + frames_ * 4ull * static_cast<uint64_t>(channels_)) && ok;
    if (ok) checkpointFrames_ = frames_;
    file_.Close();
    return ok && clean;
}

bool CsvWriter::Create(const std::string& path, int channels, uint32_t every) {
    if (channels < 1) {
        file_.Close();
        return false;
    }
    channels_ = channels;
    // An `every` of 0 counts as 1, a row for each frame; Write divides by it.
    every_ = every ? every : 1;
    rows_ = 0;
    pending_.clear();
    if (!file_.Create(path)) return false;
    pending_ = "frame";
    for (int c = 0; c < channels; ++c) pending_ += ",ch" + std::to_string(c);
    pending_ += '\n';
    return Flush();
}

bool CsvWriter::Write(const int32_t* values, uint64_t frames, uint64_t first) {
    if (file_.Failed()) return false;
    const size_t ch = static_cast<size_t>(channels_);
    // The first multiple of `every_` at or after `first`: with 300 and a block from frame 1000,
    // row 1200. Rows follow the stream's numbering, so block borders do not shift them, and a
    // block without a multiple adds none.
    uint64_t f = (first + every_ - 1) / every_ * every_;
    // A row: the frame (at most 20 digits), then ",-2147483648" at most
    // for each channel, and the line end.
    std::vector<char> row(21 + 12 * ch + 2);
    for (; f < first + frames; f += every_) {
        const int32_t* frame = values + static_cast<size_t>(f - first) * ch;
        int n = std::snprintf(row.data(), row.size(), "%llu", static_cast<unsigned long long>(f));
        for (size_t c = 0; c < ch; ++c)
            n += std::snprintf(row.data() + n, row.size() - static_cast<size_t>(n), ",%ld",
                               static_cast<long>(frame[c]));
        row[static_cast<size_t>(n++)] = '\n';
        pending_.append(row.data(), static_cast<size_t>(n));
        ++rows_;
        if (pending_.size() >= kTextPiece && !Flush()) return false;
    }
    return true;
}

bool CsvWriter::Flush() {
    const bool ok = file_.Append(pending_.data(), pending_.size());
    // Emptied even when the write failed: the text is lost then, but memory does not grow, and
    // later appends are refused as well.
    pending_.clear();
    return ok;
}

bool CsvWriter::Finish() {
    if (!file_.IsOpen()) return false;
    const bool ok = Flush();
    file_.Close();
    return ok;
}

bool LineWriter::Create(const std::string& path) {
    lines_ = 0;
    pending_.clear();
    return file_.Create(path);
}

void LineWriter::Add(const std::string& line) {
    pending_ += line;
    pending_ += '\n';
    ++lines_;
    // The result is not passed on here; after a failed write Append keeps refusing, so the next
    // Flush or Finish returns false.
    if (pending_.size() >= kTextPiece) Flush();
}

bool LineWriter::Flush() {
    const bool ok = file_.Append(pending_.data(), pending_.size());
    pending_.clear();
    return ok;
}

bool LineWriter::Finish() {
    if (!file_.IsOpen()) return false;
    const bool ok = Flush();
    file_.Close();
    return ok;
}

} // namespace record
