/*
 * Describes the program's command line as a CLI11 tree, parses the arguments and turns the result
 * into a typed command or into an exit code with text. The constructor declares the commands and
 * binds their options to one Values object; parsing fills that object, and read_back then asks
 * which apps were matched and copies the bound values into the command. Help, version and usage
 * errors leave by the other way, as text for the caller to print. The parse has to succeed before
 * anything is read back.
 */
#include "cli/command_tree.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <limits>
#include <memory>

#include "platform/paths.hpp"

namespace pelmarin::cli {
namespace {

constexpr const char* kProgramName = "pelmarin";
// The version macro must expand to a string literal, because it is joined to its neighbours at
// compile time. This text answers the -V flag; the version subcommand travels on as a command like
// the others.
constexpr const char* kVersionLine = "pelmarin " PELMARIN_VERSION "\n";
constexpr const char* kHelpCommandAbout = "Print this message or the help of the given subcommand(s)";

// Arguments are treated as UTF-8, whereas a path built directly from a narrow string on Windows is
// read in a system code page, so names outside ASCII could come out changed without this
// conversion.
std::filesystem::path to_path(const std::string& text) { return platform::path_from_utf8(text); }

std::vector<std::filesystem::path> to_paths(const std::vector<std::string>& texts) {
    std::vector<std::filesystem::path> out;
    out.reserve(texts.size());
    for (const auto& t : texts) out.push_back(to_path(t));
    return out;
}

// The option's count decides, not its value: the bound string is empty both when the option is
// absent and when it was given an empty text, and only the count tells the two apart.
std::optional<std::string> optional_text(const CLI::Option* option, const std::string& value) {
    if (option->count() == 0) return std::nullopt;
    return value;
}

// A subcommand that lists nowhere in help: an empty group hides it in CLI11.
void hide(CLI::App* app) { app->group(""); }

// The parser hands an option the next word as its value even when that word is an option, so
// "--tags --dry-run a.txt" would queue a real import tagged "--dry-run". A value that looks like
// an option is taken for a missing value instead.
void refuse_option_like_values(CLI::App* app) {
    // CLI11 takes an empty return as acceptance and other text as the error to report.
    const CLI::Validator not_an_option(
        [](std::string& text) -> std::string {
            // The size test lets a lone "-" through as a value. Anything longer that starts with a
            // dash is refused, so "-5" is turned away just as "--dry-run" is.
            if (text.size() > 1 && text.front() == '-') return "a value is required, but found the option '" + text + "'";
            return {};
        },
        "", "");
    for (CLI::Option* option : app->get_options([](CLI::Option*) { return true; })) {
        if (!option->nonpositional() || option->get_items_expected_min() == 0) continue;  // positionals and flags
        // The check is added beside those the option already has, so --limit still gets its number
        // test.
        option->check(not_an_option);
    }
    // The filter that accepts everything lists the declared subcommands. Without a filter CLI11
    // returns only those matched by a parse, which would be none while the tree is being built.
    for (CLI::App* sub : app->get_subcommands([](CLI::App*) { return true; })) refuse_option_like_values(sub);
}

// The bound storage of every option; CLI11 writes into it while parsing.
struct Values {
    std::string app_data_dir;

    std::string import_target, import_template, import_tags;
    bool import_process = false, import_dry_run = false, import_json = false, import_open = false,
         import_clipboard = false;
    std::vector<std::string> import_paths;

    std::string jobs_list_status;
    // Kept as text so that parse_strict_u64, rather than CLI11's own conversion, decides what a
    // number is. This initial value is the limit in force when the option is absent.
    std::string jobs_list_limit = "20";
    bool jobs_list_json = false, jobs_list_table = false;
    std::string jobs_show_batch;
    bool jobs_show_json = false, jobs_show_table = false;
    std::string jobs_retry_batch;
    std::string jobs_undo_batch;
    bool jobs_undo_force = false;

    bool targets_list_archived = false;
    std::string targets_show_target;
    std::string targets_add_name, targets_add_path;
    std::string targets_rename_target, targets_rename_new_name;
    std::string targets_remove_target;
    bool targets_remove_force = false;
    std::string targets_default_target;

    std::string vault_stats_target;
    bool vault_stats_json = false;
    std::string vault_audit_target;
    bool vault_audit_fix = false, vault_audit_json = false;

    std::string config_set_target_path;
    // Stays in place when --name is not given, so config set-target then names the target
    // "default".
    std::string config_set_target_name = "default";

    std::string explorer_install_exe, explorer_install_icon;
    bool explorer_install_queue_only = false;
    bool explorer_run_queue_only = false;
    std::string explorer_run_template, explorer_run_tags;
    std::vector<std::string> explorer_run_paths;

