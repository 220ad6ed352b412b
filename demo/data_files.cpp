/*
 * Puts a run's results on disk: Open creates the folder, settles the paths and opens both data
 * writers, Append feeds each block to the .npy and the CSV, and Finish closes them. WriteJson and
 * WriteSvg use paths that Open set, so Open comes first. An error in any later step goes through
 * Report, whose flag also makes Finish return false.
 */
#include "data_files.h"

#include <windows.h>

#include <cstring>

#include "host.h"
#include "json_file.h"
#include "tool_output.h"
#include "unicode_names.h"

namespace demo {

bool DataFiles::Open(const std::string& outFolder, int ch, uint32_t every, std::string& error) {
    folder = outFolder;
    channels = ch;
    csvEvery = every ? every : 1;
    if (!velkaron_tools::MakeFolders(outFolder, error)) return false;
    const std::string base = outFolder + "/counter";
    // With every = 10 the name is counter_every10.csv; with 0 or 1 it is counter.csv.
    csv = csvEvery > 1 ? base + "_every" + std::to_string(csvEvery) + ".csv" : base + ".csv";
    npy = base + ".npy";
    json = base + ".json";
    svg = base + ".svg";
    // A CSV of an earlier run under another name would stand beside this
    // run's files as if it belonged to them.
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(velkaron_tools::Utf8ToWide(outFolder + "/counter*.csv").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = velkaron_tools::WideToUtf8(found.cFileName);
            // The search pattern also matches names such as counter_old.csv, which must survive.
            // The prefix has 13 characters and the suffix 4, so more than 17 means something
            // stands between them.
            const bool ours = name == "counter.csv" ||
                              (name.rfind("counter_every", 0) == 0 && name.size() > 17 &&
                               name.compare(name.size() - 4, 4, ".csv") == 0);
            if (ours && outFolder + "/" + name != csv &&
                DeleteFileW(velkaron_tools::Utf8ToWide(outFolder + "/" + name).c_str()))
                removed.push_back(name);
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    if (!npyWriter_.Create(npy, channels)) {
        error = npyWriter_.File().Error();
        return false;
    }
    if (!csvWriter_.Create(csv, channels, csvEvery)) {
        error = csvWriter_.File().Error();
        return false;
    }
    return true;
}

void DataFiles::Report(const std::string& error) {
    // Only the first error is printed, so a full disk doesn't repeat its message for every block.
    if (!reported_) velkaron_tools::ErrorLine(kToolName, error);
    reported_ = true;
}

void DataFiles::Append(const int32_t* values, uint32_t count) {
    if (count == 0) return;
    // Taken before the .npy write moves the count on, because the CSV writer needs the index of
    // this block's first frame.
    const uint64_t first = npyWriter_.Frames();
    if (!npyWriter_.Write(values, count)) Report(npyWriter_.File().Error());
    if (!csvWriter_.Write(values, count, first)) Report(csvWriter_.File().Error());
}

bool DataFiles::Finish() {
    bool ok = true;
    if (!npyWriter_.Finish()) Report(npyWriter_.File().Error()), ok = false;
    if (!csvWriter_.Finish()) Report(csvWriter_.File().Error()), ok = false;
    return ok && !reported_;
}

bool DataFiles::WriteText(const std::string& path, const std::string& text) {
    std::string error;
    if (velkaron_tools::WriteFileAtomically(path, text, error)) return true;
    Report(error);
    return false;
}

bool DataFiles::WriteJson(const nlohmann::ordered_json& document) {
    return WriteText(json, velkaron_tools::JsonText(document));
}
bool DataFiles::WriteSvg(const std::string& text) { return WriteText(svg, text); }

} // namespace demo
