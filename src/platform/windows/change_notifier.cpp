#include "platform/change_notifier.hpp"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/dir_walk.hpp"
#include "platform/paths.hpp"
#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {
namespace {

bool is_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

ChangeKind kind_of(DWORD action) {
    switch (action) {
        case FILE_ACTION_ADDED: return ChangeKind::Create;
        case FILE_ACTION_REMOVED: return ChangeKind::Remove;
        case FILE_ACTION_MODIFIED:
        case FILE_ACTION_RENAMED_OLD_NAME:
        case FILE_ACTION_RENAMED_NEW_NAME: return ChangeKind::Modify;
        default: return ChangeKind::Other;
    }
}

// One watched tree: ReadDirectoryChangesW on its root with the whole subtree, on a thread of its own.
struct Watch {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> skip;
    UniqueHandle handle;
    std::thread thread;
};

}  // namespace

struct ChangeNotifier::Impl {
    ChangeHandler handler;
    std::mutex mutex;  // the handler is called by one watch thread at a time
    std::atomic<bool> stopping{false};
    UniqueHandle stop_event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::vector<std::unique_ptr<Watch>> watches;

    void deliver(ChangeNotice notice) {
        std::lock_guard lock(mutex);
        handler(std::move(notice));
    }

    bool skipped(const Watch& w, const std::filesystem::path& path) const {
        for (const auto& s : w.skip)
            if (is_below(path, s)) return true;
        return false;
    }

    // A folder that appears is reported with the files already in it (moved in whole, or filled
    // before its own notification was read).
    ChangeEvent created_folder(const Watch& w, const std::filesystem::path& folder) const {
        ChangeEvent event{ChangeKind::Create, {folder}};
        DirWalk walk(folder);
        for (;;) {
            auto next = walk.next();
            if (!next || !*next) break;
            if (!skipped(w, (*next)->path)) event.paths.push_back((*next)->path);
        }
        return event;
    }

    void run(Watch& w) {
        alignas(DWORD) static thread_local char buffer[64 * 1024];
        const DWORD filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                             FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
        UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        auto fail = [&](DWORD err) {
            deliver(ErrorChain::os(static_cast<int>(err)).context("failed to watch " + path_to_text(w.folder)));
        };
        if (!ready) return fail(::GetLastError());
        while (!stopping) {
            OVERLAPPED pending{};
            pending.hEvent = ready.get();
            ::ResetEvent(ready.get());
            if (!::ReadDirectoryChangesW(w.handle.get(), buffer, sizeof buffer, TRUE, filter, nullptr, &pending, nullptr))
                return fail(::GetLastError());
            const HANDLE waits[2] = {ready.get(), stop_event.get()};
            const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            DWORD got = 0;
            if (woke != WAIT_OBJECT_0) {
                // Stopping: the pending read must end before its buffer and OVERLAPPED go away.
                ::CancelIoEx(w.handle.get(), &pending);
                ::GetOverlappedResult(w.handle.get(), &pending, &got, TRUE);
                return;
            }
            if (!::GetOverlappedResult(w.handle.get(), &pending, &got, TRUE)) {
                const DWORD err = ::GetLastError();
                if (err != ERROR_NOTIFY_ENUM_DIR) return fail(err);
                got = 0;
            }
            if (got == 0) {
                // The system's buffer overflowed: what changed is unknown.
                deliver(ChangeEvent{ChangeKind::Rescan, {w.folder}});
                continue;
            }
            for (size_t offset = 0;;) {
                const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer + offset);
                const std::filesystem::path path =
                    w.folder / std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
                if (!skipped(w, path)) {
                    const ChangeKind kind = kind_of(info->Action);
                    const bool folder_appeared =
                        (kind == ChangeKind::Create || info->Action == FILE_ACTION_RENAMED_NEW_NAME) &&
                        (::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) &&
                        ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
                    deliver(folder_appeared ? created_folder(w, path) : ChangeEvent{kind, {path}});
                }
                if (info->NextEntryOffset == 0) break;
                offset += info->NextEntryOffset;
            }
        }
    }

    ~Impl() {
        stopping = true;
        ::SetEvent(stop_event.get());
        for (auto& w : watches)
            if (w->thread.joinable()) w->thread.join();
    }
};

ChangeNotifier::ChangeNotifier(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChangeNotifier::~ChangeNotifier() = default;

Result<std::unique_ptr<ChangeNotifier>> ChangeNotifier::create(ChangeHandler handler) {
    auto impl = std::make_unique<Impl>();
    if (!impl->stop_event) return ErrorChain::os(static_cast<int>(::GetLastError()));
    impl->handler = std::move(handler);
    return std::unique_ptr<ChangeNotifier>(new ChangeNotifier(std::move(impl)));
}

Status ChangeNotifier::watch_tree(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& skip) {
    auto watch = std::make_unique<Watch>();
    watch->folder = folder;
    watch->skip = skip;
    watch->handle.reset(::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!watch->handle) return ErrorChain::os(static_cast<int>(::GetLastError()));
    Watch* w = watch.get();
    Impl* impl = impl_.get();
    watch->thread = std::thread([impl, w] { impl->run(*w); });
    impl_->watches.push_back(std::move(watch));
    return {};
}

}  // namespace pelmarin::platform
