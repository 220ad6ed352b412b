// The writers of every data file the project leaves behind: frames as a
// NumPy .npy (frames x channels, int32, little-endian) whose header is
// rewritten in place with the frames written so far, frames as CSV rows,
// and JSON lines. One path for the recorder and the demo, so the checks of
// either check both. Paths are UTF-8.
//
// Every writer keeps its own error: the first failed write names the file
// and the reason, later writes are refused, and Finish still leaves the file
// valid up to the last frame (or line) written whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace record {

// Bytes reserved for the .npy header: the data then starts on a 4 KiB
// boundary, and any frame count fits, so a checkpoint rewrites the header
// in place.
constexpr uint32_t kNpyHeaderBytes = 4096;

// The reason of a Win32 error code, in words ("disk full").
std::string SystemReason(unsigned long error);

// A file written from its start with large writes. Not thread-safe: one
// thread (a writer thread, or the demo's main thread) owns it.
class OutFile {
public:
    OutFile() = default;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile() { Close(); }

    // Creates (or empties) `path` for writing. `unbuffered`: writes bypass
    // the system's file cache, in whole 4 KiB sectors from an aligned
    // staging buffer (the tail of a piece waits there for the next one); a
    // file system that refuses that gets ordinary writes.
    bool Create(const std::string& path, bool unbuffered = false);
    // Appends bytes; false (with Error() set) when the write failed, after
    // counting what the system did write.
    bool Append(const void* data, size_t bytes);
    // Writes what waits in the staging buffer (unbuffered files): the last
    // sector padded, the file then cut back to its size.
    bool Flush();
    // Writes at an offset without moving the end (header rewrites).
    bool WriteAt(uint64_t offset, const void* data, size_t bytes);
    // Cuts the file to `bytes`.
    bool Truncate(uint64_t bytes);
    // Whether the file still stands where it was created: its folder there,
    // its name naming this file, and the file not made read-only. Some
    // systems let a removed file or folder take writes without an error, so
    // the data would be gone without a word. False, with Error() naming the
    // file and what happened, and later appends refused.
    bool CheckInPlace();
    void Close();

    bool IsOpen() const { return handle_ != nullptr; }
    // Bytes appended, and of them the bytes the system has taken (those
    // survive the process).
    uint64_t Size() const { return size_; }
    uint64_t Durable() const { return size_ - staged_; }
    bool Unbuffered() const { return stage_ != nullptr; }
    const std::string& Path() const { return path_; }
    // "writing <path> failed: <reason>", empty while nothing failed.
    const std::string& Error() const { return error_; }
    bool Failed() const { return !error_.empty(); }
private:
    bool WriteRaw(const void* data, size_t bytes, uint64_t offset);
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
    uint64_t size_ = 0;
    char* stage_ = nullptr;  // unbuffered: aligned staging buffer
    size_t staged_ = 0;
};

// Frames as .npy. The header holds the frames written so far after every
// Checkpoint and after Finish; between them the file holds more data than
// its header names, which numpy ignores.
class NpyWriter {
public:
    bool Create(const std::string& path, int channels, bool unbuffered = false);
    // Appends whole frames.
    bool Write(const int32_t* values, uint64_t frames);
    // Rewrites the header with the frames written so far.
    bool Checkpoint();
    // Final header, and the file cut to exactly the frames written.
    bool Finish();

    uint64_t Frames() const { return frames_; }
    uint64_t CheckpointFrames() const { return checkpointFrames_; }
    int Channels() const { return channels_; }
    const OutFile& File() const { return file_; }
    OutFile& File() { return file_; }

private:
    bool WriteHeader(uint64_t frames);
    OutFile file_;
    int channels_ = 0;
    uint64_t frames_ = 0;
    uint64_t checkpointFrames_ = 0;
};

// Frames as CSV: a header row ("frame,ch0,ch1,..."), then one row every
// `every` frames, its first column the frame's row in the .npy. Rows are
// collected and written in large pieces of whole rows. Any number of
// channels from 1.
class CsvWriter {
public:
    bool Create(const std::string& path, int channels, uint32_t every);
    // `frames` frames whose first is frame `first` of the stream.
    bool Write(const int32_t* values, uint64_t frames, uint64_t first);
    // Writes the rows collected so far.
    bool Flush();
    bool Finish();

    uint64_t Rows() const { return rows_; }
    const OutFile& File() const { return file_; }
    OutFile& File() { return file_; }

private:
    OutFile file_;
    std::string pending_;
    int channels_ = 0;
    uint32_t every_ = 1;
    uint64_t rows_ = 0;
};

// Lines of text (JSON lines), written whole.
class LineWriter {
public:
    bool Create(const std::string& path);
    // Appends one line; "\n" is added.
    void Add(const std::string& line);
    bool Flush();
    bool Finish();

    uint64_t Lines() const { return lines_; }
    const OutFile& File() const { return file_; }
    OutFile& File() { return file_; }

private:
    OutFile file_;
    std::string pending_;
    uint64_t lines_ = 0;
};

} // namespace record
