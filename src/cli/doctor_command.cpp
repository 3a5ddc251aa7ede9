/*
 * Examines an installation in two ways: run_doctor prints a finding per check and may repair or
 * migrate on the way, while doctor_issues collects the problems as texts. Both go through the same
 * helpers for file lookups and for choosing the subfolders to look at, so a change there affects
 * the two alike. In the printed run, a failed check is recorded in one flag and the run goes on;
 * that flag alone decides between exit code 0 and 1. An error returned from the database step is
 * different, as it ends the run and reaches the caller as a failure.
 */
#include "cli/doctor_command.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "common/terminal_text.hpp"
#include "common/unicode_text.hpp"
#include "config/config_language.hpp"
#include "config/targets.hpp"
#include "config/validation.hpp"
#include "db/migrations.hpp"
#include "db/schema_check.hpp"
#include "i18n/catalog.hpp"
#include "platform/environment.hpp"
#include "platform/file_info.hpp"
#include "platform/paths.hpp"
#include "platform/program_location.hpp"
#include "platform/safe_folder.hpp"
#include "shell/explorer_menu.hpp"

namespace pelmarin::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSchemaHint = "Check that the app data directory is writable; run: pelmarin doctor --migrate";
constexpr const char* kRoutingHint = "Run: pelmarin targets add <name> <path> or update config.toml";

std::string text(const fs::path& path) { return platform::path_to_text(path); }

// False for a path that does not exist and also for one whose information cannot be read, so the
// findings that say "missing" cover both cases.
bool metadata_readable(const fs::path& path) { return platform::file_info(path).ok(); }

// Whether something other than a folder stands at the path (links followed).
bool is_non_folder(const fs::path& path) {
    // A failed lookup gives false here. Callers therefore test metadata_readable as well before
    // they take the path for a folder.
    auto info = platform::file_info(path);
    return info && info->kind != platform::FileKind::Directory;
}

// The check name is filled in before the detail, so a detail that happens to contain the text
// {check}, for instance in a path, is printed as it is.
std::string check_line(std::string_view key, std::string_view check, std::string_view detail, std::string_view language) {
    return fill_named(fill_named(translate(key, language), "{check}", check), "{detail}", detail);
}

// The targets whose subfolder the doctor looks at: active ones that name a subfolder.
template <class F>
void for_each_subfolder(const AppConfig& config, F&& visit) {
    for (const Target& target : config.targets) {
        // Only an absent subfolder is skipped. One that is set but blank still reaches the
        // visitor, which reports it.
        if (target.status != "active" || !target.default_subfolder) continue;
        visit(target, *target.default_subfolder, target.root_path / platform::path_from_utf8(*target.default_subfolder));
    }
}

// Whether a folder could not be reached because a link stands on the way.
bool link_in_the_way(const ErrorChain& error) {
    // The operating system's code is looked up through the whole error chain, so the cause is
    // found even under added context. A chain without such a cause counts as no link.
    const auto* os = error.find_cause(ErrorKind::Os);
    return os && platform::is_link_in_the_way_error(os->code);
}

bool on_search_path(std::string_view name) {
    auto path = platform::get_env("PATH");
    if (!path) return false;
    std::vector<std::string> names = {std::string(name)};
    // The platform's file name for the program is added only when it differs from the plain name,
    // so the same name is not looked up twice in each folder.
    if (std::string own = platform::program_file_name(name); own != name) names.push_back(own);
    for (const std::string& candidate : names) {
        // One hit in any folder settles the answer, whichever name it was found under. This tests
        // that the entry is there, not that it can be run.
        for (const fs::path& folder : platform::split_search_path(*path))
            if (metadata_readable(folder / candidate)) return true;
    }
    return false;
}

// One printed run over the installation. It keeps references to the context and the stream, so
// both must outlive it, and failed_ is never reset, so an object serves a single run.
class Doctor {
public:
    Doctor(const AppContext& ctx, bool fix, std::ostream& out)
        : ctx_(ctx), fix_(fix), out_(out), language_(config_language(ctx.config)) {}

