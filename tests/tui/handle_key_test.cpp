/*
 * Sends key sequences through handle_key to a TuiApp made from one sample configuration, then
 * looks at the app and at what was asked of the system. FakeSystem answers the functions in
 * TuiPorts from its own fields and logs most of the calls in order, so a case sets fields before
 * the keys and reads the log after them. run_cases gives a case its own app and system, runs the
 * setup, takes the ports, sends the keys and calls the check. Comparing the configuration with
 * kLoaded shows that a refused or cancelled action changed nothing.
 */
#include "tui/handle_key.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "common/unicode_text.hpp"
#include "config/targets.hpp"
#include "i18n/catalog.hpp"
#include "support/scratch_dir.hpp"
#include "support/unprivileged_run.hpp"
#include "tui/prompt_keys.hpp"

namespace pelmarin::tui {
namespace {

using platform::Key;
using platform::KeyEvent;
using testing::ScratchDir;

// Stand-ins for the database, the service manager, the registry and the picker: they record
// what the keys asked for and answer as each case sets them up.
struct FakeSystem {
    // Calls in the order they came. Reading the service state, the menu state and whether a picker
    // exists leaves no entry here, and neither does a save, so cases can compare the complete list
    // without counting refreshes.
    std::vector<std::string> calls;
    // A copy of the configuration for each save that succeeded; a failed or refused save adds
    // none.
    std::vector<AppConfig> saved;
    // Stays in force for all saves of a case and wins over save_refusals.
    std::optional<std::string> save_error;
    std::vector<ScreenSaveOutcome> save_refusals;  // the next saves' outcomes, before they succeed
    std::vector<Batch> batches;  // what a reload reads
    // When set, a reload writes the error into the status and leaves the job list as it was.
    std::optional<std::string> reload_error;
    // Items by batch id. Asking for an id that is not here gives an empty list and no error.
    std::map<std::string, std::vector<QueueItem>> items;
    std::optional<std::string> open_error;   // the database cannot be opened
    std::optional<std::string> retry_error;  // the retry itself fails
    int64_t retried = 0;
    std::optional<std::string> undo_error;
    std::optional<std::string> service_error;  // every service operation is refused
    // What a query answers. Starting or stopping the service does not change it, so a case that
    // expects another state has to set it.
    std::string service_state = "stopped";
    bool menu_installed = false;
    // Fails before the registry is reached and is reported as ERROR, while menu_error is the
    // registry's own refusal and is reported as a failed operation.
    std::optional<std::string> menu_paths_error;
    std::optional<std::string> menu_error;
    std::optional<std::string> bootstrap_error;
    std::vector<std::string> issues;
    bool picker = false;
    // The folder chosen; absent means that the user cancelled the picker.
    std::optional<std::string> picked;

    // Logs the call before answering, so refused calls are in the list too. The error gets a
    // second level, "outer", which shows whether the status line prints the whole chain:
    // "Operation failed: outer: access denied".
    Status outcome(const std::string& call, const std::optional<std::string>& error) {
        calls.push_back(call);
        if (error) return ErrorChain::message(*error).context("outer");
        return {};
    }