    bool doctor_fix = false, doctor_migrate = false;
    std::vector<std::string> watch_paths;
    bool tray_minimized = false;

    std::string obsidian_vault, obsidian_note;

    // Shared by the help command of every level, since one parse reaches one of them at most.
    // Before the help is looked up, parse puts the names of the enclosing commands in front.
    std::vector<std::string> help_names;
};

// The parser with its tree. Pointers to the apps and options that reading back needs.
class CommandTree {
public:
    CommandTree();

    ParseOutcome parse(const std::vector<std::string>& args);

private:
    CLI::App* add_command(CLI::App* parent, const std::string& name, const std::string& about);
    void add_help_command(CLI::App* parent);

    Cli read_back() const;
    ParseExit help_for_names() const;
    ParseExit usage_error(const CLI::ParseError& error) const;
    const CLI::App* deepest_parsed() const;

    // The options hold references into this member, so it is declared before root_ and therefore
    // outlives it on destruction. For the same reason a tree must stay at its address once built.
    Values v_;
    CLI::App root_{"Windows Pelmarin agent", kProgramName};
    // This pointer and those below are borrowed: root_ owns every app and option, and the
    // constructor sets the pointers while it builds the tree.
    CLI::Option* app_data_dir_ = nullptr;

    CLI::App *agent_ = nullptr, *import_ = nullptr, *jobs_ = nullptr, *targets_ = nullptr, *vault_ = nullptr,
             *config_ = nullptr, *explorer_ = nullptr, *service_ = nullptr, *doctor_ = nullptr,
             *config_show_ = nullptr, *watch_ = nullptr, *tui_ = nullptr, *tray_ = nullptr,
             *obsidian_ = nullptr, *version_ = nullptr;
    // Option pointers are kept where read_back has to know whether the option was given at all.
    // The values of other options are read straight from v_.
    CLI::Option *import_target_ = nullptr, *import_template_ = nullptr, *import_tags_ = nullptr;

    CLI::App *jobs_list_ = nullptr, *jobs_show_ = nullptr, *jobs_retry_ = nullptr, *jobs_undo_ = nullptr;
    CLI::Option* jobs_list_status_ = nullptr;

    CLI::App *targets_list_ = nullptr, *targets_show_ = nullptr, *targets_add_ = nullptr,
             *targets_rename_ = nullptr, *targets_remove_ = nullptr, *targets_set_default_ = nullptr;

    CLI::App *vault_stats_ = nullptr, *vault_audit_ = nullptr;
    CLI::Option *vault_stats_target_ = nullptr, *vault_audit_target_ = nullptr;

    // config_show_sub_ is the "show" below config, while config_show_ is the separate top-level
    // "config-show". They are read back as two different command types.
    CLI::App *config_show_sub_ = nullptr, *config_validate_ = nullptr, *config_set_target_ = nullptr;

    CLI::App *explorer_install_ = nullptr, *explorer_uninstall_ = nullptr, *explorer_com_ = nullptr,
             *explorer_run_import_ = nullptr;
    CLI::Option *explorer_install_exe_ = nullptr, *explorer_install_icon_ = nullptr,
                *explorer_run_template_ = nullptr, *explorer_run_tags_ = nullptr;

    CLI::App *service_install_ = nullptr, *service_start_ = nullptr, *service_stop_ = nullptr,
             *service_uninstall_ = nullptr, *service_status_ = nullptr, *service_run_ = nullptr;

