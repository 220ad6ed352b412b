#include "data_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host.h"

namespace demo {

namespace {

// The .npy header is written at the start with room for any frame count and
// rewritten with the final count at the end.
constexpr size_t kNpyHeaderBytes = 128;

bool OpenFile(const std::string& path, FILE*& file, std::string& error) {
    errno = 0;
    file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno ? errno : EACCES);
        return false;
    }
    return true;
}

} // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (static_cast<unsigned char>(ch) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(ch));
            out += esc;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

bool DataFiles::Open(const std::string& outFolder, int ch, uint32_t every, std::string& error) {
    folder = outFolder;
    channels = ch;
    csvEvery = every ? every : 1;
    std::error_code ec;
    std::filesystem::create_directories(outFolder, ec);
    if (ec) {
        error = "cannot create the folder " + outFolder + ": " + ec.message();
        return false;
    }
    if (!std::filesystem::is_directory(outFolder, ec)) {
        error = "cannot use " + outFolder + " as the output folder: it is not a folder";
        return false;
    }
    const std::string base = outFolder + "/counter";
    csv = csvEvery > 1 ? base + "_every" + std::to_string(csvEvery) + ".csv" : base + ".csv";
    npy = base + ".npy";
    json = base + ".json";
    svg = base + ".svg";
    if (!OpenFile(npy, npyFile_, error) || !OpenFile(csv, csvFile_, error) ||
        !OpenFile(json, jsonFile_, error) || !OpenFile(svg, svgFile_, error)) {
        Close();
        return false;
    }
    // A write that the folder refuses (a full disk) shows here too.
    std::fprintf(csvFile_, "frame");
    for (int c = 0; c < channels; ++c) std::fprintf(csvFile_, ",ch%d", c);
    std::fprintf(csvFile_, "\n");
    if (!WriteNpyHeader() || std::fflush(csvFile_) != 0) {
        error = "cannot write " + (failed ? npy : csv) + ": " + std::strerror(errno ? errno : EIO);
        Close();
        return false;
    }
    return true;
}

bool DataFiles::WriteNpyHeader() {
    char header[kNpyHeaderBytes];
    std::memset(header, ' ', sizeof header);
    std::memcpy(header, "\x93NUMPY\x01\x00", 8);
    const uint16_t dictBytes = kNpyHeaderBytes - 10;
    header[8] = static_cast<char>(dictBytes & 0xFF);
    header[9] = static_cast<char>(dictBytes >> 8);
    char dict[kNpyHeaderBytes];
    const int n = std::snprintf(dict, sizeof dict,
                                "{'descr': '<i4', 'fortran_order': False, 'shape': (%llu, %d), }",
                                static_cast<unsigned long long>(frames), channels);
    std::memcpy(header + 10, dict, static_cast<size_t>(n));
    header[kNpyHeaderBytes - 1] = '\n';
    if (std::fseek(npyFile_, 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, sizeof header, npyFile_) != sizeof header ||
        std::fflush(npyFile_) != 0) {
        failed = true;
        return false;
    }
    return true;
}

void DataFiles::Report(const std::string& path) {
    if (!failed) Err("velkaron_demo: writing %s failed: %s", path.c_str(), std::strerror(errno ? errno : EIO));
    failed = true;
}

void DataFiles::Append(const int32_t* values, uint32_t count) {
    if (!npyFile_ || !csvFile_ || count == 0) return;
    const size_t ch = static_cast<size_t>(channels);
    // Frames go into the .npy in the byte order the machine has, which is
    // little-endian on every Windows target ('<i4').
    if (std::fwrite(values, sizeof(int32_t) * ch, count, npyFile_) != count) Report(npy);
    uint64_t f = (frames + csvEvery - 1) / csvEvery * csvEvery;
    char row[16 * (8 + 2)];
    for (; f < frames + count; f += csvEvery) {
        const int32_t* frame = values + static_cast<size_t>(f - frames) * ch;
        int n = std::snprintf(row, sizeof row, "%llu", static_cast<unsigned long long>(f));
        for (size_t c = 0; c < ch; ++c)
            n += std::snprintf(row + n, sizeof row - static_cast<size_t>(n), ",%ld", static_cast<long>(frame[c]));
        row[n++] = '\n';
        if (std::fwrite(row, 1, static_cast<size_t>(n), csvFile_) != static_cast<size_t>(n)) Report(csv);
    }
    frames += count;
}

bool DataFiles::Finish() {
    bool ok = !failed;
    if (npyFile_) {
        if (!WriteNpyHeader()) Report(npy), ok = false;
        if (std::fclose(npyFile_) != 0) Report(npy), ok = false;
        npyFile_ = nullptr;
    }
    if (csvFile_) {
        if (std::fclose(csvFile_) != 0) Report(csv), ok = false;
        csvFile_ = nullptr;
    }
    return ok;
}

bool DataFiles::WriteText(FILE*& file, const std::string& path, const std::string& text) {
    if (!file) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fclose(file) == 0 && ok;
    file = nullptr;
    if (!ok) Report(path);
    return ok;
}

bool DataFiles::WriteJson(const std::string& text) { return WriteText(jsonFile_, json, text); }
bool DataFiles::WriteSvg(const std::string& text) { return WriteText(svgFile_, svg, text); }

void DataFiles::Close() {
    for (FILE** f : {&csvFile_, &npyFile_, &jsonFile_, &svgFile_})
        if (*f) {
            std::fclose(*f);
            *f = nullptr;
        }
}

} // namespace demo