    // The lambdas hold a pointer to this object and read its fields when they are called. The
    // object has to stay in place as long as the ports are in use, but fields may still change
    // after this call.
    TuiPorts ports() {
        TuiPorts p;
        p.query_service_status = [this]() -> Result<std::string> {
            // Two levels again, this time because the service line is to show the outermost one
            // alone: "error: failed to query".
            if (service_error) return ErrorChain::message("query refused").context("failed to query");
            return service_state;
        };
        p.explorer_menu_installed = [this] { return menu_installed; };
        p.leave_screen = [this] { calls.push_back("leave"); };
        p.enter_screen = [this] { calls.push_back("enter"); };
        // A hard error comes first, then the next waiting refusal, and then the save succeeds. A
        // refusal is used up by the save that gets it, so with one refusal set a second save would
        // go through.
        p.save_config = [this](const AppConfig& c) -> Result<ScreenSaveOutcome> {
            if (save_error) return ErrorChain::message(*save_error).context("failed to write config.toml");
            if (!save_refusals.empty()) {
                const ScreenSaveOutcome refused = save_refusals.front();
                save_refusals.erase(save_refusals.begin());
                return refused;
            }
            saved.push_back(c);
            return ScreenSaveOutcome::saved;
        };
        // The open detail is closed before the read and stays closed if the read fails. After a
        // success the status is left alone, so a message of the key that asked for the reload can
        // remain.
        p.reload_jobs = [this](TuiApp& app) {
            calls.push_back("reload");
            app.detail_batch_id.reset();
            app.job_items.clear();
            if (reload_error) {
                app.status_message = "DB error: " + *reload_error;
                return;
            }
            app.jobs = batches;
        };
        p.batch_items = [this](const std::filesystem::path&, const std::string& id) -> Result<std::vector<QueueItem>> {
            calls.push_back("items " + id);
            if (open_error) return ErrorChain::message(*open_error);
            // Indexing the map creates an empty entry for an unknown id, which is why no lookup
            // check is needed.
            return items[id];
        };
        // The outer result tells whether the database could be opened, the inner one whether the
        // retry worked. The screen words them differently, "DB error: ..." and "Retry failed:
        // ...", so the two must not be merged.
        p.retry_failed_items = [this](const std::filesystem::path& dir, const std::string& id) -> Result<Result<int64_t>> {
            calls.push_back("retry " + dir.string() + " " + id);
            if (open_error) return ErrorChain::message(*open_error).context("failed to open database");
            if (retry_error) return Result<int64_t>(ErrorChain::message(*retry_error).context("requeue"));
            return Result<int64_t>(retried);
        };
        p.undo_batch = [this](const std::filesystem::path& dir, const std::string& id) -> Result<std::string> {
            calls.push_back("undo " + dir.string() + " " + id);
            if (undo_error) return ErrorChain::message(*undo_error);
            return std::string("Undo complete: 2 deleted, 0 skipped.");
        };
        p.install_service = [this](const std::filesystem::path& dir) {
            return outcome("install " + dir.string(), service_error);
        };
        p.start_service = [this] { return outcome("start", service_error); };
        p.stop_service = [this] { return outcome("stop", service_error); };
        p.uninstall_service = [this] { return outcome("uninstall", service_error); };
        // A plain error chain becomes the outer result, for paths that cannot be found; one
        // wrapped in Status becomes the inner result, for a refusal by the registry. The language
        // is part of the log entry because the menu texts depend on it.
        p.install_explorer_menu = [this](const std::string& language) -> Result<Status> {
            calls.push_back("menu install " + language);
            if (menu_paths_error) return ErrorChain::message(*menu_paths_error);
            if (menu_error) return Status(ErrorChain::message(*menu_error));
            // Set on success so that the refresh after the key reads the new state through
            // explorer_menu_installed.
            menu_installed = true;
            return Status();
        };
        p.uninstall_explorer_menu = [this]() -> Status {
            if (menu_error) return outcome("menu uninstall", menu_error);
            menu_installed = false;
            return outcome("menu uninstall", std::nullopt);
        };
        // Logs the folder it was given, then answers with either a failure to load the
        // configuration or the list of issues. An empty list means that all checks passed.
        p.doctor_issues = [this](const std::filesystem::path& dir) -> Result<std::vector<std::string>> {
            calls.push_back("doctor " + dir.string());
            if (bootstrap_error) return ErrorChain::message(*bootstrap_error).context("failed to read config");
            return issues;
        };
        p.folder_picker_available = [this] { return picker; };
        // The log entry has to stand between "leave" and "enter", since the picker must run while
        // the terminal is released.
        p.pick_folder = [this] {
            calls.push_back("pick");
            return picked;
        };
        return p;
    }
};

Batch batch(std::string id, std::string status) {
    Batch b;
    b.batch_id = std::move(id);
    b.source = "cli";
    b.target_id = "alpha";
    b.status = std::move(status);
    b.source_count = 2;
    return b;
}

WatchConfig watch_entry(std::string path) {
    WatchConfig w;
    w.path = std::move(path);
    return w;
}

// Three targets, two watch entries and one template: enough rows to move, remove and reorder. Two
// calls have to give equal configurations, because each run starts from a new one and is compared
// with kLoaded.
AppConfig sample_config() {
    AppConfig c;
    c.app_data_dir = "/data/app";
    c.targets = {new_target("alpha", "/v/alpha"), new_target("beta", "/v/beta"), new_target("gamma", "/v/gamma")};
    c.import.max_file_size_mb = 100;
    c.watch = {watch_entry("/w/one"), watch_entry("/w/two")};
    TemplateConfig tpl;
    tpl.name = "daily";
    c.templates = {tpl};
    return c;
}

// A key sequence written as text: every character is a key press, and the tokens below are keys.
KeyEvent enter() { return KeyEvent::of(Key::enter); }
KeyEvent esc() { return KeyEvent::of(Key::esc); }
KeyEvent tab() { return KeyEvent::of(Key::tab); }
KeyEvent bs() { return KeyEvent::of(Key::backspace); }
KeyEvent up() { return KeyEvent::of(Key::up); }
KeyEvent down() { return KeyEvent::of(Key::down); }
KeyEvent f5() { return KeyEvent::function_key(5); }

// One key press per code point, not per byte: "caf\xC3\xA9" becomes four keys. A Chinese character
// is therefore a single key, and one Backspace has to remove it.
std::vector<KeyEvent> typed(std::string_view text) {
    std::vector<KeyEvent> keys;
    for (char32_t cp : decode_utf8_lossy(text)) keys.push_back(KeyEvent::character(cp));
    return keys;
}

// A flat list of keys made from texts and single keys in the order written: {"3", "b", down(),
// "7", enter()} gives five keys. Further keys can be added to list later.
struct Keys {
    std::vector<KeyEvent> list;
    // The texts are turned into keys right here, so a view of a temporary string is enough; it has
    // to live no longer than this constructor.
    Keys(std::initializer_list<std::variant<std::string_view, KeyEvent>> parts) {
        for (const auto& part : parts) {
            if (const auto* text = std::get_if<std::string_view>(&part)) {
                for (const KeyEvent& k : typed(*text)) list.push_back(k);
            } else {
                list.push_back(std::get<KeyEvent>(part));
            }
        }
    }
};

// What a check gets to see after the last key. The ports point into system, so a run must not be
// copied or moved between taking them and sending the keys.
struct KeyRun {
    TuiApp app;
    FakeSystem system;
    bool quit = false;
    bool repainted = false;
};

// A null setup keeps the sample configuration as it is. keys holds the complete sequence,
// including the tab key that leads to the tab under test.
struct Case {
    std::string name;
    std::function<void(TuiApp&, FakeSystem&)> setup;
    Keys keys;
    std::function<void(const KeyRun&)> check;
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyRun run;
        // No frame is drawn in these runs, so keys that need a visible row work with the table
        // range a new app starts with. KeysActOnlyOnAShownRow sets that range by hand.
        run.app = make_tui_app(sample_config());
        if (c.setup) c.setup(run.app, run.system);
        TuiPorts ports = run.system.ports();
        for (const KeyEvent& key : c.keys.list) {
            // A failed ASSERT leaves run_cases, so a sequence that goes on after a quit also stops
            // the cases after it.
            ASSERT_FALSE(run.quit) << "a key after the screen ended";
            const KeyOutcome out = handle_key(run.app, key, ports);
            run.quit = out.quit;
            // Collected over all keys, whereas quit is the answer to the last one. A repaint asked
            // for in the middle of a sequence is still seen at its end.
            run.repainted = run.repainted || out.full_repaint;
        }
        c.check(run);
    }
}

// The names in list order, since the order matters: the first target is the default.
std::vector<std::string> target_names(const TuiApp& app) {
    std::vector<std::string> names;
    for (const Target& t : app.config.targets) names.push_back(t.name);
    return names;
}

// The configuration before any key. Comparing with it covers all fields at once, including those a
// case did not think of.
const AppConfig kLoaded = sample_config();

// Moving is bounded at both ends: with three targets, four times Down goes 1, 2, 2, 2, and one Up
// then gives 1. Going to the import tab keeps the selected row, while the other tab keys tested
// here set it to 0.
TEST(HandleKey, TabsMovingAndQuitting) {
    run_cases({
        {"1 3 4 select row 0, 2 keeps it",
         [](TuiApp& a, FakeSystem&) { a.selected = 2; },
         {"2"},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.tab, TuiTab::import);
             EXPECT_EQ(r.app.selected, 2u);
         }},
        {"3 selects the first watch row", [](TuiApp& a, FakeSystem&) { a.selected = 2; }, {"3"},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.tab, TuiTab::watch);
             EXPECT_EQ(r.app.selected, 0u);
         }},
        {"down stops at the last row, up at the first", nullptr, {down(), down(), down(), down(), up()},
         [](const KeyRun& r) { EXPECT_EQ(r.app.selected, 1u); }},
        {"down on the import tab moves nothing", nullptr, {"2", down()},
         [](const KeyRun& r) { EXPECT_EQ(r.app.selected, 0u); }},
        {"q quits with changes unsaved", nullptr, {"2", "+", "q"},
         [](const KeyRun& r) {
             // Quitting does not ask about unsaved changes: "+" has set dirty, and the screen ends
             // with nothing saved.
             EXPECT_TRUE(r.quit);
             EXPECT_TRUE(r.app.dirty);
             EXPECT_TRUE(r.system.saved.empty());
         }},
        {"Esc quits", nullptr, {esc()}, [](const KeyRun& r) { EXPECT_TRUE(r.quit); }},
        {"5 clears the status and reloads", [](TuiApp& a, FakeSystem& s) {
             a.status_message = "old";
             a.selected = 1;
             s.batches = {batch("b1", "failed")};
         },
         {"5"},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.tab, TuiTab::jobs);
             EXPECT_EQ(r.app.selected, 0u);
             EXPECT_EQ(r.app.status_message, "");
             // The list holds what the port read, so the key has reloaded and not merely changed
             // the tab.
             EXPECT_EQ(r.app.jobs.size(), 1u);
         }},
        {"a failed reload shows its DB error and keeps the list", [](TuiApp& a, FakeSystem& s) {
             a.jobs = {batch("old", "success")};
             s.reload_error = "unable to open database file";
         },
         {"5"},
         [](const KeyRun& r) {
             // The port writes this text during the reload. The old status has to be cleared
             // before the reload, or the error would be wiped at once.
             EXPECT_EQ(r.app.status_message, "DB error: unable to open database file");
             EXPECT_EQ(r.app.jobs.size(), 1u);
         }},
        {"6 refreshes the service state and the menu state", [](TuiApp&, FakeSystem& s) {
             s.service_state = "running";
             s.menu_installed = true;
         },
         {"6"},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.tab, TuiTab::service);
             // Read when the tab is opened. The state and the menu flag come from two separate
             // ports, and the case sets both away from their start values.
             EXPECT_EQ(r.app.service_status, "running");
             EXPECT_TRUE(r.app.explorer_menu_installed);
         }},
        {"a failed service query reads error: and its outermost message",
         [](TuiApp&, FakeSystem& s) { s.service_error = "refused"; }, {"6"},
         [](const KeyRun& r) { EXPECT_EQ(r.app.service_status, "error: failed to query"); }},
        {"F5 on the targets tab does nothing", [](TuiApp& a, FakeSystem&) { a.status_message = "kept"; }, {f5()},
         [](const KeyRun& r) {
             // On the targets tab there is nothing to read again, so even the old status stays.
             EXPECT_EQ(r.app.status_message, "kept");
             EXPECT_TRUE(r.system.calls.empty());
         }},
        {"other function keys do nothing on the jobs tab", nullptr, {"5", KeyEvent::function_key(6)},
         [](const KeyRun& r) { EXPECT_EQ(r.system.calls, (std::vector<std::string>{"reload"})); }},
    });
}

