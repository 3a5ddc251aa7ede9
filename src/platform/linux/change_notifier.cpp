#include "platform/change_notifier.hpp"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"
#include "platform/path_contains.hpp"
#include "platform/paths.hpp"
#include "platform/watch_skip_list.hpp"

namespace pelmarin::platform {
namespace {

constexpr uint32_t kFolderMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                 IN_MOVED_TO | IN_DELETE | IN_ONLYDIR;
// A watched folder's own end: below a watched folder, the parent's events already tell.
constexpr uint32_t kRootMask = IN_DELETE_SELF | IN_MOVE_SELF;
// The events after which a watch no longer stands for the folder at its path.
constexpr uint32_t kSelfEnded = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
// How often each watched folder's path is looked at again (see Impl::at_its_path).
constexpr auto kLookEvery = std::chrono::milliseconds(1000);

// A descriptor closed when dropped.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

ErrorChain watch_error(int code, const std::filesystem::path& folder) {
    return platform::os_error(code).context("failed to watch directory " + path_to_text(folder));
}

// A folder given to watch_tree, with the folder its path named when it was given (links
// followed, as its watch follows them).
struct WatchedRoot {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
};

}  // namespace

// inotify watches one folder per descriptor: every folder of a tree gets its own watch, and a
// folder that appears later gets one as soon as its creation is read, after which its content
// is listed so that files written before the watch existed are not missed.
struct ChangeNotifier::Impl {
    Impl(ChangeHandler h, int inotify, int stop) : handler(std::move(h)), inotify_fd(inotify), stop_fd(stop) {}

    ChangeHandler handler;
    Fd inotify_fd;
    Fd stop_fd;
    std::mutex mu;  // guards folders, roots and skip
    std::unordered_map<int, std::filesystem::path> folders;  // watch descriptor to folder path
    std::vector<WatchedRoot> roots;
    WatchSkipList skip;
    std::thread thread;

    bool is_root(const std::filesystem::path& folder) const {
        return std::any_of(roots.begin(), roots.end(), [&](const WatchedRoot& r) { return r.path == folder; });
    }

    // Watches `top` and the folders below it; with `files`, collects the regular files met.
    // Only a watch the system has no room for is returned as a failure: a folder that vanished
    // meanwhile is passed over, and one that cannot be read is reported to the handler.
    Status add_tree(const std::filesystem::path& top, bool follow_top, std::vector<std::filesystem::path>* files) {
        std::vector<std::filesystem::path> stack{top};
        std::vector<ErrorChain> reports;
        Status outcome;
        {
            std::lock_guard lock(mu);
            while (!stack.empty() && outcome.ok()) {
                std::filesystem::path folder = std::move(stack.back());
                stack.pop_back();
                if (skip.covers(folder)) continue;
                const bool root = is_root(folder);
                const uint32_t mask =
                    kFolderMask | (root ? kRootMask : 0) | (folder == top && follow_top ? 0 : IN_DONT_FOLLOW);
                const int wd = ::inotify_add_watch(inotify_fd.get(), folder.c_str(), mask);
                if (wd < 0) {
                    const int code = errno;
                    if (folder == top && follow_top) outcome = platform::os_error(code);
                    else if (code == ENOSPC || code == ENOMEM) outcome = watch_error(code, folder);
                    else if (code != ENOENT && code != ENOTDIR) reports.push_back(watch_error(code, folder));
                    continue;
                }
                folders[wd] = folder;
                std::error_code ec;
                for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                    std::error_code kind_ec;
                    const auto status = it->symlink_status(kind_ec);
                    if (kind_ec) continue;
                    if (status.type() == std::filesystem::file_type::directory) stack.push_back(it->path());
                    else if (files && status.type() == std::filesystem::file_type::regular) files->push_back(it->path());
                }
            }
        }
        for (ErrorChain& report : reports) handler(std::move(report));
        return outcome;
    }

    // Drops the watches of the folder and of every folder below it, and returns the watched
    // folders among them, which are then no longer watched. Called with mu held.
    std::vector<std::filesystem::path> forget_tree_locked(const std::filesystem::path& top) {
        for (auto it = folders.begin(); it != folders.end();) {
            if (path_contains(top, it->second)) {
                ::inotify_rm_watch(inotify_fd.get(), it->first);
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
        std::vector<std::filesystem::path> gone;
        for (auto it = roots.begin(); it != roots.end();) {
            if (path_contains(top, it->path)) {
                if (std::find(gone.begin(), gone.end(), it->path) == gone.end()) gone.push_back(it->path);
                it = roots.erase(it);
            } else {
                ++it;
            }
        }
        return gone;
    }

    void forget_tree(const std::filesystem::path& top) {
        std::vector<std::filesystem::path> gone;
        {
            std::lock_guard lock(mu);
            gone = forget_tree_locked(top);
        }
        if (!gone.empty()) handler(ChangeEvent{ChangeKind::Gone, std::move(gone)});
    }

    void rescan_after_overflow() {
        handler(ErrorChain::notify("change notification queue overflowed; examining the watched folders again"));
        std::vector<std::filesystem::path> tops;
        {
            std::lock_guard lock(mu);
            for (const WatchedRoot& root : roots) tops.push_back(root.path);
        }
        for (const auto& top : tops) {
            Status added = add_tree(top, true, nullptr);
            if (added.ok()) continue;
            // Its deletion may be among the lost events.
            const ErrorRoot* os = added.error().find_cause(ErrorKind::Os);
            if (os != nullptr && (os->code == ENOENT || os->code == ENOTDIR)) forget_tree(top);
            else handler(std::move(added).error());
        }
        handler(ChangeEvent{ChangeKind::Rescan, tops});
    }

    void handle(const inotify_event& ev) {
        if (ev.mask & IN_Q_OVERFLOW) {
            rescan_after_overflow();
            return;
        }
        std::filesystem::path folder;
        std::vector<std::filesystem::path> gone;
        {
            std::lock_guard lock(mu);
            auto found = folders.find(ev.wd);
            if (found == folders.end()) return;
            folder = found->second;
            // A watched folder deleted, moved away or unmounted: the watch no longer stands for
            // the folder at that path, and whatever comes there later must be watched anew.
            if ((ev.mask & kSelfEnded) && is_root(folder)) {
                gone = forget_tree_locked(folder);
            } else if (ev.mask & IN_IGNORED) {
                folders.erase(found);
                return;
            }
        }
        if (!gone.empty()) {
            handler(ChangeEvent{ChangeKind::Gone, std::move(gone)});
            return;
        }
        if (ev.len == 0) return;  // an event about the watched folder itself
        const std::filesystem::path path = folder / ev.name;
        if (ev.mask & IN_ISDIR) {
            if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
                std::vector<std::filesystem::path> files;
                Status added = add_tree(path, false, &files);
                if (!added.ok()) handler(std::move(added).error());
                if (!files.empty()) handler(ChangeEvent{ChangeKind::Create, std::move(files)});
            } else if (ev.mask & IN_MOVED_FROM) {
                forget_tree(path);
            }
            return;
        }
        ChangeKind kind = ChangeKind::Other;
        if (ev.mask & IN_CREATE) kind = ChangeKind::Create;
        else if (ev.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO)) kind = ChangeKind::Modify;
        else if (ev.mask & IN_DELETE) kind = ChangeKind::Remove;
        handler(ChangeEvent{kind, {path}});
    }

