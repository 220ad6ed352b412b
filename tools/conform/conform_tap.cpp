/*
 * Builds a folder in which the tap's two DLLs stand under the drivers' names, with copies of the
 * drivers beside them under other names, and returns the library copy to load from there. Nothing
 * is written until the replay variable, the tap and the three source files have been looked at. A
 * failure leaves the returned path empty and puts the reason in the note.
 */
#include "conform_tap.h"

#include <windows.h>

namespace conform {

namespace {

bool IsFile(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string KitFolder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string exe(path, n < MAX_PATH ? n : 0);
    // Keeps the trailing separator, so a file name can be appended directly. Without a separator
    // npos + 1 wraps to 0 and the result is empty.
    return exe.substr(0, exe.find_last_of("\\/") + 1);
}

// The file the loader would load for `name`: the kit's folder, then the
// system folders, then the current folder and the PATH.
std::string LoaderFinds(const std::string& kit, const char* name) {
    if (IsFile(kit + name)) return kit + name;
    SetSearchPathMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);
    char found[MAX_PATH];
    const DWORD n = SearchPathA(nullptr, name, nullptr, MAX_PATH, found, nullptr);
    return n > 0 && n < MAX_PATH ? std::string(found, n) : std::string();
}

} // namespace

TapRun ArrangeTap(const std::string& out) {
    TapRun run;
    char probe[2];
    // Two bytes are enough to tell whether a value is there: for a longer one the call returns the
    // size needed, which is above 0 too.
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
    const std::string velkaron = LoaderFinds(kit, "Velkaron.dll");
    const std::string kcnt = LoaderFinds(kit, "KCNT.DLL");
    const std::string kdio = LoaderFinds(kit, "KDIO.DLL");
    if (velkaron.empty() || kcnt.empty() || kdio.empty()) {
        run.note = "the library or a driver was not found for the tap";
        return run;
    }
    const std::string folder = out + "\\run\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    // FALSE lets the copies of an earlier run be overwritten. The folder's creation is not
    // checked, as it may exist already; if it is missing, the first copy fails.
    const bool copied = CopyFileA(velkaron.c_str(), (folder + "Velkaron.dll").c_str(), FALSE) &&
                        CopyFileA(kcnt.c_str(), (folder + "KCNT_real.dll").c_str(), FALSE) &&
                        CopyFileA(kdio.c_str(), (folder + "KDIO_real.dll").c_str(), FALSE) &&
                        CopyFileA((tap + "KCNT.DLL").c_str(), (folder + "KCNT.DLL").c_str(), FALSE) &&
                        CopyFileA((tap + "KDIO.DLL").c_str(), (folder + "KDIO.DLL").c_str(), FALSE);
    if (!copied) {
        run.note = "the run folder could not be made";
        return run;
    }
    run.velkaron = folder + "Velkaron.dll";
    return run;
}

} // namespace conform