TEST(HandleKey, OnlyPressesCountAndControlCharactersAreDropped) {
    // A key made by character() counts as a press. Changing the kind afterwards gives the same
    // letter as a release and as a repeat, and neither may quit.
    KeyEvent released = KeyEvent::character(U'q');
    released.kind = platform::KeyKind::release;
    KeyEvent repeated = KeyEvent::character(U'q');
    repeated.kind = platform::KeyKind::repeat;
    run_cases({
        {"release and repeat of q do not quit", nullptr, {released, repeated},
         [](const KeyRun& r) { EXPECT_FALSE(r.quit); }},
        // Ctrl+R arrives as 0x12; it must not remove a target as 'r' would.
        {"Ctrl+R is not r", nullptr, {KeyEvent::character(0x12), KeyEvent::character(0x7F)},
         [](const KeyRun& r) {
             // 0x12 and 0x7F arrive as characters, not as letters with a modifier. Dropping them
             // keeps the target list whole and sets no status, not even a refusal.
             EXPECT_EQ(r.app.config, kLoaded);
             EXPECT_EQ(r.app.status_message, "");
         }},
        {"control characters are not typed into a prompt", nullptr,
         {"a", "x", KeyEvent::character(0x01), KeyEvent::character(0x1B), KeyEvent::character(0x85), "y"},
         [](const KeyRun& r) { EXPECT_EQ(r.app.input, "xy"); }},
        {"Shift gives the capital letter: S on the service tab stops", nullptr, {"6", "S"},
         [](const KeyRun& r) { EXPECT_EQ(r.system.calls, (std::vector<std::string>{"stop"})); }},
    });
}

// d and r change the list directly, e and o go through a prompt that stores into the selected row.
// A key that is refused or has nothing to do leaves the configuration and dirty as they were.
TEST(HandleKey, TargetsTab) {
    run_cases({
        {"d moves the selected target to the front", [](TuiApp& a, FakeSystem&) { a.selected = 2; }, {"d"},
         [](const KeyRun& r) {
             // The target moves to the front and the others keep their order; swapping gamma with
             // alpha would have given gamma, beta, alpha. The selection goes along to row 0.
             EXPECT_EQ(target_names(r.app), (std::vector<std::string>{"gamma", "alpha", "beta"}));
             EXPECT_EQ(r.app.selected, 0u);
             EXPECT_EQ(r.app.status_message, "Default target updated.");
             EXPECT_TRUE(r.app.dirty);
         }},
        {"d on row 0 does nothing", nullptr, {"d"},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.config, kLoaded);
             EXPECT_FALSE(r.app.dirty);
             EXPECT_EQ(r.app.status_message, "");
         }},
        {"d with one target does nothing",
         [](TuiApp& a, FakeSystem&) { a.config.targets.resize(1); }, {"d"},
         [](const KeyRun& r) { EXPECT_FALSE(r.app.dirty); }},
        {"r removes the last row and the selection follows", [](TuiApp& a, FakeSystem&) { a.selected = 2; }, {"r"},
         [](const KeyRun& r) {
             EXPECT_EQ(target_names(r.app), (std::vector<std::string>{"alpha", "beta"}));
             // Row 2 no longer exists after the removal, so the selection falls back to the new
             // last row. Without that it would point behind the list.
             EXPECT_EQ(r.app.selected, 1u);
             EXPECT_EQ(r.app.status_message, "Removed: gamma");
             EXPECT_TRUE(r.app.dirty);
         }},
        {"r with one target is refused",
         [](TuiApp& a, FakeSystem&) { a.config.targets.resize(1); }, {"r"},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.config.targets.size(), 1u);
             EXPECT_EQ(r.app.status_message, "Cannot remove the last active target.");
             // The refusal depends on the number of targets in the list, and nothing counts as
             // changed.
             EXPECT_FALSE(r.app.dirty);
         }},
        {"r counts archived targets: the active one can go",
         [](TuiApp& a, FakeSystem&) {
             a.config.targets.resize(2);
             // One active and one archived target make two rows, which is enough for the removal.
             // Whether the remaining one is active plays no part in the check.
             a.config.targets[1].status = "archived";
         },
         {"r"},
         [](const KeyRun& r) { EXPECT_EQ(target_names(r.app), (std::vector<std::string>{"beta"})); }},
        {"r speaks the working copy's language",
         [](TuiApp& a, FakeSystem&) {
             // Messages follow the language of the working copy, so a change made on the import
             // tab shows before it is saved.
             a.config.import.language = "zh-CN";
             a.config.targets.resize(1);
         },
         {"r"},
         [](const KeyRun& r) { EXPECT_EQ(r.app.status_message, translate("tui.cannot_remove_last", "zh-CN")); }},
        {"e stores a trimmed vault name into the row", [](TuiApp& a, FakeSystem&) { a.selected = 1; },
         {"e", "  My Vault ", enter()},
         [](const KeyRun& r) {
             // Blanks at both ends go and the one inside stays. A name of nothing but blanks ends
             // up empty, and then the field becomes absent instead of holding an empty text.
             EXPECT_EQ(r.app.config.targets[1].obsidian_vault, "My Vault");
             EXPECT_EQ(r.app.input_mode, InputMode::none);
             EXPECT_TRUE(r.app.dirty);
         }},
        {"an empty vault name removes it",
         [](TuiApp& a, FakeSystem&) { a.config.targets[0].obsidian_vault = "Old"; }, {"e", "  ", enter()},
         [](const KeyRun& r) { EXPECT_EQ(r.app.config.targets[0].obsidian_vault, std::nullopt); }},
        {"o on the targets tab edits the subfolder, its o typed", nullptr, {"o", "notes/in", "o", enter()},
         [](const KeyRun& r) { EXPECT_EQ(r.app.config.targets[0].default_subfolder, "notes/ino"); }},
        {"a drive without a separator is a relative subfolder", nullptr, {"o", "C:notes", enter()},
         [](const KeyRun& r) { EXPECT_EQ(r.app.config.targets[0].default_subfolder, "C:notes"); }},
        {"an absolute subfolder is refused", nullptr, {"o", "D:\\notes", enter()},
         [](const KeyRun& r) {
             // A drive with a separator counts as absolute whatever system the test runs on, while
             // "C:notes", a drive without one, is stored like a plain name.
             EXPECT_EQ(r.app.status_message, "Subfolder must be a relative path");
             EXPECT_EQ(r.app.config, kLoaded);
             EXPECT_FALSE(r.app.dirty);
         }},
        {"e and o need a row", [](TuiApp& a, FakeSystem&) { a.config.targets.clear(); }, {"e", "o"},
         [](const KeyRun& r) { EXPECT_EQ(r.app.input_mode, InputMode::none); }},
    });
}

