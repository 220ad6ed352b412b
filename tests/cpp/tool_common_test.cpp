// The tools' shared helpers (tools/common): the option table, files written
// whole, UTF-8 names, wrapping, and the drivers found as the library finds
// them. In this program because it loads Velkaron.dll as the tools do.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver_search.h"
#include "json_file.h"
#include "tool_options.h"
#include "tool_output.h"
#include "unicode_names.h"
#include "velkaron.h"

namespace vt = velkaron_tools;

namespace {

// A recorder-like table: every kind of option the tools use.
struct Parsed {
    // The starting values double as the defaults: an option left out keeps its field as it is, and
    // the usage text prints it, as in "(default 100000)" for the rate.
    int64_t rate = 100000;
    double seconds = 3;
    // A rate given as 100000 can't be told from one left out by its value, so rateGiven records
    // that the option was present.
    bool csv = false, help = false, rateGiven = false;
    std::string out = "out", mode = "fast";
    std::vector<std::string> only;
    std::vector<std::pair<int64_t, int64_t>> counters;
};

// The table holds references into p, and the --counter lambda captures p by reference, so p must
// outlive every use of the returned table.
vt::OptionTable Table(Parsed& p) {
    // The order here is the order in the usage line, where the usage test expects --counter first
    // and --rate straight after it.
    return {
        vt::IntegerPair("--counter", "a counter board and its channels", {"ID", 0, 32767}, {"CHANNELS", 1, 8},
                        [&p](int64_t id, int64_t ch) { p.counters.emplace_back(id, ch); })
            .Repeatable(),
        vt::Integer("--rate", "R", "frames per second", 10, 10000000, p.rate)
            .Note("R x CHANNELS at most 40000000")
            .Given(p.rateGiven),
        vt::Number("--seconds", "S", "length of the run", 0.1, 60, p.seconds),
        vt::PathName("--out", "DIR", "the folder for the files", p.out),
        vt::Flag("--csv", "also write a CSV", p.csv),
        vt::Choice("--mode", "M", "how to run", {"fast", "slow"}, p.mode),
        vt::ChoiceList("--only", "GROUPS", "groups to run", {"copy", "events", "dio"}, p.only),
        vt::Flag("--help", "this text", p.help),
    };
}

// Folds success and failure into one string, so that a case can compare either outcome with a
// single expected text. An error text equal to "ok" would be taken for success.
std::string Parse(const std::vector<std::string>& args, Parsed& p) {
    std::string error;
    return vt::ParseOptions(Table(p), args, error) ? "ok" : error;
}

// Binary mode keeps line ends as they are on disk, so comparisons are byte for byte. A file that
// can't be opened reads as an empty string.
std::string ReadFile(const std::wstring& path) {
    std::ifstream f(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream closes on return, so the bytes are written out
// before the caller's next step opens the file.
void WriteBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream f(path.c_str(), std::ios::binary);
    f << bytes;
}

// A fresh folder under the temporary folder, removed with its files after
// the test.
class TempFolder {
public:
    TempFolder() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        // The process ID keeps test programs running side by side apart, and the counter keeps
        // folders within one process apart: process 1234 makes velkaron-tools-1234-0, then
        // velkaron-tools-1234-1. The closing backslash lets callers append a file name directly.
        path_ = std::wstring(base) + L"velkaron-tools-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter_++) + L"\\";
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TempFolder() { Remove(path_); }
    const std::wstring& Wide() const { return path_; }
    std::string Utf8() const { return vt::WideToUtf8(path_); }

private:
    // Works from the inside out, because RemoveDirectoryW only removes an empty folder. The
    // argument must end in a backslash, since the search pattern and the entry names are appended
    // to it directly.
    static void Remove(const std::wstring& folder) {
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW((folder + L"*").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                // A folder's listing includes itself and its parent, and following ".." would
                // delete outside the test's folder. In a do-while loop, continue jumps to the
                // condition, so FindNextFileW still moves on.
                if (name == L"." || name == L"..") continue;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(folder + name + L"\\");
                else
                    DeleteFileW((folder + name).c_str());
            } while (FindNextFileW(h, &found));
            // An open search handle keeps the folder in use, so it is closed before the folder
            // itself is removed.
            FindClose(h);
        }
        RemoveDirectoryW(folder.c_str());
    }
    std::wstring path_;
    static int counter_;
};
int TempFolder::counter_ = 0;

} // namespace

