/*
 * Replaces a file in two steps: WriteNewFile puts the bytes on disk under the target's name plus
 * ".tmp", and only then does WriteFileAtomically rename that file over the target.
 */
#include "json_file.h"

#include <windows.h>

#include <algorithm>

#include "unicode_names.h"

namespace velkaron_tools {

namespace {

// Writes all of `bytes` to the new file `path` and flushes it to the disk.
bool WriteNewFile(const std::wstring& path, const std::string& bytes, DWORD& code) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        code = GetLastError();
        return false;
    }
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        // WriteFile counts in a DWORD, so large texts go out in pieces of at most 1 GiB: 2.5 GiB
        // takes three writes.
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        ok = WriteFile(h, bytes.data() + done, piece, &written, nullptr) && written == piece;
        done += written;
    }
    // The data must be on disk before the rename, or a power loss could leave the target's name on
    // incomplete content.
    ok = ok && FlushFileBuffers(h);
    if (!ok) code = GetLastError();
    // A failed close counts as a failed write, but does not replace the code of an earlier error.
    if (!CloseHandle(h) && ok) {
        code = GetLastError();
        ok = false;
    }
    return ok;
}

} // namespace

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error) {
    const std::wstring target = Utf8ToWide(path);
    const std::wstring temporary = target + L".tmp";
    DWORD code = 0;
    if (!WriteNewFile(temporary, bytes, code)) {
        DeleteFileW(temporary.c_str());
        error = "cannot write " + path + ": " + SystemErrorText(code);
        return false;
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Read before DeleteFileW, which can overwrite the last error.
        code = GetLastError();
        DeleteFileW(temporary.c_str());
        error = "cannot replace " + path + ": " + SystemErrorText(code);
        return false;
    }
    return true;
}

} // namespace velkaron_tools