    // The order shows in the output and matters with the fix: the default target's root is dealt
    // with before any subfolder is opened below a root. Lines printed before a database error stay
    // printed, but no exit code is computed then.
    Result<ExitCode> run(bool migrate) {
        line("cli.config_dir", text(ctx_.config.app_data_dir));
        line("cli.database", text(ctx_.db_path));
        config_file();
        PEL_TRY_STATUS(database_schema(migrate));
        default_target_and_folder();
        subfolders();
        explorer_menu();
        routing();
        search_path();
        return static_cast<ExitCode>(failed_ ? 1 : 0);
    }

private:
    void line(std::string_view key, std::string_view value) {
        out_ << fill_positional(translate(key, language_), {value}) << '\n';
    }
    void ok(std::string_view check, std::string_view detail) { print_check_ok(out_, check, detail, language_); }
    // The only place that sets failed_; a check that must make the command end with 1 has to
    // report through here.
    void fail(std::string_view check, std::string_view detail, std::string_view hint) {
        print_check_fail(out_, check, detail, hint, language_);
        failed_ = true;
    }
    // Leaves failed_ alone, so a run with nothing worse than warnings still ends with 0.
    void warn(std::string_view check, std::string_view detail, std::string_view hint) {
        print_check_warn(out_, check, detail, hint, language_);
    }

    void config_file() {
        const fs::path file = ctx_.config.app_data_dir / "config.toml";
        // Looks only for the file's presence; its settings were already loaded into ctx_.
        if (!metadata_readable(file)) fail("Config file", "missing at " + text(file), "Run: pelmarin doctor --fix");
        else ok("Config file", text(file));
    }

    // Only a failed migration or an unreadable version after a good schema check ends the run.
    Status database_schema(bool migrate) {
        auto conn = open_queue_db(ctx_);
        // A database that cannot be opened is a finding, not an error: the empty status lets the
        // remaining checks run.
        if (!conn) {
            fail("Database schema", conn.error().outermost_message(), kSchemaHint);
            return {};
        }
        // Must come before the schema check, which would otherwise judge the database as it was
        // before the pending migrations.
        if (migrate) PEL_TRY_STATUS(apply_migrations(*conn));
        if (Status schema = check_schema(*conn); !schema) {
            fail("Database schema", schema.error().outermost_message(), kSchemaHint);
            return {};
        }
        PEL_TRY(int64_t version, schema_version(*conn));
        ok("Database schema", fmt::format("Schema version: {} (up to date)", version));
        return {};
    }

    void default_target_and_folder() {
        // Without a default target there is no root to examine, so this one finding replaces the
        // directory check as well.
        Result<Target> target = default_target(ctx_.config);
        if (!target) {
            fail("Default target", target.error().outermost_message(), "Run: pelmarin config set-target <path>");
            return;
        }
        line("cli.default_target", target->name);
        line("cli.target_path", text(target->root_path));

        const fs::path& root = target->root_path;
        // The branches build on each other: after this one the root is a folder or cannot be
        // looked up, and after the next a root that cannot be looked up remains only when fix_ is
        // set. ensure_target_writable therefore meets a missing root only in a fixing run.
        if (is_non_folder(root)) {
            fail("Target directory", "path exists but is not a directory: " + text(root),
                 "Run: pelmarin config set-target <existing-directory>");
        } else if (!metadata_readable(root) && !fix_) {
            fail("Target directory", "missing: " + text(root),
                 "Run: pelmarin doctor --fix or pelmarin config set-target <existing-directory>");
        } else if (Status writable = ensure_target_writable(root); !writable) {
            fail("Target directory", writable.error().outermost_message(),
                 "Check folder permissions or run: pelmarin config set-target <writable-directory>");
        } else {
            ok("Target directory", text(root));
        }
    }

