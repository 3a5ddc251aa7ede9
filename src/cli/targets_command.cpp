/*
 * Carries out the targets subcommands: run_targets visits the command and calls one function for
 * each kind. Listing and showing read the configuration loaded at start-up. The others open a
 * ConfigEdit, change its configuration, save it and print the confirmation only once the save has
 * succeeded; a failure on the way returns before save is called.
 */
#include "cli/targets_command.hpp"

#include <fmt/format.h>

#include "platform/lexical_path.hpp"
#include "common/terminal_text.hpp"
#include "config/config_file.hpp"
#include "config/targets.hpp"
#include "i18n/catalog.hpp"
#include "platform/paths.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin::cli {
namespace {

// Fills translated texts with values. The value is escaped in line(), so callers pass it raw; the
// output stream is only referenced and must outlive the printer.
struct Printer {
    std::ostream& out;
    std::string language;

    void line(std::string_view key, std::string_view value) const {
        out << fill_positional(translate(key, language), {terminal_text(value)}) << '\n';
    }
    // Prints two lines: the value under the given key, then the target's root path.
    void target_lines(std::string_view key, const std::string& value, const Target& target) const {
        line(key, value);
        line("cli.target_path", platform::path_to_text(target.root_path));
    }
};

// Changes are made on the file as it is now, not on the copy loaded at start-up, and under the
// configuration's lock, so no other writer's edit made before or during this one is lost.
Result<ConfigEdit> begin_edit(const AppContext& context) { return ConfigEdit::begin(context.config.app_data_dir); }

Status add(const AppContext& context, const TargetsAdd& command, const Printer& print) {
    PEL_TRY(ConfigEdit edit, begin_edit(context));
    PEL_TRY(const Target added, add_target(edit.config(), command.name, platform::absolute_lexically(command.path)));
    // Comes before the save, so a target whose folder fails this check is not recorded, although
    // add_target has already put it into the edit's configuration.
    PEL_TRY_STATUS(ensure_target_writable(added.root_path));
    PEL_TRY_STATUS(edit.save());
    print.target_lines("cli.added_target", added.target_id, added);
    return {};
}

Status rename(const AppContext& context, const TargetsRename& command, const Printer& print) {
    PEL_TRY(ConfigEdit edit, begin_edit(context));
    // Held by value, so the lines printed after the save do not depend on the edit's
    // configuration.
    PEL_TRY(const Target renamed, rename_target(edit.config(), command.target, command.new_name));
    PEL_TRY_STATUS(edit.save());
    print.target_lines("cli.renamed_target", renamed.target_id, renamed);
    return {};
}

Status set_default(const AppContext& context, const TargetsSetDefault& command, const Printer& print) {
    PEL_TRY(ConfigEdit edit, begin_edit(context));
    PEL_TRY(const Target chosen, set_default_target(edit.config(), command.target));
    PEL_TRY_STATUS(edit.save());
    print.target_lines("cli.default_target", chosen.target_id, chosen);
    return {};
}

// Archives a target, with the queue deciding whether force is needed. The edit stays open from the
// lookup to the save, so the target that was checked is the one that gets archived.
Status remove(const AppContext& context, const TargetsRemove& command, const Printer& print, std::ostream& err) {
    PEL_TRY(ConfigEdit edit, begin_edit(context));
    // Queued items are counted by target_id, so the text given on the command line has to be
    // resolved first.
    PEL_TRY(const Target found, find_target(edit.config(), command.target));

    PEL_TRY(SqliteConnection conn, open_queue_db(context));
    QueueRepository repo(conn);
    PEL_TRY(const std::int64_t queued, repo.count_queued_items_of_target(found.target_id));
    // With 3 queued items and no force, the command fails with the target's name and the 3, and
    // nothing is saved. With force it warns and goes on; with none queued, force makes no
    // difference.
    if (queued > 0 && !command.force) {
        return ErrorChain::message(fill_positional(translate("cli.cannot_remove_pending", print.language),
                                                   {found.name, std::to_string(queued)}));
    }
    // Written and flushed before the archiving, so the warning appears even when the save then
    // fails.
    if (queued > 0) {
        err << fmt::format("WARN: Target '{}' had {} queued item(s) - forced archive.\n", terminal_text(found.name),
                           queued);
        err.flush();
    }

    PEL_TRY(const Target archived, archive_target(edit.config(), command.target));
    PEL_TRY_STATUS(edit.save());
    print.line("cli.archived_target", archived.target_id);
    return {};
}

// Changes nothing, so it needs neither a ConfigEdit nor the lock.
Status show(const AppContext& context, const TargetsShow& command, const Printer& print) {
    PEL_TRY(const Target target, find_target(context.config, command.target));
    print.line("cli.item_target", target.target_id);
    print.line("cli.item_name", target.name);
    print.line("cli.item_status", target.status);
    print.line("cli.target_path", platform::path_to_text(target.root_path));
    return {};
}

}  // namespace

std::vector<std::string> target_list_lines(const std::vector<Target>& targets, bool include_archived,
                                           std::string_view language) {
    std::vector<std::string> lines;
    // The header belongs to the wider layout that also shows the status, and it appears even when
    // there are no targets.
    if (include_archived) lines.push_back(translate("cli.target_list_header", language));
    for (std::size_t position = 0; position < targets.size(); ++position) {
        const Target& target = targets[position];
        if (!include_archived && !target.is_active()) continue;
        // The star goes to index 0 and only while that target is active. The index also counts
        // archived targets that are skipped, so when the first one is archived no line has a star.
        const char* marker = position == 0 && target.is_active() ? "*" : " ";
        const std::string path = terminal_text(platform::path_to_text(target.root_path));
        const std::string id = terminal_text(target.target_id);
        const std::string name = terminal_text(target.name);
        if (include_archived) {
            lines.push_back(fmt::format("{}  {}  {}  {}  {}", marker, id, name, terminal_text(target.status), path));
        } else {
            lines.push_back(fmt::format("{} {}  {}  {}", marker, id, name, path));
        }
    }
    return lines;
}

Status run_targets(const AppContext& context, const TargetsCommand& command, std::ostream& out, std::ostream& err) {
    const Printer print{out, context.config.import.language.value_or("en")};
    // Needs an overload for each alternative of TargetsCommand; a new subcommand without one does
    // not compile.
    struct Visitor {
        const AppContext& context;
        const Printer& print;
        std::ostream& err;
        Status operator()(const TargetsList& c) const {
            // These lines were escaped field by field when they were built, so they go straight to
            // the stream instead of through Printer::line.
            for (const std::string& line : target_list_lines(context.config.targets, c.include_archived, print.language)) {
                print.out << line << '\n';
            }
            return {};
        }
        Status operator()(const TargetsShow& c) const { return show(context, c, print); }
        Status operator()(const TargetsAdd& c) const { return add(context, c, print); }
        Status operator()(const TargetsRename& c) const { return rename(context, c, print); }
        Status operator()(const TargetsRemove& c) const { return remove(context, c, print, err); }
        Status operator()(const TargetsSetDefault& c) const { return set_default(context, c, print); }
    };
    // The visitor holds references only, all to objects that live until the visit returns.
    return std::visit(Visitor{context, print, err}, command);
}

}  // namespace pelmarin::cli