    CLI::App* obsidian_open_ = nullptr;
};

CLI::App* CommandTree::add_command(CLI::App* parent, const std::string& name, const std::string& about) {
    return parent->add_subcommand(name, about);
}

// The names are optional, so a bare "pelmarin help" leaves the list empty and prints the help of
// the root. This app only collects words; parse recognises it by its name "help" and does the
// lookup.
void CommandTree::add_help_command(CLI::App* parent) {
    CLI::App* help = parent->add_subcommand("help", kHelpCommandAbout);
    help->add_option("COMMAND", v_.help_names, "The command, and its subcommands, whose help to print")->type_name("");
}

CommandTree::CommandTree() {
    // Settings inherited by every subcommand must be made before the first one is added.
    root_.allow_windows_style_options(false);
    root_.fallthrough();  // lets --app-data-dir follow the command at any depth
    // One is both the least and the most, so a successful parse has exactly one command at this
    // level. That also lets "pelmarin help jobs" keep "jobs" as an argument of help instead of
    // starting a second command.
    root_.require_subcommand(1);
    // A flag is on by being present; "--dry-run=false" must not quietly switch it off.
    root_.option_defaults()->disable_flag_override();
    // The text given here is not what the user sees: parse catches the version request and answers
    // with kVersionLine, so a change of wording belongs there.
    root_.set_version_flag("-V,--version", std::string("pelmarin ") + PELMARIN_VERSION);
    app_data_dir_ = root_.add_option("--app-data-dir", v_.app_data_dir)->type_name("APP_DATA_DIR");
    app_data_dir_->group("");

    agent_ = add_command(&root_, "agent", "Process every queued item, then exit");

    import_ = add_command(&root_, "import", "Queue files and folders for import into a vault");
    import_target_ =
        import_->add_option("--target", v_.import_target, "Target ID or name to import into, instead of the routed one")
            ->type_name("TARGET");
    import_template_ =
        import_->add_option("-t,--template", v_.import_template, "Template name to use for this import")
            ->type_name("TEMPLATE");
    // The list stays one string here; nothing in the tree splits it at the commas or trims the
    // tags.
    import_tags_ = import_->add_option("--tags", v_.import_tags, "Comma-separated tags to inject into frontmatter")
                       ->type_name("TAGS");
    import_->add_flag("--process", v_.import_process,
                      "Process the queued files at once instead of leaving them to the agent");
    import_->add_flag("--dry-run", v_.import_dry_run, "Show what the import would do, and change nothing");
    // The parser does not tie this flag to --dry-run; each flag is handed on just as it was given.
    import_->add_flag("--json", v_.import_json, "Print the dry run's plan as JSON (with --dry-run)");
    import_->add_flag("--open", v_.import_open, "Open imported notes in Obsidian after import");
    import_->add_flag("--clipboard", v_.import_clipboard, "Read file paths from Windows clipboard");
    // Not marked as required, so "import --clipboard" parses without a path. An import with
    // neither also parses and reaches its handler with an empty list.
    import_->add_option("PATHS", v_.import_paths, "Files and folders to import")->type_name("");

    jobs_ = add_command(&root_, "jobs", "List, show, retry and undo import batches");
    jobs_list_ = add_command(jobs_, "list", "List the newest batches");
    jobs_list_status_ =
        jobs_list_->add_option("--status", v_.jobs_list_status, "Filter by batch status")->type_name("STATUS");
    // default_str only supplies what the help displays. The working default is the "20" in Values,
    // so a new default has to be entered in both places.
    jobs_list_->add_option("--limit", v_.jobs_list_limit, "Maximum batches to show")
        ->type_name("LIMIT")
        ->default_str("20")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // The test uses the same function as read_back, so a text accepted here is sure to
                // convert there. "+5" passes; "1.5" and a number above 64 bits are usage errors.
                if (parse_strict_u64(text)) return {};
                return "invalid value '" + text + "': expected a decimal unsigned integer";
            },
            "", "LIMIT"));
    jobs_list_->add_flag("--json", v_.jobs_list_json, "Output as JSON");
    jobs_list_->add_flag("--table", v_.jobs_list_table, "Output as table (default unless --json)");
    jobs_show_ = add_command(jobs_, "show", "Show one batch with its items and events");
    // A required argument is demanded only when its own subcommand was matched, so "jobs list"
    // needs no batch ID.
    jobs_show_->add_option("BATCH_ID", v_.jobs_show_batch, "Batch ID")->type_name("")->required();
    jobs_show_->add_flag("--json", v_.jobs_show_json, "Output as JSON");
    jobs_show_->add_flag("--table", v_.jobs_show_table, "Output as table");
    jobs_retry_ =
        add_command(jobs_, "retry", "Queue a batch's failed items again (agent or import --process processes them)");
    jobs_retry_->add_option("BATCH_ID", v_.jobs_retry_batch, "Batch ID")->type_name("")->required();
    jobs_undo_ = add_command(jobs_, "undo", "Remove the files a batch stored");
    jobs_undo_->add_option("BATCH_ID", v_.jobs_undo_batch, "Batch ID")->type_name("")->required();
    jobs_undo_->add_flag("--force", v_.jobs_undo_force, "Delete modified files during undo");

    // Target names and IDs are passed on as typed. No configuration is loaded at this point, so
    // whether a target exists is left to the command that receives the text.
    targets_ = add_command(&root_, "targets", "Manage the vault targets");
    targets_list_ = add_command(targets_, "list", "List configured vault targets");
    targets_list_->add_flag("--include-archived", v_.targets_list_archived, "Include archived targets");
    targets_show_ = add_command(targets_, "show", "Show one configured vault target");
    targets_show_->add_option("TARGET", v_.targets_show_target, "Target ID or name")->type_name("")->required();
    targets_add_ = add_command(targets_, "add", "Add a vault target");
    targets_add_->add_option("NAME", v_.targets_add_name, "Target name and ID")->type_name("")->required();
    targets_add_->add_option("PATH", v_.targets_add_path, "Vault directory path")->type_name("")->required();
    targets_rename_ = add_command(targets_, "rename", "Rename a vault target");
    targets_rename_->add_option("TARGET", v_.targets_rename_target, "Current target ID or name")
        ->type_name("")
        ->required();
    targets_rename_->add_option("NEW_NAME", v_.targets_rename_new_name, "New target name and ID")
        ->type_name("")
        ->required();
    targets_remove_ = add_command(targets_, "remove", "Remove a vault target");
    targets_remove_->add_option("TARGET", v_.targets_remove_target, "Target ID or name")->type_name("")->required();
    targets_remove_->add_flag("--force", v_.targets_remove_force, "Archive the target even if queued items exist");
    targets_set_default_ = add_command(targets_, "set-default", "Make a target the default import target");
    targets_set_default_->add_option("TARGET", v_.targets_default_target, "Target ID or name")
        ->type_name("")
        ->required();

    vault_ = add_command(&root_, "vault", "Show vault statistics and audit the stored files");
    vault_stats_ = add_command(vault_, "stats", "Show per-target vault import stats");
    vault_stats_target_ =
        vault_stats_->add_option("--target", v_.vault_stats_target, "Show stats for a single target ID or name")
            ->type_name("TARGET");
    vault_stats_->add_flag("--json", v_.vault_stats_json, "Output stats as JSON");
    vault_audit_ = add_command(vault_, "audit", "Audit vault for orphan, missing, and duplicate files");
    vault_audit_target_ =
        vault_audit_->add_option("--target", v_.vault_audit_target, "Audit a single target ID or name")
            ->type_name("TARGET");
    vault_audit_->add_flag("--fix", v_.vault_audit_fix, "Auto-fix issues (clean missing records, deduplicate)");
    vault_audit_->add_flag("--json", v_.vault_audit_json, "Output audit report as JSON");

    config_ = add_command(&root_, "config", "Show, validate and edit config.toml");
    config_show_sub_ = add_command(config_, "show", "Print the configuration as TOML");
    config_validate_ = add_command(config_, "validate", "Check the configuration for errors and warnings");
    config_set_target_ = add_command(config_, "set-target", "Replace the default target with a new one");
    config_set_target_->add_option("PATH", v_.config_set_target_path, "Vault directory path")
        ->type_name("")
        ->required();
    // As with --limit, the text shown in help and the initial value in Values are separate and
    // have to agree.
    config_set_target_->add_option("--name", v_.config_set_target_name, "Target name and ID")
        ->type_name("NAME")
        ->default_str("default");

    explorer_ = add_command(&root_, "explorer", "Install or remove the Windows Explorer right-click menu");
    explorer_install_ = add_command(explorer_, "install", "Register Windows Explorer right-click menu entries");
    explorer_install_exe_ =
        explorer_install_
            ->add_option("--exe-path", v_.explorer_install_exe, "Executable path to register; defaults to the current exe")
            ->type_name("EXE_PATH");
    explorer_install_icon_ =
        explorer_install_
            ->add_option("--icon-path", v_.explorer_install_icon,
                         "Icon path to register; defaults to pelmarin.ico next to the exe")
            ->type_name("ICON_PATH");
    explorer_install_->add_flag("--queue-only", v_.explorer_install_queue_only,
                                "Queue right-click imports without immediate processing");
    explorer_uninstall_ = add_command(explorer_, "uninstall", "Remove Windows Explorer right-click menu entries");
    explorer_com_ =
        add_command(explorer_, "com-feasibility", "Report whether the Explorer command handler can be used");
    // Hiding takes the command out of help listings and spelling tips only; typed in full, it
    // parses like the others.
    hide(explorer_com_);
    explorer_run_import_ =
        add_command(explorer_, "run-import", "Import what the Explorer menu was used on (started by the menu)");
    hide(explorer_run_import_);
    explorer_run_import_->add_flag("--queue-only", v_.explorer_run_queue_only,
                                   "Queue right-click imports without immediate processing");
    explorer_run_template_ =
        explorer_run_import_->add_option("--template", v_.explorer_run_template, "Template name to use for this import")
            ->type_name("TEMPLATE");
    explorer_run_tags_ = explorer_run_import_->add_option("--tags", v_.explorer_run_tags, "Comma-separated tags to inject")
                             ->type_name("TAGS");
    explorer_run_import_->add_option("PATHS", v_.explorer_run_paths, "Files and folders to import")->type_name("");

    service_ = add_command(&root_, "service", "Install and control the Pelmarin Windows service");
    service_install_ = add_command(service_, "install", "Register the service, started with the system");
    service_start_ = add_command(service_, "start", "Start the service");
    service_stop_ = add_command(service_, "stop", "Stop the service");
    service_uninstall_ = add_command(service_, "uninstall", "Remove the service");
    service_status_ = add_command(service_, "status", "Print the state of the service");
    service_run_ = add_command(service_, "run", "Run as the service (started by the service manager)");
    hide(service_run_);

    doctor_ = add_command(&root_, "doctor", "Check the configuration, database, targets, Explorer menu and PATH");
    doctor_->add_flag("--fix", v_.doctor_fix, "Apply safe automatic fixes");
    doctor_->add_flag("--migrate", v_.doctor_migrate, "Apply pending database migrations before reporting status");

    config_show_ = add_command(&root_, "config-show", "Print the configuration as TOML (as config show)");

    // --path is not required either, so a bare "watch" is read back with an empty list of
    // directories.
    watch_ = add_command(&root_, "watch", "Watch directories for new files and queue them for import");
    // One value per occurrence, so "--path a b" leaves b as an unexpected argument.
    watch_->add_option("--path", v_.watch_paths, "Directory to watch; can be specified multiple times")
        ->type_name("PATH")
        ->allow_extra_args(false)
        ->take_all();

    tui_ = add_command(&root_, "tui", "Open interactive settings TUI");

    tray_ = add_command(&root_, "tray", "Run as system tray icon with background watcher");
    tray_->add_flag("--minimized", v_.tray_minimized, "Start minimized (for autostart)");

    obsidian_ = add_command(&root_, "obsidian", "Obsidian URI utilities");
    obsidian_open_ = add_command(obsidian_, "open", "Open a note in Obsidian by vault and path");
    obsidian_open_->add_option("--vault", v_.obsidian_vault, "Obsidian vault name")->type_name("VAULT")->required();
    obsidian_open_->add_option("NOTE", v_.obsidian_note, "Path to the note within the vault")
        ->type_name("")
        ->required();

    version_ = add_command(&root_, "version", "Print the version");

    // These names only group other commands, so one of their subcommands must follow. Without this
    // rule a bare "pelmarin jobs" would parse, match none of the tests in read_back and end in the
    // last branch as an undo with an empty batch ID.
    for (CLI::App* group : {jobs_, targets_, vault_, config_, explorer_, service_, obsidian_}) {
        group->require_subcommand(1);
        add_help_command(group);
    }
    add_help_command(&root_);
    // This has to stay the last step: it walks the apps and options that exist at this moment, and
    // one added afterwards would go without the check.
    refuse_option_like_values(&root_);
}

