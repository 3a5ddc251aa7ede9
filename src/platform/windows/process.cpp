/*
 * Starts child programs on Windows, either waiting for them and collecting their output or leaving
 * them to run alone. Both public functions refuse an empty argv, open the null device and go
 * through start_process, which builds the environment block and limits which handles the child
 * inherits. The capturing path then closes its copies of the child's handles, reads both pipes to
 * their end, and only afterwards waits for the exit code. The detached path closes the process and
 * thread handles at once and hands back the process id.
 */
#include "platform/process.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <thread>

#include "platform/os_error.hpp"
#include "platform/windows/command_line_quote.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {
namespace {

// Reads the calling thread's last error code, so it has to run right after the failed call;
// another Win32 call in between may overwrite the code.
ErrorChain last_error() { return platform::os_error(static_cast<int>(::GetLastError())); }

bool same_name(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towupper(x) == std::towupper(y);
           });
}

// The caller's environment with the changes applied, as the block CreateProcessW takes. Variable
// names compare without case on Windows.
std::wstring child_environment(const std::vector<EnvChange>& changes) {
    // Each entry is a "NAME=value" string. If the system gives no block, the list starts empty and
    // the child gets only the changes.
    std::vector<std::wstring> entries;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
        ::FreeEnvironmentStringsW(block);
    }
    auto name_of = [](const std::wstring& entry) {
        // Entries such as "=C:=C:\dir" begin with the separator itself.
        const size_t eq = entry.find(L'=', 1);
        return std::wstring_view(entry).substr(0, eq);
    };
    for (const EnvChange& change : changes) {
        const std::wstring name = wide_from_utf8(change.name);
        // Old entries go first, whether the change sets or removes the variable, so no name
        // appears twice and a later change to the same name wins. A change without a value stops
        // here and leaves the variable unset.
        std::erase_if(entries, [&](const std::wstring& e) { return same_name(name_of(e), name); });
        if (change.value) entries.push_back(name + L"=" + wide_from_utf8(*change.value));
    }
    std::wstring block;
    for (const std::wstring& e : entries) {
        block += e;
        block += L'\0';
    }
    // One more NUL after the last entry's own ends the block: A=1 and B=2 become "A=1\0B=2\0\0".
    block += L'\0';
    return block;
}

// Reads the pipe to its end.
std::string drain(HANDLE pipe) {
    // A failed read ends the loop just as the end of the pipe does, and what arrived before it is
    // returned. The end comes only once every write handle to the pipe is closed, in this process
    // and in others.
    std::string out;
    char buffer[65536];
    DWORD n = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
    return out;
}

// Starts argv[0] (a path; no search) with the three standard handles given, which are the only
// handles the child inherits even while other threads start processes too.
Result<PROCESS_INFORMATION> start_process(const std::vector<std::string>& argv, const std::vector<EnvChange>& env,
                                          std::array<HANDLE, 3> std_handles, DWORD extra_flags,
                                          const std::optional<std::filesystem::path>& working_folder) {
    // The first call is expected to fail; it is made only to learn how many bytes a list with one
    // attribute needs.
    SIZE_T attribute_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
    std::vector<char> attribute_storage(attribute_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size)) return last_error();
    // Declared after the storage, so the list is deleted before the bytes it lives in are freed,
    // on each return from here on.
    struct AttributeListOwner {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttributeListOwner() { ::DeleteProcThreadAttributeList(list); }
    } attribute_owner{attributes};
    // The same handle may stand for two streams; the list must name it once.
    std::vector<HANDLE> inherited;
    for (HANDLE h : std_handles)
        if (std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
    if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                     inherited.size() * sizeof(HANDLE), nullptr, nullptr))
        return last_error();

    STARTUPINFOEXW startup{};
    // The size of the extended structure, not of the STARTUPINFOW inside it; together with
    // EXTENDED_STARTUPINFO_PRESENT it makes the system read the attribute list.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = std_handles[0];
    startup.StartupInfo.hStdOutput = std_handles[1];
    startup.StartupInfo.hStdError = std_handles[2];
    startup.lpAttributeList = attributes;

    const std::wstring application = wide_from_utf8(argv[0]);
    // Not const, because CreateProcessW may write into the command line buffer.
    std::wstring command_line = quoted_command_line(argv);
    std::wstring environment = child_environment(env);
    PROCESS_INFORMATION started{};
    // Inheritance must be TRUE for the handle list to work; the list then narrows it to the
    // handles named, which must themselves be inheritable. On success the caller owns both the
    // process and the thread handle.
    if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | extra_flags, environment.data(),
                          working_folder ? working_folder->c_str() : nullptr, &startup.StartupInfo, &started))
        return last_error();
    return started;
}

