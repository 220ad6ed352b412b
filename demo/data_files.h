// The files a run leaves in the output folder: every counter frame as a
// NumPy .npy file (frames x channels, int32), the frames as a plain CSV
// (header row first; every frame, or one in N with the N in the file name),
// a JSON sidecar with the run's metadata and events, and the SVG plot.
// All are opened before the acquisition, so a folder that cannot take them
// is reported before anything runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace demo {

struct DataFiles {
    std::string folder;   // as given
    std::string csv, npy, json, svg;
    uint32_t csvEvery = 1;
    int channels = 0;
    uint64_t frames = 0;  // frames appended so far
    bool failed = false;  // a write failed (reported once)

    // Creates the folder and opens the four files for writing. On failure
    // `error` names the file or folder and the reason.
    bool Open(const std::string& outFolder, int channels, uint32_t csvEvery, std::string& error);
    // Appends `count` frames, the stream's frames `frames` .. on.
    void Append(const int32_t* values, uint32_t count);
    // Completes the .npy header and closes the CSV and .npy files.
    bool Finish();
    // Writes the sidecar's and the plot's text.
    bool WriteJson(const std::string& text);
    bool WriteSvg(const std::string& text);
    void Close();
    ~DataFiles() { Close(); }

private:
    FILE* csvFile_ = nullptr;
    FILE* npyFile_ = nullptr;
    FILE* jsonFile_ = nullptr;
    FILE* svgFile_ = nullptr;
    bool WriteNpyHeader();
    bool WriteText(FILE*& file, const std::string& path, const std::string& text);
    void Report(const std::string& path);
};

// A JSON string literal of `text`.
std::string JsonString(const std::string& text);

} // namespace demo