// Follows the matched subcommand of each level until an app has none below it: "jobs list" leads
// from the root through jobs to list, and with nothing matched the root is the answer. It also
// works after a failed parse, because CLI11 records a subcommand before it parses the words behind
// it; usage_error depends on that.
const CLI::App* CommandTree::deepest_parsed() const {
    const CLI::App* app = &root_;
    for (;;) {
        auto parsed = app->get_subcommands();
        if (parsed.empty()) return app;
        app = parsed.front();
    }
}

// Climbs from the app to the root and then joins the names backwards, so the app for "list" below
// jobs gives "pelmarin jobs list". The first word is the name given to root_, not the name the
// program was started under.
std::string command_path(const CLI::App* app) {
    std::vector<std::string> names;
    for (const CLI::App* a = app; a != nullptr; a = a->get_parent()) names.push_back(a->get_name());
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty()) out += ' ';
        out += *it;
    }
    return out;
}

// The help of one app, never of a subcommand parsed below it.
std::string help_of(const CLI::App* app) {
    // The formatter is called directly because App::help would pass the request down to a matched
    // subcommand. After "pelmarin help jobs" the matched one is help itself, whose text is not
    // what was asked for.
    return app->get_formatter()->make_help(app, command_path(app), CLI::AppFormatMode::Normal);
}