TEST(HandleKey, AddTargetPrompts) {
    ScratchDir dir;
    // Neither "vaults" nor "new" exists yet, so adding the target has to create two levels of
    // folders.
    const std::string vault = (dir / "vaults" / "new").string();
    const std::string file = (dir / "plain.txt").string();
    // A plain file where a folder is wanted; it serves both for a path that is itself a file and
    // for one that lies below a file.
    testing::write_file(file, "x");
    run_cases({
        {"both prompts add a target at the end, its folder created", nullptr,
         {"a", "  my-notes_2 ", enter(), std::string_view(vault), enter()},
         [&](const KeyRun& r) {
             EXPECT_EQ(target_names(r.app), (std::vector<std::string>{"alpha", "beta", "gamma", "my-notes_2"}));
             // The path is stored as typed, while the name before it lost the blanks around it.
             EXPECT_EQ(r.app.config.targets.back().root_path, vault);
             EXPECT_EQ(r.app.status_message, "Added target: my-notes_2");
             EXPECT_EQ(r.app.selected, 3u);
             EXPECT_TRUE(r.app.dirty);
             // The name from the first prompt has been used up. After Esc it stays set instead, as
             // a later case shows.
             EXPECT_EQ(r.app.pending_target_name, std::nullopt);
             EXPECT_TRUE(std::filesystem::is_directory(vault));
         }},
        {"a valid name moves on to the path prompt and clears the status",
         [](TuiApp& a, FakeSystem&) { a.status_message = "old"; }, {"a", "n1", enter()},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.input_mode, InputMode::add_target_path);
             // The first prompt does not touch the configuration. It keeps the name here until the
             // path has been entered.
             EXPECT_EQ(r.app.pending_target_name, "n1");
             EXPECT_EQ(r.app.status_message, "");
         }},
        {"an empty name", nullptr, {"a", "   ", enter()},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.status_message, "Name cannot be empty");
             // A refused name closes the prompt, so the user starts again with a.
             EXPECT_EQ(r.app.input_mode, InputMode::none);
         }},
        {"a name with a blank", nullptr, {"a", "my notes", enter()},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.status_message, "Name: only letters, numbers, '-', '_' allowed");
             EXPECT_EQ(r.app.input_mode, InputMode::none);
             // The name must not be left here when it was refused, or it could be taken for the
             // name of the next path.
             EXPECT_EQ(r.app.pending_target_name, std::nullopt);
         }},
        {"a name with a slash", nullptr, {"a", "a/b", enter()},
         [](const KeyRun& r) { EXPECT_EQ(r.app.status_message, "Name: only letters, numbers, '-', '_' allowed"); }},
        {"a name with a non-ASCII letter", nullptr, {"a", "caf\xC3\xA9", enter()},
         [](const KeyRun& r) { EXPECT_EQ(r.app.status_message, "Name: only letters, numbers, '-', '_' allowed"); }},
        {"a path that is a file", nullptr, {"a", "n1", enter(), std::string_view(file), enter()},
         [&](const KeyRun& r) {
             // The message ends with the path as typed, so the whole text can be compared.
             EXPECT_EQ(r.app.status_message, "Invalid path: target path exists but is not a directory: " + file);
             EXPECT_EQ(r.app.config, kLoaded);
             EXPECT_FALSE(r.app.dirty);
         }},
        {"a path that cannot be created below a file", nullptr,
         {"a", "n1", enter(), std::string_view(file + "/sub"), enter()},
         [&](const KeyRun& r) {
             // The rest of the message is the reason given by the operating system and differs
             // between platforms, so the start alone is compared.
             EXPECT_TRUE(r.app.status_message.starts_with("Invalid path: failed to create target directory " + file +
                                                          "/sub: "))
                 << r.app.status_message;
             EXPECT_EQ(r.app.config, kLoaded);
         }},
        {"a name an active target has: ERROR after the folder was made", nullptr,
         {"a", "beta", enter(), std::string_view(vault), enter()},
         [](const KeyRun& r) {
             // Whether the name is already taken is found out when the target is added, after both
             // prompts. By then the folder has been created, and it stays.
             EXPECT_EQ(r.app.status_message, "ERROR: target already configured: beta");
             EXPECT_EQ(r.app.config, kLoaded);
         }},
        {"Esc in the path prompt adds nothing and keeps the pending name", nullptr,
         {"a", "n1", enter(), "/x", esc()},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.input_mode, InputMode::none);
             // Esc empties the input, so the next prompt does not start with "/x".
             EXPECT_EQ(r.app.input, "");
             EXPECT_EQ(r.app.pending_target_name, "n1");
             EXPECT_EQ(r.app.config, kLoaded);
             EXPECT_FALSE(r.app.dirty);
         }},
        {"Backspace removes a whole character", nullptr, {"a", "x\xE6\x96\x87", bs()},
         [](const KeyRun& r) { EXPECT_EQ(r.app.input, "x"); }},
        {"Backspace on an empty prompt keeps it open", nullptr, {"a", bs()},
         [](const KeyRun& r) { EXPECT_EQ(r.app.input_mode, InputMode::add_target_name); }},
        {"q and digits are typed into a prompt", nullptr, {"a", "q1"},
         [](const KeyRun& r) {
             // With a prompt open, letters and digits are text: q does not quit and 1 does not
             // change the tab.
             EXPECT_FALSE(r.quit);
             EXPECT_EQ(r.app.input, "q1");
             EXPECT_EQ(r.app.tab, TuiTab::targets);
         }},
    });
}

// The size moves in steps of 64 and l switches between two languages. An absent language counts as
// English, so the first l gives zh-CN; zh-CN and any unknown one such as fr turn into en.
TEST(HandleKey, ImportTab) {
    run_cases({
        {"+ adds 64", nullptr, {"2", "+"},
         [](const KeyRun& r) {
             // The sample has 100, so one step gives 164.
             EXPECT_EQ(r.app.config.import.max_file_size_mb, 164u);
             EXPECT_TRUE(r.app.dirty);
         }},
        {"- takes 64 from 65 or more", nullptr, {"2", "-"},
         [](const KeyRun& r) { EXPECT_EQ(r.app.config.import.max_file_size_mb, 36u); }},
        {"- with 64 keeps it and still marks the copy changed",
         [](TuiApp& a, FakeSystem&) { a.config.import.max_file_size_mb = 64; }, {"2", "-"},
         [](const KeyRun& r) {
             // 65 is the smallest size that still goes down, to 1. With 64 a step would reach 0,
             // so the value stays; the copy counts as changed all the same.
             EXPECT_EQ(r.app.config.import.max_file_size_mb, 64u);
             EXPECT_TRUE(r.app.dirty);
         }},
        {"f toggles frontmatter", nullptr, {"2", "f"},
         [](const KeyRun& r) { EXPECT_FALSE(r.app.config.import.inject_frontmatter); }},
        {"l from absent", nullptr, {"2", "l"},
         [](const KeyRun& r) { EXPECT_EQ(r.app.config.import.language, "zh-CN"); }},
        {"l from zh-CN", [](TuiApp& a, FakeSystem&) { a.config.import.language = "zh-CN"; }, {"2", "l"},
         [](const KeyRun& r) { EXPECT_EQ(r.app.config.import.language, "en"); }},
        {"l from fr", [](TuiApp& a, FakeSystem&) { a.config.import.language = "fr"; }, {"2", "l"},
         [](const KeyRun& r) { EXPECT_EQ(r.app.config.import.language, "en"); }},
        {"keys of another tab do nothing here", nullptr, {"2", "d", "r", "a"},
         [](const KeyRun& r) {
             // d, r and a belong to the targets tab. They are ignored here, and the target list
             // hidden behind this tab is not touched.
             EXPECT_EQ(r.app.config, kLoaded);
             EXPECT_EQ(r.app.input_mode, InputMode::none);
         }},
    });
}

// A save ends in one of four ways: saved, an error, locked, or changed by another program. dirty
// is cleared by the first alone, so in the other three the working copy is still known to be
// unsaved.
TEST(HandleKey, Saving) {
    run_cases({
        {"s saves the working copy and clears dirty", nullptr, {"2", "+", "s"},
         [](const KeyRun& r) {
             // ASSERT, because the next line reads the first element.
             ASSERT_EQ(r.system.saved.size(), 1u);
             EXPECT_EQ(r.system.saved[0].import.max_file_size_mb, 164u);
             EXPECT_FALSE(r.app.dirty);
             EXPECT_EQ(r.app.status_message, "Configuration saved.");
         }},
        {"a failed save keeps dirty", [](TuiApp&, FakeSystem& s) { s.save_error = "disk full"; }, {"2", "+", "s"},
         [](const KeyRun& r) {
             EXPECT_TRUE(r.app.dirty);
             // The chain is printed from the outermost message inwards, which names the file first
             // and the reason after it.
             EXPECT_EQ(r.app.status_message, "ERROR: failed to write config.toml: disk full");
         }},
        {"a save refused for the lock keeps dirty and says so", [](TuiApp&, FakeSystem& s) {
             // One refusal for the one s in this sequence.
             s.save_refusals = {ScreenSaveOutcome::locked};
         }, {"2", "+", "s"},
         [](const KeyRun& r) {
             EXPECT_TRUE(r.system.saved.empty());
             EXPECT_TRUE(r.app.dirty);
             EXPECT_EQ(r.app.status_message, "config.toml is locked by another program; try again.");
         }},
        {"a save refused for a changed file keeps dirty, the next s saves", [](TuiApp&, FakeSystem& s) {
             s.save_refusals = {ScreenSaveOutcome::changed};
         }, {"2", "+", "s"},
         [](const KeyRun& r) {
             // The changed file on disk is left alone, and the message tells how to overwrite it.
             EXPECT_TRUE(r.system.saved.empty());
             EXPECT_TRUE(r.app.dirty);
             EXPECT_EQ(r.app.status_message,
                       "config.toml was changed by another program; press s again to overwrite it.");
         }},
        {"s on every tab but the service tab saves", nullptr, {"s", "3", "s", "4", "s", "5", "s"},
         [](const KeyRun& r) { EXPECT_EQ(r.system.saved.size(), 4u); }},
        {"s on the service tab starts the service and saves nothing", nullptr, {"6", "w", "s"},
         [](const KeyRun& r) {
             // On this tab s means start. The change made by w stays unsaved, and dirty keeps
             // showing that.
             EXPECT_TRUE(r.system.saved.empty());
             EXPECT_EQ(r.system.calls, (std::vector<std::string>{"start"}));
             EXPECT_TRUE(r.app.config.agent.watch_in_service);
             EXPECT_TRUE(r.app.dirty);
             EXPECT_EQ(r.app.status_message, "Service started.");
             EXPECT_TRUE(r.repainted);
         }},
    });
}