    // Each visited target gets exactly one finding. The tests on the text come first, because the
    // later ones open, create or write below the root and rely on a relative path that stays
    // inside it.
    void subfolders() {
        for_each_subfolder(ctx_.config, [&](const Target& target, const std::string& sub, const fs::path& joined) {
            const std::string& id = target.target_id;
            const fs::path below = platform::path_from_utf8(sub);
            // What the copy step refuses, the fix must not create, nor the write test write to.
            auto escapes = [&] {
                fail("Subfolder", "subfolder escapes target root: " + terminal_text(sub),
                     "Edit config.toml and use a relative path like 'inbox'");
            };
            // A blank value such as "  " is no usable folder name, and an empty one would make the
            // joined path mean the root itself.
            if (trim_white_space(sub).empty()) {
                fail("Subfolder", fmt::format("target '{}' has empty default_subfolder", id),
                     "Edit config.toml and set a non-empty default_subfolder, or remove it");
                return;
            }
            // Joining an absolute path drops the root: /vault joined with /srv/x gives /srv/x. It
            // has to be refused before the joined path is looked at.
            if (below.is_absolute()) {
                fail("Subfolder", fmt::format("target '{}' default_subfolder must be relative: {}", id, sub),
                     "Edit config.toml and use a relative path like 'inbox'");
                return;
            }
            // Judges the text alone, without the file system; links are left to the open that
            // follows.
            if (subfolder_escapes_root(sub)) return escapes();
            // Reached from the root through real folders only, as the copy step reaches it: a
            // link below the root would lead the fix and the probe out of the target.
            auto reached = platform::SafeFolder::open(target.root_path, below, false);
            // Only a link ends the check here. Any other failure, such as a folder that does not
            // exist yet, stays in reached and is sorted out by the branches below.
            if (!reached && link_in_the_way(reached.error())) return escapes();

            if (is_non_folder(joined)) {
                fail("Subfolder", fmt::format("target '{}' subfolder exists but is not a directory: {}", id, text(joined)),
                     "Remove the file or change default_subfolder in config.toml");
            } else if (!metadata_readable(joined) && fix_) {
                // Opened from the root again instead of creating the joined path directly, so a
                // link that appeared since the first open is still noticed and reported as an
                // escape.
                auto made = platform::SafeFolder::open(target.root_path, below, true);
                if (!made && link_in_the_way(made.error())) {
                    escapes();
                } else if (!made) {
                    fail("Subfolder", fmt::format("target '{}' cannot create: {}", id, made.error().outermost_message()),
                         "Check permissions on the parent directory");
                } else {
                    ok("Subfolder", fmt::format("target '{}' created: {}", id, text(joined)));
                }
            } else if (!metadata_readable(joined)) {
                // Only a warning, unlike a missing root of the default target, so it does not
                // change the exit code.
                warn("Subfolder", fmt::format("target '{}' subfolder does not exist: {}", id, text(joined)),
                     "Run: pelmarin doctor --fix to create it");
            } else if (Status writable = reached ? ensure_folder_writable(*reached) : Status(std::move(reached).error());
                       !writable) {
                // Reached in two cases: the write test failed, or the path can be looked up but
                // the open from the root failed, in which case that error is the one shown.
                fail("Subfolder",
                     fmt::format("target '{}' subfolder not writable: {}", id, writable.error().outermost_message()),
                     "Check folder permissions");
            } else {
                ok("Subfolder", fmt::format("target '{}': {}", id, text(joined)));
            }
        });
    }

    void explorer_menu() {
        if (explorer_menu_installed()) ok("Explorer context menu", "registered");
        else warn("Explorer context menu", "not registered", "Run: pelmarin explorer install");
    }

    void routing() {
        // One warning per message; when no rule lacks its target, nothing is printed for routing.
        for (const std::string& message : missing_rule_targets(ctx_.config)) warn("Routing", message, kRoutingHint);
    }

    void search_path() {
        if (on_search_path("pelmarin")) ok("PATH", "pelmarin found");
        else warn("PATH", "pelmarin not found on PATH", "Add " + platform::search_path_folder_hint() + " to your PATH");
    }