// The candidates for spelling tips. Hidden commands have an empty group and are left out, so a tip
// never points to a command that the help does not list.
std::vector<std::string> visible_subcommand_names(const CLI::App* app) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app->get_subcommands([](const CLI::App* a) { return !a->get_group().empty(); })) {
        names.push_back(sub->get_name());
    }
    return names;
}

// Builds the answer to a failed parse from the deepest matched app, the words the parser could not
// place and the error itself. For "pelmarin improt" the message becomes "unrecognized subcommand
// 'improt'", followed by the tip 'import' and a pointer to "pelmarin --help". The exit code is 2
// on every path.
ParseExit CommandTree::usage_error(const CLI::ParseError& error) const {
    const CLI::App* app = deepest_parsed();
    ParseExit exit{2, {}, {}};

    // A word left over where a subcommand was expected is most likely a mistyped command.
    std::optional<std::string> unknown_word;
    std::optional<std::string> unknown_option;
    // Asks for the leftovers of the subcommands too and keeps the first of each kind. Empty words
    // are skipped before front() is called, which needs at least one character.
    for (const std::string& word : root_.remaining(true)) {
        if (word.empty()) continue;
        if (word.front() != '-' && !unknown_word) unknown_word = word;
        if (word.front() == '-' && !unknown_option) unknown_option = word;
    }
    const bool expects_subcommand = app->get_require_subcommand_min() > 0 && app->get_subcommands().empty();
    // The parser checks for the missing subcommand before it looks at leftovers, so only a bare
    // missing subcommand is answered with the help alone.
    const bool only_subcommand_missing =
        dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && !unknown_word && !unknown_option;

    // So "pelmarin jobs" alone prints the help of jobs as error text, still with exit code 2, and
    // without an "error:" line.
    if (expects_subcommand && only_subcommand_missing) {
        exit.err = help_of(app);
        return exit;
    }

    std::string message = error.what();
    // The parser leaves out the name of a hidden option, and --app-data-dir is the only one.
    if (message.starts_with(": ")) message = "--app-data-dir" + message;
    // A stray word outranks whatever the parser reported. A stray option replaces only the
    // complaint about a missing subcommand: "pelmarin jobs --bogus" names --bogus, while other
    // errors keep the parser's own wording.
    if (expects_subcommand && unknown_word) {
        message = "unrecognized subcommand '" + *unknown_word + "'";
    } else if (expects_subcommand && unknown_option && dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        message = "The following argument was not expected: " + *unknown_option;
    }
    exit.err = "error: " + message + "\n";
    if (unknown_word && app->get_subcommands([](const CLI::App*) { return true; }).size() > 0) {
        if (auto near = closest_name(*unknown_word, visible_subcommand_names(app))) {
            exit.err += "\n  tip: a similar subcommand exists: '" + *near + "'\n";
        }
    }
    exit.err += "\nFor more information, try '" + command_path(app) + " --help'.\n";
    return exit;
}