TEST(ToolOptions, EachArgumentVectorGivesItsResultOrMessage) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // Messages are compared whole, so changing any wording means changing its case here. For
    // "--counter 1:9" the ID 1 lies within 0..32767 but 9 lies outside 1..8, so the message names
    // CHANNELS and not ID. The "-h" case passes although the table lists only --help, while "-r"
    // is refused.
    const Case cases[] = {
        {{"--rate", "20"}, "ok"},
        {{"--rate=20"}, "ok"},
        {{"--rate", "5"}, "--rate must be a whole number from 10 to 10000000, got '5'"},
        {{"--rate", "12abc"}, "--rate must be a whole number from 10 to 10000000, got '12abc'"},
        {{"--rate=20", "--rate", "30"}, "--rate is given twice"},
        {{"--csv", "--csv"}, "--csv is given twice"},
        {{"--counter", "1:9"}, "--counter 1:9: CHANNELS must be a whole number from 1 to 8, got '9'"},
        {{"--counter=70000:2"}, "--counter 70000:2: ID must be a whole number from 0 to 32767, got '70000'"},
        {{"--counter", "1"}, "--counter takes ID:CHANNELS, got '1'"},
        {{"--counter", "1:2", "--counter=3:4"}, "ok"},
        {{"--out", "--seconds", "2"}, "--out needs a value, got the option '--seconds'"},
        {{"--seconds"}, "--seconds needs a value"},
        {{"--seconds", "0.05"}, "--seconds must be a number from 0.1 to 60, got '0.05'"},
        {{"--seconds", "nan"}, "--seconds must be a number from 0.1 to 60, got 'nan'"},
        {{"--seconds=-1"}, "--seconds must be a number from 0.1 to 60, got '-1'"},
        {{"--csv=yes"}, "--csv takes no value"},
        {{"--bogus", "1"}, "unknown option '--bogus'"},
        {{"stray"}, "unexpected argument 'stray' (every value follows its option)"},
        {{"-r", "20"}, "unknown option '-r' (options start with --)"},
        {{"--out", "dir "}, "--out 'dir ' ends in a space, which Windows drops from names"},
        {{"--out=a./b"}, "--out 'a./b': 'a.' ends in a dot, which Windows drops from names"},
        {{"--out", "a?b"}, "--out 'a?b': '?' is not allowed in a name"},
        {{"--out", "runs/nul.txt"}, "--out 'runs/nul.txt': 'nul.txt' is a device on Windows, not a file or folder"},
        {{"--out", "console/com10"}, "ok"},
        {{"--out="}, "--out needs a name"},
        {{"--mode", "medium"}, "--mode must be fast or slow, got 'medium'"},
        {{"--only", "copy,dio,copy"}, "--only 'copy' is listed twice"},
        {{"--only", "copy,disk"}, "--only 'disk' is none of copy, events or dio"},
        {{"-h"}, "ok"},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh defaults, so counters or list entries stored by one case
        // can't reach the next.
        Parsed p;
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        EXPECT_EQ(Parse(c.args, p), c.expected) << joined;
    }
}

