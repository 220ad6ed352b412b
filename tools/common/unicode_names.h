// Names as the tools keep them: UTF-8 inside the program and in every file
// it writes, UTF-16 at the Win32 calls that take a name, so a folder named
// "café" or "中文" works whatever the system's code page.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace velkaron_tools {

// Conversions; an invalid sequence becomes U+FFFD.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::string WideToUtf8(const wchar_t* text);

// The program's arguments as UTF-8, the program's name first, read from
// the command line the system keeps in UTF-16 (argv of main() holds them
// in the code page, where a name outside it is lost).
std::vector<std::string> Utf8Arguments();
// `args` joined into one command line that the system splits back into
// the same arguments (quoted where a space, a tab or a quote needs it,
// backslashes before a quote doubled): the command as a user could run it
// again, for the files that record how they were made.
std::string CommandLineText(const std::vector<std::string>& args);

// The system's text for a Win32 error code, as UTF-8 on one line.
std::string SystemErrorText(DWORD code);

// Creates `folder` and its missing parents; an existing folder is fine.
// False with `error` naming the folder that could not be made and why.
bool MakeFolders(const std::string& folder, std::string& error);
// True when `folder` holds no entry (a missing folder counts as empty).
bool FolderIsEmpty(const std::string& folder);
// True when `path` names an existing file or folder.
bool PathExists(const std::string& path);

} // namespace velkaron_tools