// Goes down from the root by one level for each collected name and prints the help of the app it
// ends at. For the names "jobs", "lsit" it stops at jobs, suggests "list" and points to "pelmarin
// jobs --help", because app moves on only after a match.
ParseExit CommandTree::help_for_names() const {
    const CLI::App* app = &root_;
    for (const std::string& name : v_.help_names) {
        const CLI::App* next = nullptr;
        // All subcommands are searched, hidden ones included, so their help can be had by whoever
        // knows the name. The tips below use the visible ones alone.
        for (const CLI::App* sub : app->get_subcommands([](const CLI::App*) { return true; })) {
            if (sub->get_name() == name) next = sub;
        }
        if (next == nullptr) {
            ParseExit exit{2, {}, "error: unrecognized subcommand '" + name + "'\n"};
            if (auto near = closest_name(name, visible_subcommand_names(app))) {
                exit.err += "\n  tip: a similar subcommand exists: '" + *near + "'\n";
            }
            exit.err += "\nFor more information, try '" + command_path(app) + " --help'.\n";
            return exit;
        }
        app = next;
    }
    return ParseExit{0, help_of(app), {}};
}

// Expects the arguments without the program's name, since each word is handed to the parser. May
// be called once per tree: both the matched apps and the bound values keep what a parse left in
// them.
ParseOutcome CommandTree::parse(const std::vector<std::string>& args) {
    // No arguments at all are treated like a missing subcommand: the help goes out as error text
    // with code 2, whereas a help that was asked for is ordinary output with code 0.
    if (args.empty()) return ParseExit{2, {}, root_.help()};

    // This overload of CLI11's parse takes words from the back of the vector, so "jobs", "list"
    // has to be passed as "list", "jobs".
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    // CLI11 reports help and version requests as exceptions derived from ParseError. Their
    // handlers must stand before the general one, which would otherwise turn them into usage
    // errors.
    try {
        root_.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // Here the passing down to the matched subcommand is wanted: "jobs list --help" prints the
        // help of list although the root is asked.
        return ParseExit{0, root_.help(), {}};
    } catch (const CLI::CallForAllHelp&) {
        return ParseExit{0, root_.help("", CLI::AppFormatMode::All), {}};
    } catch (const CLI::CallForVersion&) {
        return ParseExit{0, kVersionLine, {}};
    } catch (const CLI::ParseError& e) {
        return usage_error(e);
    }

    const CLI::App* leaf = deepest_parsed();
    // Each group has a help command of its own, so the name is compared rather than a pointer.
    if (leaf->get_name() == "help") {
        // "pelmarin jobs help list" asks for the help of "jobs list".
        std::vector<std::string> names;
        // The walk goes upwards, so each name is put in front to restore the typed order. The root
        // is left out because help_for_names starts there; for "pelmarin help jobs" nothing is
        // added.
        for (const CLI::App* a = leaf->get_parent(); a != nullptr && a != &root_; a = a->get_parent()) {
            names.insert(names.begin(), a->get_name());
        }
        names.insert(names.end(), v_.help_names.begin(), v_.help_names.end());
        v_.help_names = std::move(names);
        return help_for_names();
    }
    return read_back();
}

