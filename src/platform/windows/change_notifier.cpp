#include "platform/change_notifier.hpp"

#include <windows.h>

#include <future>
#include <mutex>
#include <thread>

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"
#include "platform/path_contains.hpp"
#include "platform/windows/long_path.hpp"
#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {
namespace {

constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                          FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_ATTRIBUTES;
// Larger buffers are refused for folders on network shares.
constexpr size_t kBufferBytes = 64 * 1024;

// One watched tree: its folder handle and the change read under way on it.
struct TreeWatch {
    std::filesystem::path root;
    UniqueHandle folder;
    UniqueHandle done;  // signalled when the read completes
    OVERLAPPED overlapped{};
    std::vector<DWORD> buffer = std::vector<DWORD>(kBufferBytes / sizeof(DWORD));

    DWORD start_read() {
        overlapped = OVERLAPPED{};
        overlapped.hEvent = done.get();
        if (!::ReadDirectoryChangesW(folder.get(), buffer.data(), static_cast<DWORD>(kBufferBytes), TRUE, kFilter,
                                     nullptr, &overlapped, nullptr)) {
            return ::GetLastError();
        }
        return 0;
    }
};

struct PendingWatch {
    std::unique_ptr<TreeWatch> watch;
    std::promise<DWORD> started;
};

bool is_folder(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(win32_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

// ReadDirectoryChangesW watches a whole tree with one handle. Every read is started and
// completed on the notifier's thread, since a thread's pending reads end with it.
struct ChangeNotifier::Impl {
    explicit Impl(ChangeHandler h) : handler(std::move(h)) {}

    ChangeHandler handler;
    UniqueHandle stop{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle wake{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::mutex mu;  // guards pending, skip, trees and ended
    std::vector<PendingWatch> pending;
    bool ended = false;  // the thread takes no more watches
    std::vector<std::filesystem::path> skip;  // absolute, lexically normal
    size_t trees = 0;                          // trees handed over so far; guarded by mu
    std::vector<std::unique_ptr<TreeWatch>> watches;  // the notifier thread's own
    std::thread thread;

    // Judged on real locations (final paths, letter case ignored): a link or junction to the
    // watched folder or out of it must not hide that a skipped folder lies inside.
    bool skipped(const std::filesystem::path& path) {
        std::lock_guard lock(mu);
        return really_inside_any(skip, path);
    }

    // The regular files below a folder that appeared, for the one Create event that lists them.
    std::vector<std::filesystem::path> files_below(const std::filesystem::path& folder) {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code kind_ec;
            const auto status = it->symlink_status(kind_ec);
            if (kind_ec) continue;
            if (status.type() == std::filesystem::file_type::directory && skipped(it->path())) {
                it.disable_recursion_pending();
            } else if (status.type() == std::filesystem::file_type::regular && !skipped(it->path())) {
                files.push_back(it->path());
            }
        }
        return files;
    }

    void report(TreeWatch& watch, DWORD bytes) {
        if (bytes == 0) {
            // More changes happened than the buffer holds: they are lost.
            handler(ErrorChain::notify("change notification buffer overflowed; examining the watched folder again"));
            handler(ChangeEvent{ChangeKind::Rescan, {watch.root}});
            return;
        }
        const auto* base = reinterpret_cast<const BYTE*>(watch.buffer.data());
        for (DWORD offset = 0;;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + offset);
            const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(WCHAR));
            const std::filesystem::path path = watch.root / std::filesystem::path(name);
            if (!skipped(path)) {
                switch (info->Action) {
                    case FILE_ACTION_ADDED:
                    case FILE_ACTION_RENAMED_NEW_NAME:
                        if (is_folder(path)) {
                            auto files = files_below(path);
                            if (!files.empty()) handler(ChangeEvent{ChangeKind::Create, std::move(files)});
                        } else {
                            handler(ChangeEvent{info->Action == FILE_ACTION_ADDED ? ChangeKind::Create
                                                                                   : ChangeKind::Modify,
                                                {path}});
                        }
                        break;
                    case FILE_ACTION_MODIFIED:
                    case FILE_ACTION_RENAMED_OLD_NAME: handler(ChangeEvent{ChangeKind::Modify, {path}}); break;
                    case FILE_ACTION_REMOVED: handler(ChangeEvent{ChangeKind::Remove, {path}}); break;
                    default: handler(ChangeEvent{ChangeKind::Other, {path}}); break;
                }
            }
            if (info->NextEntryOffset == 0) break;
            offset += info->NextEntryOffset;
        }
    }

    void take_pending() {
        std::vector<PendingWatch> added;
        {
            std::lock_guard lock(mu);
            added.swap(pending);
        }
        for (PendingWatch& p : added) {
            const DWORD error = p.watch->start_read();
            p.started.set_value(error);
            if (error == 0) watches.push_back(std::move(p.watch));
        }
    }

    void run() {
        for (;;) {
            std::vector<HANDLE> handles = {stop.get(), wake.get()};
            for (const auto& w : watches) handles.push_back(w->done.get());
            const DWORD signalled =
                ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
            if (signalled == WAIT_OBJECT_0) break;
            if (signalled == WAIT_OBJECT_0 + 1) {
                take_pending();
                continue;
            }
            if (signalled < WAIT_OBJECT_0 + 2 || signalled >= WAIT_OBJECT_0 + handles.size()) {
                handler(platform::os_error(static_cast<int>(::GetLastError()))
                            .context("failed to wait for change notifications"));
                break;
            }
            const size_t index = signalled - WAIT_OBJECT_0 - 2;
            TreeWatch& watch = *watches[index];
            DWORD bytes = 0;
            if (::GetOverlappedResult(watch.folder.get(), &watch.overlapped, &bytes, FALSE)) {
                report(watch, bytes);
            } else if (::GetLastError() == ERROR_NOTIFY_ENUM_DIR) {
                report(watch, 0);
            } else {
                handler(platform::os_error(static_cast<int>(::GetLastError())).context("failed to read changes"));
            }
            if (const DWORD error = watch.start_read(); error != 0) {
                handler(platform::os_error(static_cast<int>(error)).context("stopped watching a folder"));
                watches.erase(watches.begin() + static_cast<std::ptrdiff_t>(index));
            }
        }
        {
            // A watch handed over while the thread was ending must not wait for it forever.
            std::lock_guard lock(mu);
            ended = true;
            for (PendingWatch& p : pending) p.started.set_value(ERROR_OPERATION_ABORTED);
            pending.clear();
        }
        for (auto& w : watches) {
            DWORD bytes = 0;
            if (::CancelIoEx(w->folder.get(), &w->overlapped) || ::GetLastError() != ERROR_NOT_FOUND)
                ::GetOverlappedResult(w->folder.get(), &w->overlapped, &bytes, TRUE);
        }
        watches.clear();
    }
};

Result<std::unique_ptr<ChangeNotifier>> ChangeNotifier::create(ChangeHandler handler) {
    auto impl = std::make_unique<Impl>(std::move(handler));
    if (!impl->stop || !impl->wake) return platform::os_error(static_cast<int>(::GetLastError()));
    impl->thread = std::thread([raw = impl.get()] { raw->run(); });
    return std::unique_ptr<ChangeNotifier>(new ChangeNotifier(std::move(impl)));
}

ChangeNotifier::ChangeNotifier(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChangeNotifier::~ChangeNotifier() {
    ::SetEvent(impl_->stop.get());
    if (impl_->thread.joinable()) impl_->thread.join();
}

Status ChangeNotifier::watch_tree(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& skip) {
    if (platform::holds_nul(folder)) return platform::nul_path_error();
    {
        std::lock_guard lock(impl_->mu);
        for (const auto& s : skip) impl_->skip.push_back(absolute_lexical(s));
    }
    if (impl_->skipped(folder)) return {};
    auto watch = std::make_unique<TreeWatch>();
    watch->root = folder;
    watch->folder.reset(::CreateFileW(win32_path(folder).c_str(), FILE_LIST_DIRECTORY, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!watch->folder) return platform::os_error(static_cast<int>(::GetLastError()));
    watch->done.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!watch->done) return platform::os_error(static_cast<int>(::GetLastError()));
    std::future<DWORD> started;
    {
        std::lock_guard lock(impl_->mu);
        if (impl_->ended) return platform::os_error(ERROR_OPERATION_ABORTED);
        // One wait covers every tree, the stop and the wake-up event.
        if (impl_->trees + 2 >= MAXIMUM_WAIT_OBJECTS) return platform::os_error(ERROR_TOO_MANY_OPEN_FILES);
        ++impl_->trees;
        impl_->pending.push_back(PendingWatch{std::move(watch), {}});
        started = impl_->pending.back().started.get_future();
    }
    ::SetEvent(impl_->wake.get());
    if (const DWORD error = started.get(); error != 0) return platform::os_error(static_cast<int>(error));
    return {};
}

}  // namespace pelmarin::platform
