/*
 * Checks how paths are rewritten as text before they are stored or handed to Win32, mostly through
 * tables of a given and an expected form. absolute_lexically and its relatives produce the stored
 * form, which keeps verbatim and share roots as well as names that Windows would change.
 * win32_path produces the form for system calls and adds the verbatim prefix where the path is
 * long or holds such a name. The tables compare text alone, so their drives and shares need not
 * exist; the last test creates and deletes real folders and files.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/lexical_path.hpp"
#include "platform/folders.hpp"
#include "platform/path_contains.hpp"
#include "platform/paths.hpp"
#include "platform/windows/long_path.hpp"

namespace pelmarin::platform {
namespace {

// Gives the prefix expected for relative paths. At a drive root the system returns "C:\", and the
// trailing separator is dropped so that adding "\in" gives "C:\in" and not "C:\\in".
std::wstring current_folder() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = ::GetCurrentDirectoryW(MAX_PATH, buffer);
    std::wstring folder(buffer, n);
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

// A path of the given length under C:\, a separator every 40 characters.
std::wstring drive_path_of_length(std::size_t length) {
    // The first separator lands at index 40, then at 80, 120 and so on. That keeps components at
    // 39 characters or fewer, far below the 255 a file system allows for one name, so that the
    // total length is what the cases test.
    std::wstring path = L"C:\\v";
    while (path.size() < length) path += path.size() % 40 == 0 ? L'\\' : L'd';
    // A length such as 241 would end on the separator at index 240. Putting a letter there keeps
    // the length and avoids a trailing separator, which would be a case of its own.
    if (path.back() == L'\\') path.back() = L'e';
    return path;
}

// Both forms are kept as strings and compared with native(): comparing path objects would treat
// "/" and "\" as equal and hide a separator that was not converted.
struct Case {
    const char* what;
    std::wstring given;
    std::wstring expected;
};

// The stored form of a path typed on the command line: verbatim paths keep their form (the
// library's own absolute() turns "\\?\Z:\x" into "Z:\?\Z:\x"), and "/" is stored as "\".
TEST(LongAndVerbatimPaths, AbsoluteFormsOfTypedPaths) {
    const std::wstring here = current_folder();
    const std::vector<Case> cases = {
        {"verbatim drive", LR"(\\?\Z:\tmp\in\f.md)", LR"(\\?\Z:\tmp\in\f.md)"},
        {"verbatim share", LR"(\\?\UNC\server\share\in\f.md)", LR"(\\?\UNC\server\share\in\f.md)"},
        {"verbatim with a doubled separator", LR"(\\?\Z:\tmp\\in\f.md)", LR"(\\?\Z:\tmp\in\f.md)"},
        {"drive", LR"(Z:\data\.\in\..\f.md)", LR"(Z:\data\f.md)"},
        {"drive with a trailing separator", LR"(Z:\data\in\)", LR"(Z:\data\in)"},
        {"share", LR"(\\server\share\notes\.\a.md)", LR"(\\server\share\notes\a.md)"},
        {"share typed with slashes", LR"(//server/share/notes/a.md)", LR"(\\server\share\notes\a.md)"},
        {"relative", LR"(in\f.md)", here + LR"(\in\f.md)"},
        {"relative with slashes", LR"(in/sub/f.md)", here + LR"(\in\sub\f.md)"},
        {"slash-typed drive", LR"(Z:/data/in/f.md)", LR"(Z:\data\in\f.md)"},
        {"mixed separators", LR"(Z:/data\in/f.md)", LR"(Z:\data\in\f.md)"},
        {"empty", L"", here},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // In the "drive" row "." is dropped and "in" is cancelled by "..", so Z:\data\.\in\..\f.md
        // becomes Z:\data\f.md. The empty path becomes the current folder.
        EXPECT_EQ(platform::absolute_lexically(std::filesystem::path(c.given)).native(), c.expected);
    }
    // Unlike absolute_lexically, make_absolute keeps a trailing separator. It also leaves a
    // verbatim path untouched, dots and slashes included, since Windows takes the text after
    // "\\?\" literally.
    EXPECT_EQ(make_absolute(std::filesystem::path(LR"(Z:/data/in/)")).native(), LR"(Z:\data\in\)");
    EXPECT_EQ(make_absolute(std::filesystem::path(LR"(\\?\Z:/kept\.\as/typed)")).native(),
              LR"(\\?\Z:/kept\.\as/typed)");
}

// A name found in a folder keeps its spelling in the stored form: GetFullPathNameW alone drops a
// trailing dot or space and turns a device name into "\\.\COM1", another file than the one found.
TEST(LongAndVerbatimPaths, AbsoluteFormsKeepNamesOrdinaryPathsWouldChange) {
    const std::wstring here = current_folder();
    const std::vector<Case> cases = {
        {"device name with an extension", LR"(Z:\in\COM1.md)", LR"(Z:\in\COM1.md)"},
        {"device name", LR"(Z:\in\nul)", LR"(Z:\in\nul)"},
        {"trailing dot", LR"(Z:\in\trail.)", LR"(Z:\in\trail.)"},
        {"trailing dot and space", LR"(Z:\in\bad. )", LR"(Z:\in\bad. )"},
        {"folder with a trailing dot", LR"(Z:/in/dir./inner.md)", LR"(Z:\in\dir.\inner.md)"},
        {"dots before and after", LR"(Z:\in\.\x\..\dir.\.\sub\..\con)", LR"(Z:\in\dir.\con)"},
        {"relative", LR"(in\space )", here + LR"(\in\space )"},
        {"relative device name", L"lpt9", here + L"\\lpt9"},
        {"share", LR"(\\server\share\in\aux.txt)", LR"(\\server\share\in\aux.txt)"},
        {"ordinary names are folded as before", LR"(Z:\in\x\..\a.md)", LR"(Z:\in\a.md)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only a component that is exactly "." or ".." is folded. In
        // Z:\in\.\x\..\dir.\.\sub\..\con the names x and sub cancel out, while "dir." stays and
        // gives Z:\in\dir.\con.
        EXPECT_EQ(platform::absolute_lexically(std::filesystem::path(c.given)).native(), c.expected);
    }
    EXPECT_EQ(make_absolute(std::filesystem::path(LR"(Z:\in\trail.\)")).native(), LR"(Z:\in\trail.\)");
}

// A target root in verbatim or share form is absolute: a check on the library's is_absolute()
// alone refuses it as a relative root.
TEST(LongAndVerbatimPaths, VerbatimAndShareRootsAreAbsolute) {
    // "Z:vault" depends on the current folder of drive Z and "\vault" on the current drive, so
    // neither counts as absolute although each has part of a root.
    const std::vector<std::pair<std::wstring, bool>> cases = {
        {LR"(\\?\Z:\vault)", true},  {LR"(\\?\UNC\server\share\v)", true},
        {LR"(\\server\share\v)", true}, {LR"(Z:\vault)", true},
        {LR"(Z:vault)", false},           {LR"(\vault)", false},
        {LR"(vault\notes)", false},      {L"", false},
    };
    for (const auto& [path, absolute] : cases) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        EXPECT_EQ(is_absolute_path(std::filesystem::path(path)), absolute);
    }
}

// Paths that the worker rebuilds from their components keep a root the library cannot parse.
TEST(LongAndVerbatimPaths, LexicalFormsKeepVerbatimAndShareRoots) {
    // In each row root followed by relative gives path again, so the separator after the root
    // belongs to the root and relative never starts with one.
    struct Split {
        std::wstring path, root, relative;
    };
    const std::vector<Split> splits = {
        {LR"(\\?\Z:\vault\notes)", LR"(\\?\Z:\)", LR"(vault\notes)"},
        {LR"(\\?\Z:)", LR"(\\?\Z:)", L""},
        {LR"(\\?\UNC\server\share\vault)", LR"(\\?\UNC\server\share\)", L"vault"},
        {LR"(\\?\unc\server\share)", LR"(\\?\unc\server\share)", L""},
        {LR"(\\server\share\vault\a.md)", LR"(\\server\share\)", LR"(vault\a.md)"},
        {LR"(\\.\pipe\name)", LR"(\\.\pipe\)", L"name"},
        {LR"(C:\vault)", LR"(C:\)", L"vault"},
        {LR"(vault\a.md)", L"", LR"(vault\a.md)"},
    };
    for (const auto& s : splits) {
        SCOPED_TRACE(path_to_text(s.path));
        // The "unc" row is recognised in lower case and yet comes back as it was spelled.
        const PathRoot split = split_root(s.path);
        EXPECT_EQ(split.root.native(), s.root);
        EXPECT_EQ(split.relative.native(), s.relative);
    }
    const std::vector<Case> cases = {
        {"verbatim, dots", LR"(\\?\Z:\vault\.\notes\\a.md)", LR"(\\?\Z:\vault\notes\a.md)"},
        {"verbatim share", LR"(\\?\UNC\server\share\vault\.\a.md)", LR"(\\?\UNC\server\share\vault\a.md)"},
        {"share", LR"(\\server\share\vault\\a.md)", LR"(\\server\share\vault\a.md)"},
        {"drive typed with a slash", LR"(Z:/vault\notes)", LR"(Z:\vault\notes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops "." and empty components and turns "/" into "\", leaving the root whole, doubled
        // leading separators included.
        EXPECT_EQ(platform::without_dot_components(c.given).native(), c.expected);
    }
    // normal_lexically also folds "..", so notes\.. disappears. A final "." leaves its separator
    // behind, as the next line shows, just as the library's lexically_normal() does.
    EXPECT_EQ(platform::normal_lexically(LR"(\\?\Z:\vault\notes\..\a.md)").native(), LR"(\\?\Z:\vault\a.md)");
    EXPECT_EQ(platform::normal_lexically(LR"(\\server\share\vault\.)").native(), LR"(\\server\share\vault\)");
    EXPECT_EQ(platform::normal_lexically(LR"(\\?\Z:\)").native(), LR"(\\?\Z:\)");
    EXPECT_EQ(platform::absolute_lexical(LR"(\\?\Z:\in\.\sub)").native(), LR"(\\?\Z:\in\sub)");
    // The library's own lexically_relative() gives nothing for a path with "Z:" among its components.
    EXPECT_EQ(platform::relative_lexically(LR"(\\?\Z:\vault\notes\a.md)", LR"(\\?\Z:\vault)").native(), LR"(notes\a.md)");
    // Drive letters match without regard to case: \\?\z: lies below \\?\Z:.
    EXPECT_EQ(platform::relative_lexically(LR"(\\?\z:\vault\notes)", LR"(\\?\Z:\)").native(), LR"(vault\notes)");
    EXPECT_EQ(platform::relative_lexically(LR"(\\?\UNC\server\share\vault\a.md)", LR"(\\?\UNC\server\share\vault)").native(),
              L"a.md");
    // Equal paths give "." while paths on different drives give an empty result, so a caller can
    // tell "the same folder" from "not below it".
    EXPECT_EQ(platform::relative_lexically(LR"(\\?\Z:\vault)", LR"(\\?\Z:\vault)").native(), L".");
    EXPECT_EQ(platform::relative_lexically(LR"(\\?\Y:\vault\a.md)", LR"(\\?\Z:\vault)").native(), L"");
    EXPECT_EQ(platform::relative_lexically(LR"(Z:\vault\notes)", LR"(Z:\vault)").native(), L"notes");
}

// Without the long-path system setting Win32 file calls refuse a path of MAX_PATH characters or
// more (CreateDirectoryW from MAX_PATH - 12) unless it is verbatim. Wine has no such limit, so
// the form handed to the calls is checked here.
TEST(LongAndVerbatimPaths, LongPathsReachWin32CallsInVerbatimForm) {
    const std::wstring here = current_folder();
    const std::wstring deep = drive_path_of_length(300);
    // substr(3) removes "C:\" and leaves 297 characters to hang below another root.
    const std::wstring share = LR"(\\server\share\)" + deep.substr(3);
    // Two names of 150 characters pass the limit for a whole path, yet each stays below the 255
    // allowed for one name.
    const std::wstring relative = std::wstring(150, L'r') + L"\\" + std::wstring(150, L's');
    const std::vector<Case> cases = {
        {"short drive path", LR"(C:\vault\a.md)", LR"(C:\vault\a.md)"},
        {"short path typed with slashes", LR"(C:/vault/a.md)", LR"(C:/vault/a.md)"},
        {"just short of the limit", drive_path_of_length(247), drive_path_of_length(247)},
        {"at the limit", drive_path_of_length(248), LR"(\\?\)" + drive_path_of_length(248)},
        {"long drive path", deep, LR"(\\?\)" + deep},
        {"long path with slashes and dots", LR"(C:/)" + deep.substr(3) + LR"(/./x/../a.md)",
         LR"(\\?\)" + deep + LR"(\a.md)"},
        {"long share path", share, LR"(\\?\UNC\server\share\)" + deep.substr(3)},
        {"long relative path", relative, LR"(\\?\)" + here + L"\\" + relative},
        {"long verbatim path", LR"(\\?\)" + deep, LR"(\\?\)" + deep},
        {"long verbatim share path", LR"(\\?\UNC\server\share\)" + deep.substr(3),
         LR"(\\?\UNC\server\share\)" + deep.substr(3)},
        {"long device path", LR"(\\.\)" + deep, LR"(\\.\)" + deep},
        {"short path to a device name", LR"(C:\in\COM1.md)", LR"(\\?\C:\in\COM1.md)"},
        {"short path with a trailing dot", LR"(C:/in/trail.)", LR"(\\?\C:\in\trail.)"},
        {"short path through a folder with a trailing space", LR"(C:\in\dir \a.md)", LR"(\\?\C:\in\dir \a.md)"},
        {"relative device name", L"con", LR"(\\?\)" + here + L"\\con"},
        {"share path to a device name", LR"(\\server\share\aux)", LR"(\\?\UNC\server\share\aux)"},
        {"device path", LR"(\\.\COM1)", LR"(\\.\COM1)"},
        {"a name that only looks like a device", LR"(C:\in\console.md)", LR"(C:\in\console.md)"},
        {"empty", L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // MAX_PATH is 260, and less the 12 that CreateDirectoryW keeps back that is 248, so 247
        // characters pass unchanged and 248 get the prefix. Windows does not resolve dots or
        // slashes behind the prefix, so they must be resolved before it is added: the row ending
        // in /./x/../a.md becomes \a.md below the deep folder. Short ordinary paths keep even
        // their slashes, and device paths are left alone at any length.
        EXPECT_EQ(win32_path(std::filesystem::path(c.given)), c.expected);
    }
}

// The layer's own folder creation and removal reach past MAX_PATH, and a deep folder is created
// however it was typed.
TEST(LongAndVerbatimPaths, FoldersAreCreatedAndFilesDeletedAtAnyDepth) {
    // The process id keeps runs that happen at the same time out of each other's folders.
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / (L"pelmarin-long-" + std::to_wstring(::GetCurrentProcessId()));
    std::filesystem::path deep = base;
    // Eight names of 40 letters with their separators add 328 characters, so the path is past
    // MAX_PATH wherever the temporary folder lies.
    for (int i = 0; i < 8; ++i) deep /= std::wstring(40, static_cast<wchar_t>(L'a' + i));
    ASSERT_GT(deep.native().size(), 300u);
    EXPECT_EQ(create_folders(deep), 0);
    EXPECT_EQ(create_folders(deep), 0) << "an existing folder is no failure";
    const auto file = deep / L"f.md";
    // This is a direct system call, so the test has to convert the path itself.
    HANDLE h = ::CreateFileW(win32_path(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
    EXPECT_EQ(create_folders(file), ERROR_DIRECTORY) << "a file in the way";
    // The handle had to be closed first: it was opened without sharing, which would have blocked
    // the delete.
    EXPECT_EQ(delete_file(file), 0);
    EXPECT_EQ(delete_file(file), 0) << "a file already gone";
    // delete_file returns 0 for a missing file too, so its result alone does not prove that the
    // file went away.
    EXPECT_EQ(::GetFileAttributesW(win32_path(file).c_str()), INVALID_FILE_ATTRIBUTES);
    std::error_code ec;
    // The library call gets the verbatim prefix by hand to reach the deep folders, and the error
    // code keeps a failed cleanup from throwing.
    std::filesystem::remove_all(LR"(\\?\)" + base.native(), ec);
}

}  // namespace
}  // namespace pelmarin::platform
