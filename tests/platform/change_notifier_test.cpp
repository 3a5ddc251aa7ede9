#include "platform/change_notifier.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "support/scratch_dir.hpp"

namespace pelmarin::platform {
namespace {

using namespace std::chrono_literals;
using testing::ScratchDir;
using testing::write_file;
namespace fs = std::filesystem;

// Collects what the notifier delivers, by kind.
class Recorder {
public:
    ChangeHandler handler() {
        return [this](ChangeNotice notice) {
            std::lock_guard lock(mu_);
            if (auto* event = std::get_if<ChangeEvent>(&notice)) {
                for (const auto& p : event->paths) seen_[event->kind].insert(p);
            } else {
                ++errors_;
            }
            cv_.notify_all();
        };
    }

    // Waits up to 5 s until the path was reported with the kind.
    bool wait_for(ChangeKind kind, const fs::path& path) { return wait_for_any({kind}, path); }

    // The same, with any of the kinds: the systems differ on how a file moved in is reported.
    bool wait_for_any(const std::vector<ChangeKind>& kinds, const fs::path& path) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 5s, [&] {
            for (ChangeKind kind : kinds)
                if (seen_[kind].count(path) > 0) return true;
            return false;
        });
    }

    bool saw_anything_below(const fs::path& folder) {
        std::lock_guard lock(mu_);
        // Compared in the system's own separators, which Windows reports and a test's "w/vault" lacks.
        const auto prefix = fs::path(folder).make_preferred().native();
        for (const auto& [kind, paths] : seen_)
            for (const auto& p : paths)
                if (fs::path(p).make_preferred().native().rfind(prefix, 0) == 0) return true;
        return false;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<ChangeKind, std::set<fs::path>> seen_;
    int errors_ = 0;
};

TEST(ChangeNotifier, ReportsFilesInTheWholeTreeAndInFoldersMadeLater) {
    ScratchDir dir;
    fs::create_directories(dir / "w/old/deeper");
    Recorder recorder;
    auto notifier = ChangeNotifier::create(recorder.handler());
    ASSERT_TRUE(notifier.ok()) << notifier.error().full_message();
    ASSERT_TRUE((*notifier)->watch_tree(dir / "w", {}).ok());
    // The watcher reads every folder (its start-up scan) right after setting the watch, and
    // Wine reports changes in a folder that was there before only once the folder has been read.
    for (const auto& entry : fs::recursive_directory_iterator(dir / "w")) (void)entry;

    write_file(dir / "w/a.md", "a");
    EXPECT_TRUE(recorder.wait_for(ChangeKind::Create, dir / "w/a.md"));
    EXPECT_TRUE(recorder.wait_for(ChangeKind::Modify, dir / "w/a.md"));
    write_file(dir / "w/old/deeper/b.md", "b");
    EXPECT_TRUE(recorder.wait_for(ChangeKind::Create, dir / "w/old/deeper/b.md"));

    // Folders made in place, then a file in the deepest.
    fs::create_directories(dir / "w/made/later");
    write_file(dir / "w/made/later/e.md", "e");
    EXPECT_TRUE(recorder.wait_for(ChangeKind::Create, dir / "w/made/later/e.md"));

    // A tree made elsewhere and moved in at once: its files are listed, later writes reported.
    write_file(dir / "outside/n1/c.md", "c");
    fs::rename(dir / "outside/n1", dir / "w/n1");
    EXPECT_TRUE(recorder.wait_for(ChangeKind::Create, dir / "w/n1/c.md"));
    write_file(dir / "w/n1/d.md", "d");
    EXPECT_TRUE(recorder.wait_for(ChangeKind::Create, dir / "w/n1/d.md"));

    // A file moved in from outside the watched folder.
    write_file(dir / "outside/moved.md", "m");
    fs::rename(dir / "outside/moved.md", dir / "w/old/moved.md");
    EXPECT_TRUE(recorder.wait_for_any({ChangeKind::Create, ChangeKind::Modify}, dir / "w/old/moved.md"));

    fs::rename(dir / "w/a.md", dir / "w/renamed.md");
    EXPECT_TRUE(recorder.wait_for(ChangeKind::Modify, dir / "w/renamed.md"));
    fs::remove(dir / "w/renamed.md");
    EXPECT_TRUE(recorder.wait_for(ChangeKind::Remove, dir / "w/renamed.md"));
}

TEST(ChangeNotifier, NothingIsWatchedInsideASkippedFolder) {
    ScratchDir dir;
    fs::create_directories(dir / "w/vault/sub");
    Recorder recorder;
    auto notifier = ChangeNotifier::create(recorder.handler());
    ASSERT_TRUE(notifier.ok());
    ASSERT_TRUE((*notifier)->watch_tree(dir / "w", {dir / "w/vault"}).ok());
    write_file(dir / "w/vault/sub/x.md", "x");
    fs::create_directories(dir / "w/vault/new");
    write_file(dir / "w/vault/new/y.md", "y");
    write_file(dir / "w/z.md", "z");
    EXPECT_TRUE(recorder.wait_for(ChangeKind::Create, dir / "w/z.md"));
    EXPECT_FALSE(recorder.saw_anything_below(dir / "w/vault"));
}

// Moved away rather than deleted: a folder that a Wine program deletes stays, pending, as long
// as the notifier's handle is open, and Wine shows no sign of it. Moving the folder above it away
// tells the watched folder's own watch nothing: only a look at what its path names now shows it.
TEST(ChangeNotifier, AFolderMovedAwayIsReportedGoneAndAFolderMadeInItsPlaceCanBeWatched) {
    const struct {
        const char* name;
        fs::path moved;  // below the case's folder, the watched folder being top/w
    } cases[] = {{"the watched folder", "top/w"}, {"the folder above it", "top"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const fs::path watched = dir / "top/w";
        fs::create_directories(watched / "sub");
        Recorder recorder;
        auto notifier = ChangeNotifier::create(recorder.handler());
        ASSERT_TRUE(notifier.ok());
        ASSERT_TRUE((*notifier)->watch_tree(watched, {}).ok());
        for (const auto& entry : fs::recursive_directory_iterator(watched)) (void)entry;

        fs::rename(dir / c.moved, dir / "away");
        fs::create_directories(watched);
        ASSERT_TRUE(recorder.wait_for(ChangeKind::Gone, watched));
        ASSERT_TRUE((*notifier)->watch_tree(watched, {}).ok());
        write_file(watched / "back.md", "b");
        EXPECT_TRUE(recorder.wait_for(ChangeKind::Create, watched / "back.md"));
        // The old folder is no longer watched, under its new name or its old one.
        write_file(dir / "away" / fs::relative(watched / "sub", dir / c.moved) / "old.md", "o");
        write_file(watched / "later.md", "l");
        EXPECT_TRUE(recorder.wait_for(ChangeKind::Create, watched / "later.md"));
        EXPECT_FALSE(recorder.saw_anything_below(dir / "away"));
        EXPECT_FALSE(recorder.saw_anything_below(watched / "sub"));
    }
}

TEST(ChangeNotifier, AMissingFolderCannotBeWatched) {
    ScratchDir dir;
    Recorder recorder;
    auto notifier = ChangeNotifier::create(recorder.handler());
    ASSERT_TRUE(notifier.ok());
    auto watched = (*notifier)->watch_tree(dir / "missing", {});
    ASSERT_FALSE(watched.ok());
    EXPECT_NE(watched.error().full_message().find("(os error 2)"), std::string::npos);
}

}  // namespace
}  // namespace pelmarin::platform