TEST(ToolOptions, ValuesLandWhereTheTableSays) {
    Parsed p;
    // Mixes the "--name value" and "--name=value" forms in one call, so both have to reach the
    // same fields.
    ASSERT_EQ(Parse({"--counter", "1:2", "--counter=3:8", "--rate=20", "--seconds", "0.5", "--out",
                     "C:\\data\\中文\\café", "--csv", "--mode=slow", "--only", "dio,copy", "--help"},
                    p),
              "ok");
    ASSERT_EQ(p.counters.size(), 2u);
    // The second pair came in the "=" form. The table's callback appends once per occurrence, so
    // the pairs stand in command line order.
    EXPECT_EQ(p.counters[1], std::make_pair(int64_t{3}, int64_t{8}));
    EXPECT_EQ(p.rate, 20);
    EXPECT_TRUE(p.rateGiven);
    // 0.5 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(p.seconds, 0.5);
    EXPECT_EQ(p.out, "C:\\data\\中文\\café");
    EXPECT_TRUE(p.csv && p.help);
    EXPECT_EQ(p.mode, "slow");
    // The list keeps the order typed, dio before copy, not the order in which the table names the
    // choices.
    EXPECT_EQ(p.only, (std::vector<std::string>{"dio", "copy"}));
}

TEST(ToolOptions, AnOptionLeftOutKeepsItsDefaultAndIsNotGiven) {
    Parsed p;
    ASSERT_EQ(Parse({"--seconds=2"}, p), "ok");
    EXPECT_EQ(p.rate, 100000);
    EXPECT_FALSE(p.rateGiven);
    EXPECT_EQ(p.seconds, 2.0);
}

TEST(ToolOptions, TheUsageStatesEachLimitAndDefaultFromTheTable) {
    Parsed p;
    // Nothing has been parsed into p, so the defaults printed are the field initialisers of
    // Parsed.
    const std::string usage = vt::UsageText("velkaron-x", Table(p), "Does one thing.", "Exit code: 0 done.");
    EXPECT_NE(usage.find("Usage: velkaron-x [--counter ID:CHANNELS] [--rate R]"), std::string::npos) << usage;
    EXPECT_NE(usage.find("frames per second, 10..10000000 (default 100000)"), std::string::npos) << usage;
    EXPECT_NE(usage.find("length of the run, 0.1..60 (default 3)"), std::string::npos) << usage;
    EXPECT_NE(usage.find("its channels, ID 0..32767, CHANNELS"), std::string::npos) << usage;
    EXPECT_NE(usage.find("R x CHANNELS at most 40000000"), std::string::npos) << usage;
    EXPECT_NE(usage.find("how to run, fast or slow (default fast)"), std::string::npos) << usage;
    // Walks the text line by line and counts on it ending with a newline: the last end + 1 then
    // equals usage.size() and the loop stops.
    for (size_t start = 0; start < usage.size();) {
        const size_t end = usage.find('\n', start);
        EXPECT_LE(vt::DisplayWidth(usage.substr(start, end - start)), vt::kLineWidth)
            << usage.substr(start, end - start);
        start = end + 1;
    }
}

TEST(ToolOutput, WrapKeepsLinesWithinTheWidthCountingCharactersNotBytes) {
    // 39 two-column characters fill 78 columns; a fortieth would pass 79.
    std::string wide;
    // Forty of these make 80 columns but 120 bytes, with no space inside at which the word could
    // be broken.
    for (int i = 0; i < 40; ++i) wide += "中";
    const std::string text = "tool: the folder " + wide + " cannot be made, and café is fine";
    const std::string wrapped = vt::Wrap(text, 40, 2);
    size_t lines = 0;
    for (size_t start = 0; start <= wrapped.size(); ++lines) {
        // The last line has no newline after it, so find returns npos and min turns that into the
        // text's end. start then becomes size + 1, which ends the loop.
        const size_t end = std::min(wrapped.find('\n', start), wrapped.size());
        const std::string line = wrapped.substr(start, end - start);
        // The one word wider than a line stands alone; every other fits.
        if (line.find(wide) == std::string::npos) {
            EXPECT_LE(vt::DisplayWidth(line), 40u) << line;
        }
        // Continuation lines carry the indent of 2 passed to Wrap; the first line starts at the
        // margin.
        if (lines > 0) {
            EXPECT_EQ(line.compare(0, 2, "  "), 0) << line;
        }
        start = end + 1;
    }
    EXPECT_GE(lines, 3u) << wrapped;
    // "café" is five bytes in UTF-8 but four columns, while the two characters below are six bytes
    // and also four columns. A byte count would fail both.
    EXPECT_EQ(vt::DisplayWidth("café"), 4u);
    EXPECT_EQ(vt::DisplayWidth("中文"), 4u);
    // Text that already fits comes back unchanged, with its own line break and indentation kept.
    EXPECT_EQ(vt::Wrap("short line\n  indented", 79, 2), "short line\n  indented");
}

