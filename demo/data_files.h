// The files a run leaves in the output folder: every counter frame as a
// NumPy .npy file (frames x channels, int32), the frames as a plain CSV
// (header row first; every frame, or one in N with the N in the file name),
// a JSON sidecar with the run's metadata and events, and the SVG plot. The
// frames go through the recorder's writers, so the demo's checks check them
// too. The data files are created before the acquisition, so a folder that
// cannot take them is reported before anything runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data_writer.h"

namespace demo {

struct DataFiles {
    std::string folder;   // as given
    std::string csv, npy, json, svg;
    std::vector<std::string> removed;  // CSVs of an earlier run, removed
    uint32_t csvEvery = 1;
    int channels = 0;

    // Creates the folder and the .npy and CSV. On failure `error` names the
    // file or folder and the reason.
    bool Open(const std::string& outFolder, int channels, uint32_t csvEvery, std::string& error);
    // Appends `count` frames, the stream's frames Frames() .. on.
    void Append(const int32_t* values, uint32_t count);
    uint64_t Frames() const { return npyWriter_.Frames(); }
    // Completes the .npy header and closes the CSV and .npy files.
    bool Finish();
    // Writes the sidecar and the plot's text, each whole (old or new).
    bool WriteJson(const nlohmann::ordered_json& document);
    bool WriteSvg(const std::string& text);

private:
    record::NpyWriter npyWriter_;
    record::CsvWriter csvWriter_;
    bool reported_ = false;
    bool WriteText(const std::string& path, const std::string& text);
    void Report(const std::string& error);
};

} // namespace demo