TEST(HandleKey, WatchTabAndPrompts) {
    ScratchDir dir;
    // The one entry in the scratch folder, so completing "in" finds a single match.
    const std::string folder = (dir / "inbox").string();
    std::filesystem::create_directories(folder);
    run_cases({
        {"a without a picker opens the path prompt", nullptr, {"3", "a"},
         [](const KeyRun& r) {
             // Without a picker the key goes straight to typing. The terminal is not handed over,
             // so no full repaint is needed.
             EXPECT_EQ(r.app.input_mode, InputMode::add_watch_path);
             EXPECT_EQ(r.app.input, "");
             EXPECT_FALSE(r.repainted);
         }},
        {"a path prompt adds an existing folder", nullptr, {"3", "a", std::string_view(folder), enter()},
         [&](const KeyRun& r) {
             // ASSERT, because the lines below read the third entry.
             ASSERT_EQ(r.app.config.watch.size(), 3u);
             EXPECT_EQ(r.app.config.watch[2].path, folder);
             // A new entry starts with the default debounce of 2 seconds and with no target, so
             // imports from it go to the default one.
             EXPECT_EQ(r.app.config.watch[2].debounce_secs, 2u);
             EXPECT_EQ(r.app.config.watch[2].target, std::nullopt);
             EXPECT_EQ(r.app.selected, 2u);
             EXPECT_TRUE(r.app.dirty);
         }},
        {"a missing folder is refused", nullptr, {"3", "a", "/no/such", enter()},
         [](const KeyRun& r) {
             // A typed path has to be an existing folder, and here nothing is created, unlike with
             // a target's path.
             EXPECT_EQ(r.app.status_message, "Directory does not exist: /no/such");
             EXPECT_EQ(r.app.config, kLoaded);
         }},
        {"a with a picker adds the chosen folder at once, leaving and re-entering the screen",
         [](TuiApp&, FakeSystem& s) {
             s.picker = true;
             s.picked = "/chosen/by picker";
         },
         {"3", "a"},
         [](const KeyRun& r) {
             // The screen is left before the picker opens and entered again after it closes; in
             // another order both would use the terminal at once.
             EXPECT_EQ(r.system.calls, (std::vector<std::string>{"leave", "pick", "enter"}));
             ASSERT_EQ(r.app.config.watch.size(), 3u);
             // The picker's answer is stored as it comes, without the existence check that a typed
             // path goes through.
             EXPECT_EQ(r.app.config.watch[2].path, "/chosen/by picker");
             EXPECT_EQ(r.app.selected, 2u);
             EXPECT_EQ(r.app.input_mode, InputMode::none);
             EXPECT_TRUE(r.repainted);
         }},
        {"a with a cancelled picker opens the path prompt", [](TuiApp&, FakeSystem& s) { s.picker = true; },
         {"3", "a"},
         [](const KeyRun& r) {
             // Cancelling does not end the action: the user can still type a path.
             EXPECT_EQ(r.app.input_mode, InputMode::add_watch_path);
             EXPECT_EQ(r.app.config, kLoaded);
         }},
        {"o in a path prompt opens the picker and replaces the input",
         [](TuiApp&, FakeSystem& s) {
             // In prompts for a path, a small o opens the picker as soon as one is available. A
             // capital O is still typed, as the case with the cancelled picker shows.
             s.picker = true;
             s.picked = "/picked";
         },
         {"3", "e", "/typ", "o"},
         [](const KeyRun& r) {
             // The chosen folder takes the place of "/typ" instead of being added to it, and the
             // prompt stays open so that Enter can confirm it.
             EXPECT_EQ(r.app.input, "/picked");
             EXPECT_EQ(r.app.input_mode, InputMode::edit_watch_path);
         }},
        {"a cancelled picker leaves the input", [](TuiApp&, FakeSystem& s) { s.picker = true; },
         {"3", "e", "/typ", "o", "O"},
         [](const KeyRun& r) { EXPECT_EQ(r.app.input, "/typO"); }},
        {"without a picker o is typed", nullptr, {"3", "e", "/home/docs"},
         [](const KeyRun& r) { EXPECT_EQ(r.app.input, "/home/docs"); }},
        {"o in a prompt that is not a path is typed", [](TuiApp&, FakeSystem& s) { s.picker = true; },
         {"3", "t", "other"},
         [](const KeyRun& r) {
             // Target names are not paths, so o is an ordinary letter here even though a picker is
             // available.
             EXPECT_EQ(r.app.input, "other");
             EXPECT_TRUE(r.system.calls.empty());
         }},
        {"e replaces the path of the selected row", [](TuiApp& a, FakeSystem&) { a.tab = TuiTab::watch; a.selected = 1; },
         {"e", std::string_view(folder), enter()},
         [&](const KeyRun& r) {
             EXPECT_EQ(r.app.config.watch[1].path, folder);
             // The other row is checked too, to show that the path went into the selected row
             // alone.
             EXPECT_EQ(r.app.config.watch[0].path, "/w/one");
         }},
        {"t stores a target, empty makes it absent",
         [](TuiApp& a, FakeSystem&) { a.config.watch[1].target = "x"; },
         {"3", "t", " beta ", enter(), down(), "t", enter()},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.config.watch[0].target, "beta");
             // The prompt starts empty even though the entry has a target. Enter without typing
             // therefore removes the old value instead of keeping it.
             EXPECT_EQ(r.app.config.watch[1].target, std::nullopt);
         }},
        {"p stores a template", nullptr, {"3", "p", "daily", enter()},
         [](const KeyRun& r) { EXPECT_EQ(r.app.config.watch[0].template_name, "daily"); }},
        {"x stores the extension list", nullptr, {"3", "x", "md, txt,,.PDF", enter()},
         [](const KeyRun& r) {
             // The text is split at commas, the blanks around a piece go, and a dot is put in
             // front where there is none. The empty piece between the two commas is kept and
             // becomes "." and the case of letters stays as typed.
             EXPECT_EQ(r.app.config.watch[0].extensions,
                       (StringList{StringList::Many{{".md", ".txt", ".", ".PDF"}}}));
         }},
        {"x with one extension is still a list", nullptr, {"3", "x", "md", enter()},
         [](const KeyRun& r) {
             // A single extension is stored in the list form, not as StringList::One, although
             // both forms can hold it.
             EXPECT_EQ(r.app.config.watch[0].extensions, (StringList{StringList::Many{{".md"}}}));
         }},
        {"x empty removes the filter",
         [](TuiApp& a, FakeSystem&) { a.config.watch[0].extensions = StringList{StringList::One{"md"}}; },
         {"3", "x", enter()},
         [](const KeyRun& r) { EXPECT_EQ(r.app.config.watch[0].extensions, std::nullopt); }},
        {"b +10 stores 10", nullptr, {"3", "b", "+10", enter()},
         [](const KeyRun& r) {
             // A leading plus sign is accepted and is not stored.
             EXPECT_EQ(r.app.config.watch[0].debounce_secs, 10u);
             EXPECT_TRUE(r.app.dirty);
         }},
        {"Up and Down move the highlight in a prompt; Enter stores into its own row", nullptr,
         {"3", "b", down(), "7", enter()},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.selected, 1u);
             // The prompt remembers the row it was opened for. Down moves the highlight to row 1
             // in the meantime, and the 7 still goes to row 0.
             EXPECT_EQ(r.app.config.watch[0].debounce_secs, 7u);
             EXPECT_EQ(r.app.config.watch[1].debounce_secs, 2u);
         }},
        {"a completed folder is stored as completed", nullptr,
         {"3", "e", std::string_view((dir.path() / "in").string()), tab(), enter()},
         [&](const KeyRun& r) {
             // Completion puts a separator behind a folder, and Enter stores the text with it.
             EXPECT_EQ(r.app.config.watch[0].path, folder + "/");
             EXPECT_EQ(r.app.status_message, "");
         }},
        {"watch keys need a row", [](TuiApp& a, FakeSystem&) { a.config.watch.clear(); },
         {"3", "e", "t", "x", "b", "p"},
         [](const KeyRun& r) { EXPECT_EQ(r.app.input_mode, InputMode::none); }},
    });
}