TEST(JsonFile, WritesUtf8AndReplacesTheOldFileWhole) {
    TempFolder folder;
    const std::string path = folder.Utf8() + "run.json";
    // ordered_json keeps insertion order. The default json type sorts its keys, which would put
    // "folder" before "zeta" and fail the order check below.
    nlohmann::ordered_json doc;
    doc["zeta"] = 1;
    doc["folder"] = "café/中文";
    std::string error;
    ASSERT_TRUE(vt::WriteJsonFile(path, doc, error)) << error;
    const std::string text = ReadFile(folder.Wide() + L"run.json");
    // Keys in the order set; the name as UTF-8 bytes, not escaped.
    EXPECT_LT(text.find("\"zeta\""), text.find("\"folder\"")) << text;
    // The expected name is spelled as bytes, so this check doesn't depend on how the compiler
    // reads accented or Chinese characters in the source.
    EXPECT_NE(text.find("caf\xC3\xA9/\xE4\xB8\xAD\xE6\x96\x87"), std::string::npos) << text;
    doc["zeta"] = 2;
    ASSERT_TRUE(vt::WriteJsonFile(path, doc, error)) << error;
    EXPECT_EQ(nlohmann::json::parse(ReadFile(folder.Wide() + L"run.json"))["zeta"], 2);
    // The new text goes through a ".tmp" file beside the target, and none may remain after a
    // successful write.
    EXPECT_FALSE(vt::PathExists(path + ".tmp"));
}