    // Whether the path still names the folder that the root's watch was set on. A link pointed
    // elsewhere, a file system mounted over the folder, or a folder above it renamed with another
    // put in its place tells its watch nothing. Only a sure answer counts: nothing there, or
    // another folder; any other failure to look is left to the next look.
    static bool at_its_path(const WatchedRoot& root) {
        struct stat now {};
        if (::stat(root.path.c_str(), &now) != 0) return errno != ENOENT && errno != ENOTDIR;
        return now.st_dev == root.device && now.st_ino == root.inode;
    }

    void drop_roots_no_longer_at_their_path() {
        std::vector<std::filesystem::path> gone;
        {
            std::lock_guard lock(mu);
            std::vector<std::filesystem::path> moved;
            for (const WatchedRoot& root : roots)
                if (!at_its_path(root)) moved.push_back(root.path);
            for (const auto& path : moved)
                for (auto& dropped : forget_tree_locked(path))
                    if (std::find(gone.begin(), gone.end(), dropped) == gone.end()) gone.push_back(std::move(dropped));
        }
        if (!gone.empty()) handler(ChangeEvent{ChangeKind::Gone, std::move(gone)});
    }

    void run() {
        alignas(inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = {{inotify_fd.get(), POLLIN, 0}, {stop_fd.get(), POLLIN, 0}};
        using Clock = std::chrono::steady_clock;
        Clock::time_point last_look = Clock::now();
        for (;;) {
            if (Clock::now() - last_look >= kLookEvery) {
                drop_roots_no_longer_at_their_path();
                last_look = Clock::now();
            }
            const int ready = ::poll(fds, 2, static_cast<int>(kLookEvery.count()));
            if (ready < 0) {
                if (errno == EINTR) continue;
                handler(platform::os_error(errno).context("failed to wait for change notifications"));
                return;
            }
            if (ready == 0) continue;
            if (fds[1].revents) return;
            for (;;) {
                const ssize_t n = ::read(inotify_fd.get(), buffer, sizeof buffer);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    if (errno != EAGAIN) handler(platform::os_error(errno).context("failed to read change notifications"));
                    break;
                }
                for (ssize_t off = 0; off < n;) {
                    const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
                    handle(*ev);
                    off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                }
            }
        }
    }
};

Result<std::unique_ptr<ChangeNotifier>> ChangeNotifier::create(ChangeHandler handler) {
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0) return platform::os_error(errno);
    const int stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop < 0) {
        const int code = errno;
        ::close(inotify);
        return platform::os_error(code);
    }
    auto impl = std::make_unique<Impl>(std::move(handler), inotify, stop);
    impl->thread = std::thread([raw = impl.get()] { raw->run(); });
    return std::unique_ptr<ChangeNotifier>(new ChangeNotifier(std::move(impl)));
}

ChangeNotifier::ChangeNotifier(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChangeNotifier::~ChangeNotifier() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(impl_->stop_fd.get(), &one, sizeof one);
    if (impl_->thread.joinable()) impl_->thread.join();
}

Status ChangeNotifier::watch_tree(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& skip) {
    if (platform::holds_nul(folder)) return platform::nul_path_error();
    // Taken before the watch is set: should the path change in between, the next look finds it
    // naming another folder than the one noted here and reports the folder gone, so that it is
    // watched again. Taken after, it could note the new folder over a watch on the old one.
    struct stat named {};
    if (::stat(folder.c_str(), &named) != 0) return platform::os_error(errno);
    {
        std::lock_guard lock(impl_->mu);
        impl_->skip.add(skip);
        auto root = std::find_if(impl_->roots.begin(), impl_->roots.end(),
                                 [&](const WatchedRoot& r) { return r.path == folder; });
        if (root == impl_->roots.end()) root = impl_->roots.insert(impl_->roots.end(), WatchedRoot{folder});
        root->device = named.st_dev;
        root->inode = named.st_ino;
    }
    return impl_->add_tree(folder, true, nullptr);
}

}  // namespace pelmarin::platform