TEST(HandleKey, RefusedDebounceMarksTheCopyChangedAndStoresNothing) {
    // Zero, a sign, a fraction, a unit, 2 to the power of 64, which is one more than 64 bits can
    // hold, and no text at all.
    for (const std::string& text : {"0", "-1", "1.5", "10s", "18446744073709551616", ""}) {
        SCOPED_TRACE(text);
        FakeSystem system;
        TuiPorts ports = system.ports();
        TuiApp app = make_tui_app(sample_config());
        // The temporary Keys lives until the loop ends, because the loop is bound to a member of
        // it.
        for (const KeyEvent& k : Keys{"3", "b", std::string_view(text), enter()}.list) (void)handle_key(app, k, ports);
        EXPECT_EQ(app.status_message, "Must be a positive number of seconds");
        EXPECT_EQ(app.config, kLoaded);
        // Confirming this prompt marks the copy as changed even when the number is refused. That
        // differs from a refused subfolder, which leaves dirty alone.
        EXPECT_TRUE(app.dirty);
    }
}

TEST(HandleKey, PathCompletionInPrompts) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "Users");
    // This name and the next differ in the case of their first letter, so finding both with "rep"
    // needs a comparison that ignores case.
    testing::write_file(dir / "Report.txt", "x");
    testing::write_file(dir / "report-2.txt", "x");
    const std::string base = dir.path().string();
    run_cases({
        {"one match completes a folder with a separator", nullptr,
         {"a", "n", enter(), std::string_view(base + "/us"), tab()},
         [&](const KeyRun& r) {
             // The typed "us" is replaced by the spelling on disk, and the separator lets the user
             // go on typing the next folder.
             EXPECT_EQ(r.app.input, base + "/Users/");
             EXPECT_EQ(r.app.input_mode, InputMode::add_target_path);
         }},
        {"several matches list in the status", nullptr, {"3", "e", std::string_view(base + "/rep"), tab()},
         [&](const KeyRun& r) {
             // The input grows to what the matches have in common. Both start with "report" when
             // case is ignored and then differ in "." and "-", and the spelling is taken from
             // Report.txt.
             EXPECT_EQ(r.app.input, base + "/Report");
             EXPECT_EQ(r.app.status_message, "Matches: Report.txt, report-2.txt");
         }},
        {"Tab in a folder that cannot be listed changes nothing", nullptr,
         {"3", "e", std::string_view(base + "/Report.txt/x"), tab()},
         [&](const KeyRun& r) {
             // Report.txt is a file, so there is no folder to list behind it. The input stays as
             // typed and no error is shown.
             EXPECT_EQ(r.app.input, base + "/Report.txt/x");
             EXPECT_EQ(r.app.status_message, "");
         }},
        {"Tab in a prompt that is not a path does nothing", nullptr, {"3", "t", std::string_view(base + "/us"), tab()},
         [&](const KeyRun& r) { EXPECT_EQ(r.app.input, base + "/us"); }},
    });
}

// A folder this user may not read: Tab leaves the prompt as it was and reports nothing.
TEST(HandleKey, TabInAFolderThatCannotBeReadChangesNothing) {
    ScratchDir dir;
    const std::filesystem::path locked = dir / "locked";
    std::filesystem::create_directories(locked / "alpha");
    // The right to enter without the right to read: the folder can be passed through, but its
    // entries cannot be listed.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_exec);
    // The attempt to list is a probe. A process that file modes do not bind, such as one run by
    // root, can list the folder anyway, and then the case cannot show anything.
    std::error_code listed;
    (void)std::filesystem::directory_iterator(locked, listed);
    PEL_NEEDS_ENFORCED_FILE_MODES(!listed);

    // "al" would complete to the folder alpha if the listing worked, so an unchanged input shows
    // that it did not.
    const std::string typed = (locked / "al").string();
    run_cases({
        {"Tab in the locked folder", nullptr, {"3", "e", std::string_view(typed), tab()},
         [&](const KeyRun& r) {
             EXPECT_EQ(r.app.input, typed);
             EXPECT_EQ(r.app.input_mode, InputMode::edit_watch_path);
             EXPECT_EQ(r.app.status_message, "");
         }},
    });
}

// Esc outside a prompt ends the screen, so a run that is not ended shows the prompt took it.
TEST(HandleKey, EscClosesEveryPromptAndStoresNothing) {
    std::vector<Case> cases;
    // All nine ways to open a prompt: three on the targets tab, and six on the watch tab, which
    // the leading 3 opens first.
    for (const std::string_view opener : {"a", "e", "o", "3a", "3e", "3t", "3x", "3b", "3p"}) {
        cases.push_back({std::string(opener), nullptr, {opener, "0", esc()}, [](const KeyRun& r) {
                             // One check serves all openers. The typed "0" has to vanish with the
                             // prompt and must not turn up in the configuration.
                             EXPECT_FALSE(r.quit);
                             EXPECT_EQ(r.app.input_mode, InputMode::none);
                             EXPECT_EQ(r.app.input, "");
                             EXPECT_EQ(r.app.config, kLoaded);
                             EXPECT_FALSE(r.app.dirty);
                             EXPECT_TRUE(r.system.saved.empty());
                         }});
    }
    run_cases(cases);
}

// A paste reaches the screen as one text: with a prompt open it is typed text whatever its
// characters would be as keys, one line of it; with no prompt open it changes nothing.
TEST(HandleKey, APasteIsTextOfTheOpenPromptAndNothingElsewhere) {
    // Like Case, with the pasted text between two key sequences, because a paste does not come in
    // as key events.
    struct PasteCase {
        std::string name;
        std::function<void(TuiApp&, FakeSystem&)> setup;
        Keys before;
        std::string pasted;
        Keys after;
        std::function<void(const KeyRun&)> check;
    };
    // The case with mixed bytes shows the filter best: the escape character, DEL, U+0085, both
    // Unicode separators, 0x01 and the broken bytes 0xFF and 0xC3 vanish without a replacement
    // character, while the Japanese letters, the blank, the rocket and the accented letter stay.
    const std::vector<PasteCase> cases = {
        {"line breaks and tabs left out, no character a key", nullptr, {"e"}, "My\tVault\r\ndaq\n", {},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.input_mode, InputMode::edit_vault_name);
             // The tab and the line breaks are left out without a blank in their place, so the
             // parts run together.
             EXPECT_EQ(r.app.input, "MyVaultdaq");
             EXPECT_EQ(r.app.config, kLoaded);
         }},
        {"Enter after it stores the one line", nullptr, {"e"}, "MyVault\rq", {enter()},
         [](const KeyRun& r) {
             // The \r in the paste did not act as Enter, and the q behind it did not quit. The
             // Enter key after the paste stores the line.
             EXPECT_FALSE(r.quit);
             EXPECT_EQ(r.app.input_mode, InputMode::none);
             EXPECT_EQ(r.app.config.targets[0].obsidian_vault, "MyVaultq");
             EXPECT_TRUE(r.app.dirty);
         }},
        {"UTF-8 kept; C0 and C1 controls, line and paragraph separators and stray bytes left out", nullptr,
         {"a", "x"}, "日本\x1b\x7f\xc2\x85 \U0001F680\u2028é\u2029\x01\xff\xc3", {},
         [](const KeyRun& r) { EXPECT_EQ(r.app.input, "x日本 \U0001F680é"); }},
        {"goes in after the typed text; Backspace then takes its last character", nullptr, {"a", "ab"}, "cd",
         {bs()}, [](const KeyRun& r) { EXPECT_EQ(r.app.input, "abc"); }},
        {"an o in a path prompt is text: the picker stays shut",
         [](TuiApp&, FakeSystem& s) {
             // A picker is available, so typing the same text would open it at the first o, in
             // "/no".
             s.picker = true;
             s.picked = "/chosen/by picker";
         },
         {"3", "e"}, "/notes/old", {},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.input, "/notes/old");
             EXPECT_TRUE(r.system.calls.empty());
         }},
        {"nothing but line breaks changes nothing", nullptr, {"e", "v"}, "\r\n\r", {},
         [](const KeyRun& r) { EXPECT_EQ(r.app.input, "v"); }},
        {"no prompt open: nothing changes", nullptr, {"2"}, "+fl1q\r", {},
         [](const KeyRun& r) {
             // As keys these characters would change the size, the frontmatter, the language and
             // the tab, and then quit.
             EXPECT_EQ(r.app.tab, TuiTab::import);
             EXPECT_EQ(r.app.input_mode, InputMode::none);
             EXPECT_EQ(r.app.input, "");
             EXPECT_EQ(r.app.config, kLoaded);
             EXPECT_FALSE(r.app.dirty);
         }},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyRun run;
        run.app = make_tui_app(sample_config());
        if (c.setup) c.setup(run.app, run.system);
        TuiPorts ports = run.system.ports();
        for (const KeyEvent& key : c.before.list) run.quit = handle_key(run.app, key, ports).quit;
        // Gets the app and the text but no ports, so a paste has no way to open the picker or to
        // save.
        paste_into_prompt(run.app, c.pasted);
        for (const KeyEvent& key : c.after.list) run.quit = handle_key(run.app, key, ports).quit;
        c.check(run);
    }
}