// Valid only after a successful parse that did not end in a help command. The branches mirror the
// tree built in the constructor, and the required subcommands guarantee that one of each group was
// matched.
Cli CommandTree::read_back() const {
    Cli cli{std::nullopt, VersionCommand{}};
    if (app_data_dir_->count() > 0) cli.app_data_dir = to_path(v_.app_data_dir);

    // A CLI11 app converts to true once a parse has matched it.
    if (*agent_) {
        cli.command = AgentCommand{};
    } else if (*import_) {
        ImportCommand c;
        c.target = optional_text(import_target_, v_.import_target);
        c.template_name = optional_text(import_template_, v_.import_template);
        c.tags = optional_text(import_tags_, v_.import_tags);
        c.process = v_.import_process;
        c.dry_run = v_.import_dry_run;
        c.json = v_.import_json;
        c.open = v_.import_open;
        c.clipboard = v_.import_clipboard;
        c.paths = to_paths(v_.import_paths);
        cli.command = std::move(c);
    } else if (*jobs_) {
        if (*jobs_list_) {
            JobsList c;
            c.status = optional_text(jobs_list_status_, v_.jobs_list_status);
            // The initial text and the check on the option both ensure a number here, so the
            // fallback merely unwraps the result.
            c.limit = parse_strict_u64(v_.jobs_list_limit).value_or(20);
            c.json = v_.jobs_list_json;
            c.table = v_.jobs_list_table;
            cli.command = JobsCommand{c};
        } else if (*jobs_show_) {
            cli.command = JobsCommand{JobsShow{v_.jobs_show_batch, v_.jobs_show_json, v_.jobs_show_table}};
        } else if (*jobs_retry_) {
            cli.command = JobsCommand{JobsRetry{v_.jobs_retry_batch}};
        } else {
            // The last branch of a group is reached by elimination, without a test. A subcommand
            // added to jobs needs its own branch above this one, or it would be read back as an
            // undo; the other groups with a final else work the same way.
            cli.command = JobsCommand{JobsUndo{v_.jobs_undo_batch, v_.jobs_undo_force}};
        }
    } else if (*targets_) {
        if (*targets_list_) {
            cli.command = TargetsCommand{TargetsList{v_.targets_list_archived}};
        } else if (*targets_show_) {
            cli.command = TargetsCommand{TargetsShow{v_.targets_show_target}};
        } else if (*targets_add_) {
            cli.command = TargetsCommand{TargetsAdd{v_.targets_add_name, to_path(v_.targets_add_path)}};
        } else if (*targets_rename_) {
            cli.command = TargetsCommand{TargetsRename{v_.targets_rename_target, v_.targets_rename_new_name}};
        } else if (*targets_remove_) {
            cli.command = TargetsCommand{TargetsRemove{v_.targets_remove_target, v_.targets_remove_force}};
        } else {
            cli.command = TargetsCommand{TargetsSetDefault{v_.targets_default_target}};
        }
    } else if (*vault_) {
        if (*vault_stats_) {
            cli.command = VaultCommand{VaultStats{optional_text(vault_stats_target_, v_.vault_stats_target),
                                                  v_.vault_stats_json}};
        } else {
            cli.command = VaultCommand{VaultAudit{optional_text(vault_audit_target_, v_.vault_audit_target),
                                                  v_.vault_audit_fix, v_.vault_audit_json}};
        }
    } else if (*config_) {
        if (*config_show_sub_) {
            cli.command = ConfigCommand{ConfigShow{}};
        } else if (*config_validate_) {
            cli.command = ConfigCommand{ConfigValidate{}};
        } else {
            cli.command =
                ConfigCommand{ConfigSetTarget{to_path(v_.config_set_target_path), v_.config_set_target_name}};
        }
    } else if (*explorer_) {
        if (*explorer_install_) {
            ExplorerInstall c;
            // Assigned only when the option was given; otherwise the field keeps the default of
            // its type, and no path is chosen here.
            if (explorer_install_exe_->count() > 0) c.exe_path = to_path(v_.explorer_install_exe);
            if (explorer_install_icon_->count() > 0) c.icon_path = to_path(v_.explorer_install_icon);
            c.queue_only = v_.explorer_install_queue_only;
            cli.command = ExplorerCommand{c};
        } else if (*explorer_uninstall_) {
            cli.command = ExplorerCommand{ExplorerUninstall{}};
        } else if (*explorer_com_) {
            cli.command = ExplorerCommand{ExplorerComFeasibility{}};
        } else {
            ExplorerRunImport c;
            c.queue_only = v_.explorer_run_queue_only;
            c.template_name = optional_text(explorer_run_template_, v_.explorer_run_template);
            c.tags = optional_text(explorer_run_tags_, v_.explorer_run_tags);
            c.paths = to_paths(v_.explorer_run_paths);
            cli.command = ExplorerCommand{c};
        }
    } else if (*service_) {
        if (*service_install_) cli.command = ServiceCommand::Install;
        else if (*service_start_) cli.command = ServiceCommand::Start;
        else if (*service_stop_) cli.command = ServiceCommand::Stop;
        else if (*service_uninstall_) cli.command = ServiceCommand::Uninstall;
        else if (*service_status_) cli.command = ServiceCommand::Status;
        else cli.command = ServiceCommand::Run;
    } else if (*doctor_) {
        cli.command = DoctorCommand{v_.doctor_fix, v_.doctor_migrate};
    } else if (*config_show_) {
        cli.command = ConfigShowCommand{};
    } else if (*watch_) {
        cli.command = WatchCommand{to_paths(v_.watch_paths)};
    } else if (*tui_) {
        cli.command = TuiCommand{};
    } else if (*tray_) {
        cli.command = TrayCommand{v_.tray_minimized};
    } else if (*obsidian_) {
        // Apart from help, which parse has already answered, open is the only subcommand of
        // obsidian, so it needs no test.
        cli.command = ObsidianCommand{ObsidianOpen{v_.obsidian_vault, v_.obsidian_note}};
    } else {
        // Also reached by elimination: a top-level command declared in the constructor but not
        // tested above would be answered as version.
        cli.command = VersionCommand{};
    }
    return cli;
}

