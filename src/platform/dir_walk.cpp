/*
 * Walks a folder tree depth first with an explicit stack of listings, handing out one entry or
 * failure per call. A reported folder is only remembered, and the following call opens it and
 * pushes its frame. That gap is what lets skip_folder cancel the descent. When a listing ends, its
 * frame is popped and the parent's listing resumes where it stopped.
 */
#include "platform/dir_walk.hpp"

#include <utility>
#include <vector>

#include "platform/folder_listing.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"

namespace pelmarin::platform {
namespace {

struct Frame {
    std::filesystem::path dir;
    FolderListing listing;
};

ErrorChain folder_error(int code, const std::filesystem::path& dir) {
    return platform::os_error(code).context("failed to read directory " + path_to_text(dir));
}

ErrorChain entry_error(int code, const std::filesystem::path& path) {
    return platform::os_error(code).context("failed to read metadata of " + path_to_text(path));
}

// The folder and the name joined as text, only to show the name: joined as paths, a name such
// as "Z:\etc\x" would replace the folder.
WalkEntry unusable_entry(const std::filesystem::path& dir, const std::filesystem::path& name) {
    auto text = dir.native();
    // An empty folder gets no separator, since a leading one would make a relative name look
    // rooted.
    if (!text.empty() && text.back() != std::filesystem::path::preferred_separator)
        text += std::filesystem::path::preferred_separator;
    text += name.native();
    return WalkEntry{std::filesystem::path(std::move(text)), FileKind::Other, true};
}

}  // namespace

struct DirWalk::Impl {
    std::filesystem::path start;
    std::vector<Frame> frames;
    std::optional<std::filesystem::path> descend_next;  // a folder just reported, entered on the next call
    bool started = false;

    int open_count() const {
        int n = 0;
        for (const auto& f : frames) n += f.listing.is_open() ? 1 : 0;
        return n;
    }

    // Reads the rest of the oldest open folder into memory and closes it.
    void buffer_oldest() {
        // Frames lie in depth order, so the first open one is nearest the start and the last to be
        // resumed.
        for (auto& f : frames) {
            if (!f.listing.is_open()) continue;
            f.listing.read_rest();
            return;
        }
    }

    // Opens a folder as a new frame. The start folder may be a link; folders below it must not be.
    Status push(const std::filesystem::path& dir, bool is_start) {
        // Room is made before opening: with ten folders open, the oldest is buffered, leaving
        // nine, and the new one makes ten again.
        if (open_count() >= kMaxOpenFolders) buffer_oldest();
        Frame frame;
        frame.dir = dir;
        // The frame joins the stack only once open, so a failure leaves the parent on top for the
        // next call.
        if (const int code = frame.listing.open(dir, is_start)) return folder_error(code, dir);
        frames.push_back(std::move(frame));
        return {};
    }

    Result<std::optional<WalkEntry>> next() {
        if (!started) {
            // Set before the push, so a start folder that fails is reported once and the next call
            // gives the end.
            started = true;
            PEL_TRY_STATUS(push(start, true));
        }
        if (descend_next) {
            auto dir = std::move(*descend_next);
            // Cleared before the push, or a folder that cannot be opened would be tried again on
            // every call.
            descend_next.reset();
            PEL_TRY_STATUS(push(dir, false));
        }
        while (!frames.empty()) {
            Frame& f = frames.back();
            FolderListing::Step step = f.listing.next();
            switch (step.what) {
                case FolderListing::Step::What::End:
                    frames.pop_back();
                    continue;
                case FolderListing::Step::What::FolderFailed: {
                    // Copied because pop_back destroys the frame that f refers to.
                    const auto dir = f.dir;
                    frames.pop_back();
                    return folder_error(step.code, dir);
                }
                case FolderListing::Step::What::EntryFailed:
                    // The frame stays, so the next call continues with the entry after this one.
                    return entry_error(step.code, f.dir / step.name);
                case FolderListing::Step::What::Entry:
                    break;
            }
            // Checked before the join and before descend_next is set, so such a folder is never
            // entered.
            if (!usable_listed_name(step.name)) return std::optional<WalkEntry>(unusable_entry(f.dir, step.name));
            auto path = f.dir / step.name;
            if (step.kind == FileKind::Directory) descend_next = path;
            return std::optional<WalkEntry>(WalkEntry{std::move(path), step.kind});
        }
        return std::optional<WalkEntry>();
    }
};

DirWalk::DirWalk(std::filesystem::path start) : impl_(std::make_unique<Impl>()) {
    impl_->start = std::move(start);
}
DirWalk::~DirWalk() = default;
DirWalk::DirWalk(DirWalk&&) noexcept = default;
DirWalk& DirWalk::operator=(DirWalk&&) noexcept = default;

Result<std::optional<WalkEntry>> DirWalk::next() { return impl_->next(); }

// Has no effect when the last entry reported was not a folder to enter.
void DirWalk::skip_folder() { impl_->descend_next.reset(); }

int DirWalk::open_folders() const { return impl_->open_count(); }

}  // namespace pelmarin::platform