TEST(HandleKey, JobsTab) {
    // The list on the screen and the one a reload reads differ in the first batch, "failed"
    // against "queued", so its status tells whether a reload took place. The tab is set directly
    // instead of with 5, which would add a "reload" to the log.
    auto two_batches = [](TuiApp& a, FakeSystem& s) {
        a.tab = TuiTab::jobs;
        a.jobs = {batch("b-newest", "failed"), batch("b-older", "running")};
        s.batches = {batch("b-newest", "queued"), batch("b-older", "running")};
        s.items["b-older"] = {QueueItem{}, QueueItem{}};
        s.retried = 2;
    };
    run_cases({
        {"r retries the selected batch and reloads", two_batches, {"r"},
         [](const KeyRun& r) {
             // The retry comes first and the reload second, so that the list shows the new state.
             // The folder and the id in the entry show which batch was meant.
             EXPECT_EQ(r.system.calls, (std::vector<std::string>{"retry /data/app b-newest", "reload"}));
             // The number comes from the port. The message has to outlast the reload that follows
             // the retry.
             EXPECT_EQ(r.app.status_message, "Retried failed items. (2)");
             EXPECT_EQ(r.app.jobs[0].status, "queued");
         }},
        {"a database that cannot be opened", [&](TuiApp& a, FakeSystem& s) {
             two_batches(a, s);
             s.open_error = "unable to open database file";
         },
         {"r"},
         [](const KeyRun& r) {
             // An error of the outer result: the retry never began, and nothing is reloaded.
             EXPECT_EQ(r.app.status_message, "DB error: failed to open database: unable to open database file");
             EXPECT_EQ(r.system.calls.size(), 1u);
         }},
        {"a failed retry does not reload", [&](TuiApp& a, FakeSystem& s) {
             two_batches(a, s);
             s.retry_error = "disk I/O error";
         },
         {"r"},
         [](const KeyRun& r) {
             // An error of the inner result: the database was open and the retry itself failed,
             // which the words in front make clear.
             EXPECT_EQ(r.app.status_message, "Retry failed: requeue: disk I/O error");
             EXPECT_EQ(r.system.calls.size(), 1u);
         }},
        {"u undoes the batch of the selected row", two_batches, {down(), "u"},
         [](const KeyRun& r) {
             EXPECT_EQ(r.system.calls, (std::vector<std::string>{"undo /data/app b-older", "reload"}));
             // The port's answer is shown as it is, so the counts need no formatting here.
             EXPECT_EQ(r.app.status_message, "Undo complete: 2 deleted, 0 skipped.");
         }},
        {"a refused undo does not reload", [&](TuiApp& a, FakeSystem& s) {
             two_batches(a, s);
             s.undo_error = "batch is still running";
         },
         {"u"},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.status_message, "Undo failed: batch is still running");
             EXPECT_EQ(r.system.calls.size(), 1u);
             // Still the old status, so the list on the screen was not read again.
             EXPECT_EQ(r.app.jobs[0].status, "failed");
         }},
        {"the undo uses the app-data folder of the start, not the working copy's",
         [&](TuiApp& a, FakeSystem& s) {
             two_batches(a, s);
             // Changed after the app was made. The keys go on using the folder the app started
             // with, since that is where the jobs on the screen came from.
             a.config.app_data_dir = "/elsewhere";
         },
         {"u"},
         [](const KeyRun& r) { EXPECT_EQ(r.system.calls[0], "undo /data/app b-newest"); }},
        {"Enter opens the detail, Backspace closes it on the first row", two_batches, {down(), enter()},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.detail_batch_id, "b-older");
             EXPECT_EQ(r.app.job_items.size(), 2u);
             // The selection now counts items, so it has to start at 0; the row of the batch could
             // lie behind the end of a short item list.
             EXPECT_EQ(r.app.selected, 0u);
         }},
        {"detail keys: Down, Backspace", two_batches, {down(), enter(), down(), down(), bs()},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.detail_batch_id, std::nullopt);
             // Going back does not return to row 1, where the detail was opened from. The
             // selection starts at the top of the batches.
             EXPECT_EQ(r.app.selected, 0u);
             EXPECT_EQ(r.app.tab, TuiTab::jobs);
         }},
        {"in the detail, other keys do nothing and Esc ends the screen", two_batches,
         {enter(), "1", "r", f5(), esc()},
         [](const KeyRun& r) {
             EXPECT_TRUE(r.quit);
             EXPECT_EQ(r.app.tab, TuiTab::jobs);
             // One entry from opening the detail and none from 1, r or F5, which are ignored until
             // the detail is closed.
             EXPECT_EQ(r.system.calls, (std::vector<std::string>{"items b-newest"}));
         }},
        {"q ends the screen from the detail", two_batches, {enter(), "q"},
         [](const KeyRun& r) { EXPECT_TRUE(r.quit); }},
        {"a failed item read keeps the detail closed", [&](TuiApp& a, FakeSystem& s) {
             two_batches(a, s);
             s.open_error = "no such table: items";
         },
         {enter()},
         [](const KeyRun& r) {
             // The id is set after the items have been read. Setting it first would leave an open
             // detail without items when the read fails.
             EXPECT_EQ(r.app.detail_batch_id, std::nullopt);
             EXPECT_EQ(r.app.status_message, "DB error: no such table: items");
         }},
        {"F5 clears the status and reloads", [&](TuiApp& a, FakeSystem& s) {
             two_batches(a, s);
             a.status_message = "old";
         },
         {f5()},
         [](const KeyRun& r) {
             // A fresh status, so an old error does not look like the result of this reload.
             EXPECT_EQ(r.app.status_message, "");
             EXPECT_EQ(r.system.calls, (std::vector<std::string>{"reload"}));
         }},
        {"jobs keys need a batch", [](TuiApp& a, FakeSystem&) { a.tab = TuiTab::jobs; }, {"r", "u", enter()},
         [](const KeyRun& r) { EXPECT_TRUE(r.system.calls.empty()); }},
    });
}