// The null device, inheritable, for a child's standard streams.
UniqueHandle open_null_device() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return UniqueHandle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inheritable, OPEN_EXISTING, 0, nullptr));
}

}  // namespace

Result<ProcessOutput> run_process_capture(const std::vector<std::string>& argv, const std::vector<EnvChange>& env) {
    if (argv.empty()) return ErrorChain::message("no program to run");

    // Both ends of each pipe start out inheritable. The child needs that of the write ends, while
    // the read ends lose it again below.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE raw_read = nullptr;
    HANDLE raw_write = nullptr;
    if (!::CreatePipe(&raw_read, &raw_write, &inheritable, 0)) return last_error().context("failed to create pipe");
    UniqueHandle out_read(raw_read), out_write(raw_write);
    if (!::CreatePipe(&raw_read, &raw_write, &inheritable, 0)) return last_error().context("failed to create pipe");
    UniqueHandle err_read(raw_read), err_write(raw_write);
    ::SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
    UniqueHandle null_input = open_null_device();
    if (!null_input) return last_error().context("failed to open NUL");

    PEL_TRY(PROCESS_INFORMATION started,
            start_process(argv, env, {null_input.get(), out_write.get(), err_write.get()}, CREATE_NO_WINDOW,
                          std::nullopt)
                .context_text("failed to start " + argv[0]));
    UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);
    // The child has its own copies by now. While a write end stays open here, the reads below
    // would never see the end of the pipe.
    out_write.reset();
    err_write.reset();
    null_input.reset();

    ProcessOutput result;
    // Both pipes are read at once, so a child that fills one while this side waits on the other
    // cannot stall.
    std::thread err_reader([&] { result.err = drain(err_read.get()); });
    // Reading comes before waiting for the process: a child blocked on a full pipe would never
    // exit.
    result.out = drain(out_read.get());
    // The reader thread writes into result, so it must finish before result is used or returned.
    err_reader.join();

    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    if (!::GetExitCodeProcess(process.get(), &code)) return last_error().context("failed to wait for " + argv[0]);
    // Windows exit codes are unsigned, so large ones turn negative: 0xC0000005 becomes
    // -1073741819.
    result.exit_code = static_cast<int>(code);
    return result;
}

}  // namespace pelmarin::platform

namespace pelmarin::platform {

Result<std::uint32_t> spawn_detached(const std::vector<std::string>& argv, const std::vector<EnvChange>& env,
                                     const std::optional<std::filesystem::path>& working_folder) {
    if (argv.empty()) return ErrorChain::message("no program to run");
    UniqueHandle null_device = open_null_device();
    if (!null_device) return last_error().context("failed to open NUL");
    // No console and a process group of its own: the program outlives the caller's console and
    // does not receive its Ctrl+C.
    PEL_TRY(PROCESS_INFORMATION started,
            start_process(argv, env, {null_device.get(), null_device.get(), null_device.get()},
                          DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, working_folder)
                .context_text("failed to start " + argv[0]));
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    // With the handles closed, nothing here keeps the id reserved: once the program has ended, the
    // system may give it to another process.
    return static_cast<std::uint32_t>(started.dwProcessId);
}

}  // namespace pelmarin::platform