// Edits between two words, a swap of neighbouring letters counting as one edit.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b. The extra
    // row and column stand for the empty beginnings, which take i removals or j insertions.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Bytes are compared as they stand, so "Import" is one edit away from "import" and
            // still earns the tip.
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The cheapest of dropping a letter of a, inserting one of b, and keeping or replacing
            // the current pair.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // For "improt" and "import" this holds at i = 5, j = 5: "ro" against "or" costs
            // d[3][3] + 1 = 1, where two single edits would cost 2. The tests on i and j keep the
            // index i - 2 or j - 2 from going below zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

ParseOutcome parse_command_line(const std::vector<std::string>& args) {
    // The tree keeps its parse state, so every call builds a fresh one.
    auto tree = std::make_unique<CommandTree>();
    return tree->parse(args);
}

// Accepts decimal digits with at most one leading plus sign: "+5" is 5 and "007" is 7, while an
// empty text, "+", "++5", "-1" and " 5" give no value.
std::optional<std::uint64_t> parse_strict_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, which would wrap around silently. With value at
        // 1844674407370955161 the digit 5 still fits and gives exactly kMax; for the digit 6 the
        // bound falls to 1844674407370955160 and the text is refused.
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Returns the nearest candidate within the limit, or nothing when none is near enough, in which
// case the callers leave the tip out.
std::optional<std::string> closest_name(std::string_view typed, const std::vector<std::string>& candidates) {
    std::optional<std::string> best;
    std::size_t best_distance = 0;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = edit_distance(typed, candidate);
        // Up to two edits, and never more than a third of the name, so short words do not
        // suggest unrelated commands.
        const std::size_t limit = std::min<std::size_t>(2, std::max<std::size_t>(1, candidate.size() / 3));
        // An exact match is not a misspelling and is never suggested. For "jobs" the limit is 4 /
        // 3 = 1, so "jbos" (one swap) is accepted and "joob" (two edits) is not; "import" allows 6
        // / 3 = 2.
        if (distance == 0 || distance > limit) continue;
        // Only a strictly smaller distance replaces the best so far, so of equally near names the
        // first in the list wins.
        if (!best || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace pelmarin::cli
