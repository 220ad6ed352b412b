/*
 * Carries names and texts between the program's UTF-8 and the system's UTF-16, and builds command
 * lines, error texts and folder checks on those conversions. The path functions convert with
 * Utf8ToWide right at the Win32 call, and text the system returns comes back through WideToUtf8.
 * MakeFolders calls itself for the parents and words a failed creation with SystemErrorText.
 * Nothing is kept between calls: what the system allocates or opens is released in the function
 * that asked for it.
 */
#include "unicode_names.h"

#include <shellapi.h>

namespace velkaron_tools {

std::wstring Utf8ToWide(const std::string& text) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered before the
    // call.
    if (text.empty()) return {};
    // The first call only measures. Because the length is passed, no terminating null is counted,
    // and n is exactly the size the second call fills.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

std::string WideToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string narrow(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &narrow[0], n, nullptr,
                        nullptr);
    return narrow;
}

std::string WideToUtf8(const wchar_t* text) { return text ? WideToUtf8(std::wstring(text)) : std::string(); }

std::vector<std::string> Utf8Arguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    for (int i = 0; i < count; ++i) args.push_back(WideToUtf8(wide[i]));
    // The pointer array and its strings are one block, freed by this one call, so each argument is
    // copied before it.
    LocalFree(wide);
    return args;
}

namespace {

// One argument as the system's command-line splitting reads it back.
std::string Quoted(const std::string& arg) {
    // An empty argument must be written as "" or it would vanish when the line is split again.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string text = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each is doubled,
        // and the quote escaped.
        text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        text += c;
        backslashes = 0;
    }
    text.append(backslashes * 2, '\\'); // before the closing quote
    return text + "\"";
}

} // namespace

std::string CommandLineText(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) text += (text.empty() ? "" : " ") + Quoted(arg);
    return text;
}

std::string SystemErrorText(DWORD code) {
    wchar_t* text = nullptr;
    // The system allocates the buffer, hence the address of the pointer passed as the buffer and
    // LocalFree below. Placeholders such as %1 stay as they are, since no arguments are supplied
    // for them.
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // Without an English text for the code, language 0 lets the system choose one it has.
    if (n == 0) n = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result = n ? WideToUtf8(std::wstring(text, n)) : std::string();
    if (text) LocalFree(text);
    // One line, without the closing full stop.
    for (char& c : result)
        if (c == '\r' || c == '\n') c = ' ';
    while (!result.empty() && (result.back() == ' ' || result.back() == '.')) result.pop_back();
    if (result.empty()) result = "system error";
    return result + " (error " + std::to_string(code) + ")";
}

bool PathExists(const std::string& path) {
    return GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeFolders(const std::string& folder, std::string& error) {
    if (folder.empty()) {
        error = "no folder named";
        return false;
    }
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
        error = "cannot make the folder " + folder + ": a file of that name is in the way";
        return false;
    }
    // Parents first; a drive ("C:") or a root is never made.
    const size_t cut = folder.find_last_of("/\\");
    // For "C:\a\b" this recurses into "C:\a", where the cut follows the colon and the recursion
    // ends. A trailing separator makes the same folder come up twice; the second creation then
    // reports ERROR_ALREADY_EXISTS, which is accepted below.
    if (cut != std::string::npos && cut > 0 && folder[cut - 1] != ':' && folder[cut - 1] != '/' &&
        folder[cut - 1] != '\\') {
        if (!MakeFolders(folder.substr(0, cut), error)) return false;
    }
    if (!CreateDirectoryW(Utf8ToWide(folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        error = "cannot make the folder " + folder + ": " + SystemErrorText(GetLastError());
        return false;
    }
    return true;
}

bool FolderIsEmpty(const std::string& folder) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(Utf8ToWide(folder + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return true;
    bool empty = true;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") empty = false;
    } while (empty && FindNextFileW(h, &found));
    FindClose(h);
    return empty;
}

} // namespace velkaron_tools