TEST(JsonFile, AFailedWriteLeavesTheOldFileUntouchedAndSaysWhy) {
    TempFolder folder;
    const std::wstring target = folder.Wide() + L"run.json";
    WriteBytes(target, "{\"old\": true}\n");
    nlohmann::json doc = {{"new", true}};
    std::string error;
    // The temporary file cannot be made: a folder stands in its place.
    ASSERT_TRUE(CreateDirectoryW((target + L".tmp").c_str(), nullptr));
    EXPECT_FALSE(vt::WriteJsonFile(vt::WideToUtf8(target), doc, error));
    EXPECT_NE(error.find("run.json"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(target), "{\"old\": true}\n");
    RemoveDirectoryW((target + L".tmp").c_str());
    // The target is a folder: the rename fails, and no temporary file stays.
    const std::wstring folderTarget = folder.Wide() + L"taken";
    ASSERT_TRUE(CreateDirectoryW(folderTarget.c_str(), nullptr));
    // Empties the first failure's message, so the check below can only be met by the second one.
    error.clear();
    EXPECT_FALSE(vt::WriteJsonFile(vt::WideToUtf8(folderTarget), doc, error));
    EXPECT_NE(error.find("taken"), std::string::npos) << error;
    EXPECT_FALSE(vt::PathExists(vt::WideToUtf8(folderTarget + L".tmp")));
}

TEST(UnicodeNames, NestedFoldersWithNamesOutsideTheCodePage) {
    TempFolder folder;
    // Three levels are missing below the temporary folder, and both kinds of slash separate them.
    const std::string nested = folder.Utf8() + "中文\\café/x";
    std::string error;
    ASSERT_TRUE(vt::MakeFolders(nested, error)) << error;
    ASSERT_TRUE(vt::MakeFolders(nested, error)) << error; // existing is fine
    // Asks Windows directly with a wide name written in escapes. Going through the tools' own
    // conversion would hide an error made the same way in both directions.
    const DWORD a = GetFileAttributesW((folder.Wide() + L"\u4e2d\u6587\\caf\u00e9\\x").c_str());
    ASSERT_NE(a, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(a & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(vt::FolderIsEmpty(nested));
    // This folder holds the café folder, so a subfolder alone is enough to make a folder count as
    // not empty.
    EXPECT_FALSE(vt::FolderIsEmpty(folder.Utf8() + "中文"));
    EXPECT_EQ(vt::WideToUtf8(vt::Utf8ToWide(nested)), nested);
    // A file in the way is named.
    WriteBytes(folder.Wide() + L"file", "x");
    EXPECT_FALSE(vt::MakeFolders(folder.Utf8() + "file\\sub", error));
    EXPECT_NE(error.find("file"), std::string::npos) << error;
    EXPECT_NE(error.find("in the way"), std::string::npos) << error;
}

TEST(UnicodeNames, TheCommandLineTextSplitsBackIntoTheSameArguments) {
    // Each argument strains one quoting rule: an empty one needs a pair of quotes to exist at all,
    // and a backslash before a closing quote must be doubled or it would escape that quote. Two
    // backslashes and a quote, as in the argument starting with a, have to be written as five
    // backslashes and a quote.
    const std::vector<std::string> args = {"C:\\Program Files\\velkaron-record.exe", "--out", "my run",
                                           "", "say \"hi\"", "C:\\dir with space\\", "a\\\\\"b",
                                           "plain\\path", "café 中文", "tab\there"};
    const std::string text = vt::CommandLineText(args);
    EXPECT_NE(text.find(" --out \"my run\" \"\" "), std::string::npos) << text;
    EXPECT_NE(text.find(" plain\\path "), std::string::npos) << text; // nothing added where nothing needs it
    int count = 0;
    // Windows' own parser does the splitting, so the result is judged by the rules that
    // CommandLineToArgvW applies and not by a second helper of the tools.
    wchar_t** wide = CommandLineToArgvW(vt::Utf8ToWide(text).c_str(), &count);
    ASSERT_NE(wide, nullptr);
    std::vector<std::string> back;
    for (int i = 0; i < count; ++i) back.push_back(vt::WideToUtf8(wide[i]));
    // The array and its strings are one allocation, released by this single call, so the arguments
    // are copied into back first.
    LocalFree(wide);
    EXPECT_EQ(back, args) << text;
}

namespace {

std::wstring FolderOfModule(HMODULE module) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L"\\/") + 1);
}

// Puts `folder` first on PATH and makes it the current folder while alive.
class PlantedFolder {
public:
    explicit PlantedFolder(const std::wstring& folder) {
        wchar_t dir[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, dir);
        oldDir_ = dir;
        std::vector<wchar_t> path(32768);
        // On success the call returns the length without the closing null, so the resize cuts the
        // buffer to the text itself. An unset PATH returns 0 and leaves it empty.
        path.resize(GetEnvironmentVariableW(L"PATH", path.data(), 32768));
        oldPath_.assign(path.begin(), path.end());
        SetEnvironmentVariableW(L"PATH", (folder + L";" + oldPath_).c_str());
        SetCurrentDirectoryW(folder.c_str());
    }
    // Must run before the planted folder is deleted, because Windows won't remove a folder that is
    // a process's current one.
    ~PlantedFolder() {
        SetCurrentDirectoryW(oldDir_.c_str());
        SetEnvironmentVariableW(L"PATH", oldPath_.c_str());
    }

private:
    std::wstring oldDir_, oldPath_;
};

} // namespace

