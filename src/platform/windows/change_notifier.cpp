#include "platform/change_notifier.hpp"

#include <windows.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "platform/dir_walk.hpp"
#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/watch_skip_list.hpp"
#include "platform/windows/long_path.hpp"
#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {
namespace {

constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                          FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_ATTRIBUTES;
// Larger buffers are refused for folders on network shares.
constexpr size_t kBufferBytes = 64 * 1024;
// How often each watched folder's path is looked at again (see still_at_its_path).
constexpr DWORD kLookEveryMs = 1000;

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

    // Ends the read under way and waits until the system is done with its buffer.
    void cancel_read() {
        DWORD bytes = 0;
        if (::CancelIoEx(folder.get(), &overlapped) || ::GetLastError() != ERROR_NOT_FOUND)
            ::GetOverlappedResult(folder.get(), &overlapped, &bytes, TRUE);
    }
};

// Whether the folder at the tree's path is still the one its handle watches. A folder renamed
// away or replaced says nothing through its handle, and neither does one deleted while the
// handle keeps it pending (as Wine does, and as any process can from outside Wine). Only a sure
// answer counts: missing, refused (a folder pending deletion cannot be opened) or another
// folder; any other failure to look is left to the next look.
bool still_at_its_path(const TreeWatch& watch) {
    UniqueHandle now(::CreateFileW(win32_path(watch.root).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!now) {
        const DWORD error = ::GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_ACCESS_DENIED;
    }
    BY_HANDLE_FILE_INFORMATION watched{};
    BY_HANDLE_FILE_INFORMATION found{};
    if (!::GetFileInformationByHandle(watch.folder.get(), &watched) || !::GetFileInformationByHandle(now.get(), &found))
        return true;
    return watched.dwVolumeSerialNumber == found.dwVolumeSerialNumber &&
           watched.nFileIndexHigh == found.nFileIndexHigh && watched.nFileIndexLow == found.nFileIndexLow;
}

struct PendingWatch {
    std::unique_ptr<TreeWatch> watch;
    std::promise<DWORD> started;
};

bool is_folder(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(win32_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A change is reported by its path below the watched folder, "\" between the names. A name
// listed by a file system made on Linux may hold "\" itself, or ":" or "/"; one that turns the
// path into something other than names below the folder ("..\x", "C:\x") is passed over, as is
// one that no file call takes. A "\" in a name that reads as names below the folder is no
// danger: that path names a file below the folder, or none.
bool usable_relative_name(std::wstring_view name) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = std::min(name.find(L'\\', from), name.size());
        const std::wstring_view part = name.substr(from, end - from);
        if (part.empty() || part == L"." || part == L".." || !usable_listed_name(std::filesystem::path(part)))
            return false;
        if (end == name.size()) return true;
        from = end + 1;
    }
}

std::filesystem::path joined_as_text(const std::filesystem::path& folder, std::wstring_view name) {
    std::wstring text = folder.native();
    if (!text.empty() && text.back() != L'\\') text += L'\\';
    text += name;
    return text;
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
    WatchSkipList skip;
    size_t trees = 0;                          // trees handed over and not dropped; guarded by mu
    std::vector<std::unique_ptr<TreeWatch>> watches;  // the notifier thread's own
    std::thread thread;

    // Real locations here are final paths, letter case ignored: a junction cannot hide a skipped
    // folder either.
    bool skipped(const std::filesystem::path& path) {
        std::lock_guard lock(mu);
        return skip.covers(path);
    }

    // Whether the folder that holds a name passed over is one of the skipped folders, so that
    // nothing is said of it.
    bool in_skipped_folder(const std::filesystem::path& root, std::wstring_view name) {
        const std::size_t cut = name.rfind(L'\\');
        if (cut == std::wstring_view::npos) return false;
        const std::wstring_view folder = name.substr(0, cut);
        return usable_relative_name(folder) && skipped(root / std::filesystem::path(folder));
    }

    // The regular files below a folder that appeared, for the one Create event that lists them,
    // and the entries passed over for their names. An entry the walk cannot read is passed over.
    struct FolderContents {
        std::vector<std::filesystem::path> files;
        std::vector<std::filesystem::path> unusable;
    };
    FolderContents contents_below(const std::filesystem::path& folder) {
        FolderContents found;
        DirWalk walk(folder);
        // The bound only ends a walk that fails for ever.
        for (int failures = 0; failures < 1000;) {
            auto next = walk.next();
            if (!next) {
                ++failures;
                continue;
            }
            if (!*next) break;
            WalkEntry& entry = **next;
            if (entry.unusable_name) {
                found.unusable.push_back(std::move(entry.path));
            } else if (entry.kind == FileKind::Directory && skipped(entry.path)) {
                walk.skip_folder();
            } else if (entry.kind == FileKind::Regular && !skipped(entry.path)) {
                found.files.push_back(std::move(entry.path));
            }
        }
        return found;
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
            if (!usable_relative_name(name)) {
                if (!in_skipped_folder(watch.root, name))
                    handler(ChangeEvent{ChangeKind::UnusableName, {joined_as_text(watch.root, name)}});
            } else if (const std::filesystem::path path = watch.root / std::filesystem::path(name); !skipped(path)) {
                switch (info->Action) {
                    case FILE_ACTION_ADDED:
                    case FILE_ACTION_RENAMED_NEW_NAME:
                        if (is_folder(path)) {
                            auto below = contents_below(path);
                            if (!below.unusable.empty())
                                handler(ChangeEvent{ChangeKind::UnusableName, std::move(below.unusable)});
                            if (!below.files.empty()) handler(ChangeEvent{ChangeKind::Create, std::move(below.files)});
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

    // Closes the tree's handle, so that a deleted folder can go for good and a new one take its
    // place, and reports the folder gone.
    void drop(size_t index, bool read_pending) {
        if (read_pending) watches[index]->cancel_read();
        std::filesystem::path root = std::move(watches[index]->root);
        watches.erase(watches.begin() + static_cast<std::ptrdiff_t>(index));
        {
            std::lock_guard lock(mu);
            --trees;
        }
        handler(ChangeEvent{ChangeKind::Gone, {std::move(root)}});
    }

    void take_pending() {
        std::vector<PendingWatch> added;
        {
            std::lock_guard lock(mu);
            added.swap(pending);
        }
        for (PendingWatch& p : added) {
            const DWORD error = p.watch->start_read();
            if (error == 0) {
                watches.push_back(std::move(p.watch));
            } else {
                std::lock_guard lock(mu);
                --trees;
            }
            p.started.set_value(error);
        }
    }

    void drop_trees_no_longer_at_their_path() {
        for (size_t i = watches.size(); i-- > 0;)
            if (!still_at_its_path(*watches[i])) drop(i, true);
    }

    void run() {
        ULONGLONG last_look = ::GetTickCount64();
        for (;;) {
            if (::GetTickCount64() - last_look >= kLookEveryMs) {
                drop_trees_no_longer_at_their_path();
                last_look = ::GetTickCount64();
            }
            std::vector<HANDLE> handles = {stop.get(), wake.get()};
            for (const auto& w : watches) handles.push_back(w->done.get());
            const DWORD signalled =
                ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, kLookEveryMs);
            if (signalled == WAIT_OBJECT_0) break;
            if (signalled == WAIT_TIMEOUT) continue;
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
            // The read of a folder that was deleted ends with an error, and so does a new read
            // on its handle: the folder is gone.
            if (::GetOverlappedResult(watch.folder.get(), &watch.overlapped, &bytes, FALSE)) {
                report(watch, bytes);
            } else if (::GetLastError() == ERROR_NOTIFY_ENUM_DIR) {
                report(watch, 0);
            } else {
                drop(index, false);
                continue;
            }
            if (watch.start_read() != 0) drop(index, false);
        }
        {
            // A watch handed over while the thread was ending must not wait for it forever.
            std::lock_guard lock(mu);
            ended = true;
            for (PendingWatch& p : pending) p.started.set_value(ERROR_OPERATION_ABORTED);
            pending.clear();
        }
        for (auto& w : watches) w->cancel_read();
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
        impl_->skip.add(skip);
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
