#include "conform_tap.h"

#include <windows.h>

#include "unicode_names.h"

namespace conform {

namespace {

using velkaron_tools::Utf8ToWide;

bool IsFile(const std::string& path) {
    const DWORD a = GetFileAttributesW(Utf8ToWide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Copy(const std::string& from, const std::string& to) {
    return CopyFileW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(), FALSE) != 0;
}

std::string KitFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::string exe = velkaron_tools::WideToUtf8(std::wstring(path, n < MAX_PATH ? n : 0));
    return exe.substr(0, exe.find_last_of("\\/") + 1);
}

std::string SystemFolder() {
    char folder[MAX_PATH];
    const UINT n = GetSystemDirectoryA(folder, MAX_PATH); // ASCII on every system
    return n == 0 || n >= MAX_PATH - 1 ? std::string() : std::string(folder, n) + "\\";
}

// The file of driver `name` that Velkaron.dll beside the kit would load:
// the one in its folder (the kit's), else System32's; never the current
// folder or PATH. Looked up, not loaded: the tap in the run folder loads
// the copy made of it.
std::string DriverFileFor(const std::string& kit, const char* name) {
    for (const std::string& folder : {kit, SystemFolder()})
        if (!folder.empty() && IsFile(folder + name)) return folder + name;
    return "";
}
} // namespace

TapRun ArrangeTap(const std::string& out) {
    TapRun run;
    char probe[2];
    if (GetEnvironmentVariableA("VELKARON_REPLAY", probe, sizeof probe) > 0) {
        run.note = "a replay answers the drivers";
        return run;
    }
    const std::string kit = KitFolder();
    // Built: bin\tap beside the kit; installed: the package's tap folder.
    std::string tap;
    for (const std::string& at : {kit + "tap\\", kit + "..\\tap\\"})
        if (tap.empty() && IsFile(at + "KCNT.DLL") && IsFile(at + "KDIO.DLL")) tap = at;
    if (tap.empty()) {
        run.note = "no driver tap beside the kit";
        return run;
    }
    const std::string velkaron = IsFile(kit + "Velkaron.dll") ? kit + "Velkaron.dll" : "";
    const std::string kcnt = DriverFileFor(kit, "KCNT.DLL");
    const std::string kdio = DriverFileFor(kit, "KDIO.DLL");
    if (velkaron.empty() || kcnt.empty() || kdio.empty()) {
        run.note = "the library or a driver was not found for the tap";
        return run;
    }
    const std::string folder = out + "\\run\\";
    CreateDirectoryW(Utf8ToWide(folder).c_str(), nullptr);
    const bool copied = Copy(velkaron, folder + "Velkaron.dll") && Copy(kcnt, folder + "KCNT_real.dll") &&
                        Copy(kdio, folder + "KDIO_real.dll") && Copy(tap + "KCNT.DLL", folder + "KCNT.DLL") &&
                        Copy(tap + "KDIO.DLL", folder + "KDIO.DLL");
    if (!copied) {
        run.note = "the run folder could not be made";
        return run;
    }
    run.velkaron = folder + "Velkaron.dll";
    return run;
}

} // namespace conform