TEST(DriverSearch, ToolsUseTheLibrarysDriverNeverOnePlantedInTheCurrentFolderOrOnPath) {
    // GetModuleHandleW finds only a module that is already loaded and adds no reference, so the
    // handle is not freed here.
    const HMODULE library = GetModuleHandleW(L"Velkaron.dll");
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(vt::VelkaronModule(), library);
    const std::wstring libraryFolder = FolderOfModule(library);
    TempFolder planted;
    // A loadable library under each name: the simulated counter driver.
    ASSERT_TRUE(CopyFileW((libraryFolder + L"KCNT.DLL").c_str(), (planted.Wide() + L"KCNT.DLL").c_str(), FALSE));
    // KPLANT.DLL is a name made for this test. It tells a search that wrongly looks in the planted
    // folder from one that merely prefers the library's folder.
    ASSERT_TRUE(CopyFileW((libraryFolder + L"KCNT.DLL").c_str(), (planted.Wide() + L"KPLANT.DLL").c_str(), FALSE));
    {
        // The inner block ends this object's life while planted still exists, which gives the
        // order its destructor needs.
        PlantedFolder plant(planted.Wide());
        const vt::DriverSearch counter = vt::FindDriver(L"KCNT.DLL");
        ASSERT_EQ(counter.outcome, vt::DriverSearch::Loaded) << counter.error;
        EXPECT_EQ(vt::Utf8ToWide(counter.path), libraryFolder + L"KCNT.DLL");
        // The library, asked for a counter board now, uses that same one.
        int32_t window = 0;
        ASSERT_EQ(Velkaron_Init(41, &window, 4, 64, 4), Velkaron_Ok);
        EXPECT_EQ(Velkaron_Term(41), Velkaron_Ok);
        // Equal handles show that the library's own load and the tools' search ended at one and
        // the same module.
        EXPECT_EQ(GetModuleHandleW(L"KCNT.DLL"), counter.module);

        // Only in the current folder and on PATH: not found, and not loaded.
        const vt::DriverSearch plantedOnly = vt::FindDriver(L"KPLANT.DLL");
        EXPECT_EQ(plantedOnly.outcome, vt::DriverSearch::NotFound);
        EXPECT_EQ(GetModuleHandleW(L"KPLANT.DLL"), nullptr);
        EXPECT_NE(plantedOnly.error.find("KPLANT.DLL was not found: looked in " + vt::WideToUtf8(libraryFolder)),
                  std::string::npos)
            << plantedOnly.error;
        // The message lists the places searched, so the planted folder's name in it would mean it
        // had been looked in.
        EXPECT_EQ(plantedOnly.error.find(planted.Utf8()), std::string::npos) << plantedOnly.error;
        // The plant is where a plain load would have taken it from.
        const HMODULE plain = LoadLibraryW(L"KPLANT.DLL");
        // Shows that the copy can be loaded and reached, so the NotFound above comes from where
        // FindDriver looks and not from a useless file.
        EXPECT_NE(plain, nullptr);
        // A loaded DLL's file can't be deleted, so it is released before TempFolder clears the
        // folder.
        if (plain) FreeLibrary(plain);
    }
}

TEST(DriverSearch, ABrokenDriverIsToldApartFromAMissingOne) {
    TempFolder beside;
    // 4096 letters x have no executable header, so the file exists but the Windows loader rejects
    // it.
    WriteBytes(beside.Wide() + L"KBROKEN.DLL", std::string(4096, 'x'));
    const vt::DriverSearch broken = vt::FindDriverBeside(beside.Wide(), L"KBROKEN.DLL");
    EXPECT_EQ(broken.outcome, vt::DriverSearch::NotLoadable);
    // The path is filled in although loading failed, so a tool can say which file is at fault.
    EXPECT_EQ(broken.path, beside.Utf8() + "KBROKEN.DLL");
    EXPECT_NE(broken.error.find("was found at " + beside.Utf8() + "KBROKEN.DLL but cannot be loaded"),
              std::string::npos)
        << broken.error;
    EXPECT_NE(broken.error.find("bad image"), std::string::npos) << broken.error;
    // Same folder, but no file of this name, so only the file's presence separates the two
    // outcomes.
    const vt::DriverSearch missing = vt::FindDriverBeside(beside.Wide(), L"KMISSING.DLL");
    EXPECT_EQ(missing.outcome, vt::DriverSearch::NotFound);
    EXPECT_NE(missing.error.find("KMISSING.DLL was not found: looked in " + beside.Utf8()), std::string::npos)
        << missing.error;
}