    const AppContext& ctx_;
    bool fix_;
    std::ostream& out_;
    std::string language_;
    bool failed_ = false;
};

}  // namespace

void print_check_ok(std::ostream& out, std::string_view check, std::string_view detail, std::string_view language) {
    out << check_line("cli.ok_check", check, detail, language) << '\n';
}

// Prints two lines, the finding and its hint. It only writes; the exit code is the business of the
// caller.
void print_check_fail(std::ostream& out, std::string_view check, std::string_view detail, std::string_view hint,
                      std::string_view language) {
    out << check_line("cli.fail_check", check, detail, language) << '\n';
    out << fill_named(translate("cli.fail_hint", language), "{hint}", hint) << '\n';
}

void print_check_warn(std::ostream& out, std::string_view check, std::string_view detail, std::string_view hint,
                      std::string_view language) {
    out << check_line("cli.warn_check", check, detail, language) << '\n';
    out << fill_named(translate("cli.warn_hint", language), "{hint}", hint) << '\n';
}

Result<ExitCode> run_doctor(const AppContext& ctx, bool fix, bool migrate, std::ostream& out) {
    // The temporary lives until run returns, which is long enough for the references it holds.
    return Doctor(ctx, fix, out).run(migrate);
}

// Every check adds to the list and none stops the others, so one call can report several problems;
// an empty list means none was found. It stays with lookups: no write test and no opening of
// subfolders from the root.
std::vector<std::string> doctor_issues(const AppContext& ctx) {
    std::vector<std::string> issues;
    const AppConfig& config = ctx.config;

    const fs::path config_file = config.app_data_dir / "config.toml";
    if (!metadata_readable(config_file)) issues.push_back("Config file missing at " + text(config_file));

    // The connection declared in the condition stays open through the else branch, which needs it
    // for the schema check.
    if (auto conn = open_queue_db(ctx); !conn) {
        issues.push_back("Database: " + conn.error().outermost_message());
    } else if (Status schema = check_schema(*conn); !schema) {
        issues.push_back("Database schema: " + schema.error().outermost_message());
    }

    if (Result<Target> target = default_target(config); !target) {
        issues.push_back("Default target: " + target.error().outermost_message());
    } else if (!metadata_readable(target->root_path)) {
        issues.push_back("Target directory missing: " + text(target->root_path));
    }

    // At most one text per target, as the first matching branch wins. A missing subfolder counts
    // as an issue here, though the printed run only warns about it.
    for_each_subfolder(config, [&](const Target& target, const std::string& sub, const fs::path& joined) {
        const std::string& id = target.target_id;
        if (trim_white_space(sub).empty()) {
            issues.push_back(fmt::format("target '{}' has empty default_subfolder", id));
        } else if (platform::path_from_utf8(sub).is_absolute()) {
            issues.push_back(fmt::format("target '{}' default_subfolder must be relative", id));
        } else if (is_non_folder(joined)) {
            issues.push_back(fmt::format("target '{}' subfolder exists but is not a directory: {}", id, text(joined)));
        } else if (!metadata_readable(joined)) {
            issues.push_back(fmt::format("target '{}' subfolder does not exist: {}", id, text(joined)));
        }
    });

    if (!explorer_menu_installed()) issues.push_back(translate("explorer.install_unsupported", config_language(config)));

    // The loop keeps the returned vector alive, so its strings can be moved out.
    for (std::string& message : missing_rule_targets(config)) issues.push_back(std::move(message));
    return issues;
}

// Needs a row with Preparation::Context, as the context is dereferenced without a test. It is used
// in place and not moved out, so it lives on until the handler has returned.
Result<ExitCode> handle_doctor(CommandRun& run) {
    const auto& command = std::get<DoctorCommand>(run.command);
    return run_doctor(*run.context, command.fix, command.migrate);
}

}  // namespace pelmarin::cli