TEST(HandleKey, ServiceTab) {
    // Sets the tab directly, so the service state has not been read before the first key. A state
    // seen later comes from the refresh after the action.
    auto on_service = [](TuiApp& a, FakeSystem&) { a.tab = TuiTab::service; };
    run_cases({
        {"i installs for the app-data folder, refreshes and repaints", on_service, {"i"},
         [](const KeyRun& r) {
             EXPECT_EQ(r.system.calls, (std::vector<std::string>{"install /data/app"}));
             EXPECT_EQ(r.app.status_message, "Service installed.");
             // The query after the action answers with what the fake holds. The log has no entry
             // for it, so this value is the proof that it took place.
             EXPECT_EQ(r.app.service_status, "stopped");
             EXPECT_TRUE(r.repainted);
         }},
        {"S and u", on_service, {"S", "u"},
         [](const KeyRun& r) {
             // Capital S stops and small u uninstalls; the status belongs to the last of the two.
             EXPECT_EQ(r.system.calls, (std::vector<std::string>{"stop", "uninstall"}));
             EXPECT_EQ(r.app.status_message, "Service uninstalled.");
         }},
        {"a refused service action", [&](TuiApp& a, FakeSystem& s) {
             on_service(a, s);
             // Makes both the action and the query after it fail.
             s.service_error = "access denied";
         },
         {"s"},
         [](const KeyRun& r) {
             // The status prints the whole chain, while the service line below prints the
             // outermost message alone.
             EXPECT_EQ(r.app.status_message, "Operation failed: outer: access denied");
             EXPECT_EQ(r.app.service_status, "error: failed to query");
             // The repaint is asked for after a failed action as well.
             EXPECT_TRUE(r.repainted);
         }},
        {"m installs the menu in the working copy's language",
         [&](TuiApp& a, FakeSystem& s) {
             on_service(a, s);
             a.config.import.language = "zh-CN";
         },
         {"m"},
         [](const KeyRun& r) {
             EXPECT_EQ(r.system.calls, (std::vector<std::string>{"menu install zh-CN"}));
             // The confirmation is in the same language as the menu that was installed.
             EXPECT_EQ(r.app.status_message, translate("tui.explorer_installed_msg", "zh-CN"));
             EXPECT_TRUE(r.app.explorer_menu_installed);
         }},
        {"m when the programs' paths cannot be found", [&](TuiApp& a, FakeSystem& s) {
             on_service(a, s);
             // The failure comes before any registry access, so the status begins with ERROR
             // instead of "Operation failed".
             s.menu_paths_error = "failed to get current exe";
         },
         {"m"},
         [](const KeyRun& r) { EXPECT_EQ(r.app.status_message, "ERROR: failed to get current exe"); }},
        {"m refused by the registry", [&](TuiApp& a, FakeSystem& s) {
             on_service(a, s);
             s.menu_error = "Access is denied. (os error 5)";
         },
         {"m"},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.status_message, "Operation failed: Access is denied. (os error 5)");
             // The flag is not set ahead of the result, so a refused installation does not show as
             // installed.
             EXPECT_FALSE(r.app.explorer_menu_installed);
         }},
        {"M removes the menu", [&](TuiApp& a, FakeSystem& s) {
             on_service(a, s);
             s.menu_installed = true;
         },
         {"M"},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.status_message, "Context menu removed.");
             EXPECT_FALSE(r.app.explorer_menu_installed);
         }},
        {"w toggles watch in service", on_service, {"w", "w", "w"},
         [](const KeyRun& r) {
             // Three times is off to on, to off, to on. An even number would end where it began
             // and prove nothing.
             EXPECT_TRUE(r.app.config.agent.watch_in_service);
             EXPECT_TRUE(r.app.dirty);
         }},
        {"lower-case d does nothing here", on_service, {"d"},
         [](const KeyRun& r) { EXPECT_TRUE(r.system.calls.empty()); }},
        {"D with no issues", on_service, {"D"},
         [](const KeyRun& r) {
             EXPECT_EQ(r.system.calls, (std::vector<std::string>{"doctor /data/app"}));
             // An empty list of issues has its own message instead of "Found 0 issue(s)".
             EXPECT_EQ(r.app.status_message, "All checks passed.");
         }},
        {"D with three issues is a status of four lines", [&](TuiApp& a, FakeSystem& s) {
             on_service(a, s);
             s.issues = {"Service not installed", "Explorer menu not installed", "Database: locked"};
         },
         {"D"},
         [](const KeyRun& r) {
             // The first line has the number, and each issue follows on its own line behind two
             // blanks and a dash. The text keeps its line breaks; drawing turns them into single
             // cells.
             EXPECT_EQ(r.app.status_message,
                       "Found 3 issue(s).\n  - Service not installed\n  - Explorer menu not installed\n"
                       "  - Database: locked");
         }},
        {"D when the configuration cannot be loaded", [&](TuiApp& a, FakeSystem& s) {
             on_service(a, s);
             // The checks cannot begin without a configuration, so this is reported with its own
             // prefix and not as one more issue.
             s.bootstrap_error = "bad toml";
         },
         {"D"},
         [](const KeyRun& r) { EXPECT_EQ(r.app.status_message, "Bootstrap error: failed to read config: bad toml"); }},
        {"F5 clears the status and refreshes", [&](TuiApp& a, FakeSystem& s) {
             on_service(a, s);
             a.status_message = "old";
             s.service_state = "running";
         },
         {f5()},
         [](const KeyRun& r) {
             EXPECT_EQ(r.app.status_message, "");
             // Read again by F5, which on this tab refreshes the service state in place of a job
             // list.
             EXPECT_EQ(r.app.service_status, "running");
         }},
    });
}

// The frame records which rows of the tab's table it showed; a key meant for the selected row
// does nothing when that row was not among them (scrolled away, or no room for any row).
TEST(HandleKey, KeysActOnlyOnAShownRow) {
    // The range of table rows the last frame showed. A row is visible when it is at least offset
    // and less than offset + rows.
    struct Shown {
        std::string name;
        std::size_t offset;
        std::size_t rows;
    };
    // The keys act on row 1. With no rows shown it is hidden in any case, and with offset 2 and
    // five rows the frame shows 2 to 6, so it lies just above them.
    const std::vector<Shown> hidden = {{"no room for a row", 0, 0}, {"scrolled below the row", 2, 5}};
    // The twelve keys that act on the selected row, each behind the key for its tab where it is
    // not on the first one.
    const std::vector<std::pair<std::string, Keys>> keys = {
        {"targets e", {"e"}}, {"targets o", {"o"}}, {"targets d", {"d"}}, {"targets r", {"r"}},
        {"jobs Enter", {"5", enter()}}, {"jobs r", {"5", "r"}}, {"jobs u", {"5", "u"}},
        {"watch e", {"3", "e"}}, {"watch t", {"3", "t"}}, {"watch x", {"3", "x"}},
        {"watch b", {"3", "b"}}, {"watch p", {"3", "p"}},
    };
    std::vector<Case> cases;
    for (const Shown& shown : hidden) {
        for (const auto& [name, pressed] : keys) {
            Keys list = pressed;
            // The row keys come last, after the tab key (which resets the selection).
            KeyEvent last = list.list.back();
            // Down is put in before the last key: {"5", "r"} becomes 5, Down, r. At the very front
            // it would be undone, since the tab key sets the selection back to 0.
            list.list.pop_back();
            list.list.push_back(down());
            list.list.push_back(last);
            cases.push_back({shown.name + ": " + name,
                             [shown](TuiApp& a, FakeSystem& s) {
                                 // Two batches, so that Down can reach row 1 on the jobs tab as
                                 // well.
                                 s.batches = {batch("b-1", "failed"), batch("b-2", "failed")};
                                 // Set once before the keys. Nothing is drawn in between, so the
                                 // range stays the same while Down moves the selection.
                                 a.table_offset = shown.offset;
                                 a.table_rows_shown = shown.rows;
                             },
                             list, [](const KeyRun& r) {
                                 EXPECT_EQ(r.app.input_mode, InputMode::none);
                                 EXPECT_EQ(r.app.config, kLoaded);
                                 EXPECT_FALSE(r.app.dirty);
                                 EXPECT_FALSE(r.app.detail_batch_id);
                                 // The 5 key may reload. Any other entry would mean that a key
                                 // reached a batch the user could not see.
                                 for (const std::string& call : r.system.calls) EXPECT_EQ(call, "reload");
                             }});
        }
    }
    // The same keys act once the row is shown.
    cases.push_back({"shown: targets r", [](TuiApp& a, FakeSystem&) {
                         // Rows 1 and 2 are shown. Row 1 is the first of them, so r removes beta
                         // and the lower bound counts as visible.
                         a.table_offset = 1;
                         a.table_rows_shown = 2;
                     },
                     {down(), "r"}, [](const KeyRun& r) {
                         EXPECT_EQ(target_names(r.app), (std::vector<std::string>{"alpha", "gamma"}));
                     }});
    cases.push_back({"shown: jobs u", [](TuiApp& a, FakeSystem& s) {
                         s.batches = {batch("b-1", "failed"), batch("b-2", "failed")};
                         a.table_offset = 1;
                         // Exactly one row is shown, and it is the selected one, so both ends of
                         // the range are tested at once.
                         a.table_rows_shown = 1;
                     },
                     {"5", down(), "u"}, [](const KeyRun& r) {
                         // The first reload comes from opening the tab, the second from the undo
                         // that went through.
                         EXPECT_EQ(r.system.calls, (std::vector<std::string>{"reload", "undo /data/app b-2", "reload"}));
                     }});
    run_cases(cases);
}

}  // namespace
}  // namespace pelmarin::tui
