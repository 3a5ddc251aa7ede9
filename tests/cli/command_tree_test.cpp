/*
 * Checks how a list of argument words becomes either a parsed Cli or a ParseExit with an exit code
 * and text for the two output streams. Tests of accepted lines go through parse_ok and read the
 * variant inside the result; tests of errors, help and version go through parse_exit. Help pages
 * are split up by help_entries, on which a walk from page to page rests. Number parsing and name
 * suggestions are also tested directly.
 */
#include "cli/command_tree.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "cli/dispatch.hpp"

namespace pelmarin::cli {
namespace {

using Args = std::vector<std::string>;
using Paths = std::vector<std::filesystem::path>;

// An early exit is recorded as a non-fatal failure, because the ASSERT macros return no value and
// cannot be used in a function that returns a Cli. A caller that then asks the returned version
// command for another type gets std::bad_variant_access, so the test stops there.
Cli parse_ok(const Args& args) {
    ParseOutcome outcome = parse_command_line(args);
    if (auto* exit = std::get_if<ParseExit>(&outcome)) {
        ADD_FAILURE() << "parse ended with " << int(exit->code) << ": " << exit->err << exit->out;
        return Cli{std::nullopt, VersionCommand{}};
    }
    return std::get<Cli>(std::move(outcome));
}

// The mirror of parse_ok. After an unexpected success it returns code 255, which differs from the
// 0 and 2 that callers compare with, so their own checks fail too.
ParseExit parse_exit(const Args& args) {
    ParseOutcome outcome = parse_command_line(args);
    if (auto* exit = std::get_if<ParseExit>(&outcome)) return *exit;
    ADD_FAILURE() << "parse unexpectedly succeeded";
    return ParseExit{255, {}, {}};
}

TEST(CommandTree, ImportReadsOptionsAndPathsInOrder) {
    // Options stand on both sides of the paths, so a path does not end option reading. The leading
    // blank in the tags must survive: the parser does not trim.
    const Cli cli = parse_ok({"import", "-t", "notes", "a.txt", "b.txt", "--tags", " a, b", "--process"});
    const auto& c = std::get<ImportCommand>(cli.command);
    EXPECT_EQ(c.template_name, "notes");
    EXPECT_EQ(c.paths, (Paths{"a.txt", "b.txt"}));
    EXPECT_EQ(c.tags, " a, b");
    EXPECT_FALSE(c.target.has_value());
    EXPECT_TRUE(c.process);
    EXPECT_FALSE(c.dry_run);
}

TEST(CommandTree, ImportTakesCommandNamesAsPaths) {
    const Cli cli = parse_ok({"import", "agent", "help"});
    EXPECT_EQ(std::get<ImportCommand>(cli.command).paths, (Paths{"agent", "help"}));
}

TEST(CommandTree, WatchKeepsEachPathInOrder) {
    EXPECT_EQ(std::get<WatchCommand>(parse_ok({"watch", "--path", "/a", "--path", "/b"}).command).path,
              (Paths{"/a", "/b"}));
    EXPECT_TRUE(std::get<WatchCommand>(parse_ok({"watch"}).command).path.empty());
}

TEST(CommandTree, AppDataDirIsAcceptedBeforeOrAfterTheCommand) {
    // The option belongs to the whole program, so it may also follow a nested subcommand, with its
    // value as the next word or after an equals sign.
    for (const Args& args : {Args{"--app-data-dir", "/data", "doctor"}, Args{"doctor", "--app-data-dir", "/data"},
                             Args{"jobs", "list", "--app-data-dir=/data"}}) {
        const Cli cli = parse_ok(args);
        ASSERT_TRUE(cli.app_data_dir.has_value());
        EXPECT_EQ(*cli.app_data_dir, std::filesystem::path("/data"));
    }
    EXPECT_FALSE(parse_ok({"doctor"}).app_data_dir.has_value());
}

TEST(CommandTree, JobsListDefaultsAndStrictLimit) {
    // The Cli is a temporary that dies at the end of the statement, so the inner JobsList is kept
    // by value; a pointer into it would dangle.
    const auto list = std::get<JobsList>(std::get<JobsCommand>(parse_ok({"jobs", "list"}).command));
    EXPECT_EQ(list.limit, 20u);
    EXPECT_FALSE(list.status.has_value());

    const auto typed =
        std::get<JobsList>(std::get<JobsCommand>(parse_ok({"jobs", "list", "--limit", "+7", "--status", "FAILED"}).command));
    EXPECT_EQ(typed.limit, 7u);
    EXPECT_EQ(typed.status, "FAILED");
    // A leading zero does not switch to octal: 010 is ten, not eight.
    EXPECT_EQ(std::get<JobsList>(std::get<JobsCommand>(parse_ok({"jobs", "list", "--limit", "010"}).command)).limit, 10u);
}

TEST(CommandTree, SubcommandArgumentsAreReadBack) {
    const auto add = std::get<TargetsAdd>(std::get<TargetsCommand>(parse_ok({"targets", "add", "work", "/v"}).command));
    EXPECT_EQ(add.name, "work");
    EXPECT_EQ(add.path, std::filesystem::path("/v"));

    const auto set = std::get<ConfigSetTarget>(std::get<ConfigCommand>(parse_ok({"config", "set-target", "/v"}).command));
    EXPECT_EQ(set.name, "default");
    EXPECT_EQ(std::get<ConfigSetTarget>(
                  std::get<ConfigCommand>(parse_ok({"config", "set-target", "/v", "--name", "x"}).command))
                  .name,
              "x");

    const auto run = std::get<ExplorerRunImport>(std::get<ExplorerCommand>(
        parse_ok({"explorer", "run-import", "--queue-only", "--template", "t", "--tags", "a,b", "p1", "p2"}).command));
    EXPECT_TRUE(run.queue_only);
    EXPECT_EQ(run.template_name, "t");
    EXPECT_EQ(run.tags, "a,b");
    EXPECT_EQ(run.paths, (Paths{"p1", "p2"}));

    const auto open = std::get<ObsidianOpen>(
        std::get<ObsidianCommand>(parse_ok({"obsidian", "open", "--vault", "My Vault", "Daily/2024-01-01.md"}).command));
    EXPECT_EQ(open.vault, "My Vault");
    EXPECT_EQ(open.note, "Daily/2024-01-01.md");

    const auto audit = std::get<VaultAudit>(std::get<VaultCommand>(parse_ok({"vault", "audit", "--fix"}).command));
    EXPECT_TRUE(audit.fix);
    EXPECT_FALSE(audit.target.has_value());
}

// Every command and subcommand parses to its own variant, and both programs have a row for it.
TEST(CommandTree, EveryCommandParsesAndHasADispatchRow) {
    // A subcommand's name is its group and its own word joined by one blank, so "config show" and
    // the top-level "config-show" are separate entries. A new command needs a row here, because
    // the test cannot discover one by itself.
    const std::vector<std::pair<Args, std::string>> cases = {
        {{"agent"}, "agent"},
        {{"import"}, "import"},
        {{"jobs", "list"}, "jobs list"},
        {{"jobs", "show", "b"}, "jobs show"},
        {{"jobs", "retry", "b"}, "jobs retry"},
        {{"jobs", "undo", "b", "--force"}, "jobs undo"},
        {{"targets", "list", "--include-archived"}, "targets list"},
        {{"targets", "show", "t"}, "targets show"},
        {{"targets", "add", "t", "/p"}, "targets add"},
        {{"targets", "rename", "t", "u"}, "targets rename"},
        {{"targets", "remove", "t", "--force"}, "targets remove"},
        {{"targets", "set-default", "t"}, "targets set-default"},
        {{"vault", "stats", "--target", "t", "--json"}, "vault stats"},
        {{"vault", "audit"}, "vault audit"},
        {{"config", "show"}, "config show"},
        {{"config", "validate"}, "config validate"},
        {{"config", "set-target", "/p"}, "config set-target"},
        {{"explorer", "install", "--exe-path", "/e", "--icon-path", "/i", "--queue-only"}, "explorer install"},
        {{"explorer", "uninstall"}, "explorer uninstall"},
        {{"explorer", "com-feasibility"}, "explorer com-feasibility"},
        {{"explorer", "run-import"}, "explorer run-import"},
        {{"service", "install"}, "service install"},
        {{"service", "start"}, "service start"},
        {{"service", "stop"}, "service stop"},
        {{"service", "uninstall"}, "service uninstall"},
        {{"service", "status"}, "service status"},
        {{"service", "run"}, "service run"},
        {{"doctor", "--fix", "--migrate"}, "doctor"},
        {{"config-show"}, "config-show"},
        {{"watch"}, "watch"},
        {{"tui"}, "tui"},
        {{"tray", "--minimized"}, "tray"},
        {{"obsidian", "open", "--vault", "v", "n"}, "obsidian open"},
        {{"version"}, "version"},
    };
    for (const auto& [args, name] : cases) {
        const Cli cli = parse_ok(args);
        EXPECT_EQ(command_name(cli.command), name);
        // The name is also the lookup key of the dispatch table. Both programs are tried because a
        // row can be limited to one, which would leave the other with a command that parses but
        // cannot run.
        for (ProgramKind program : {ProgramKind::Console, ProgramKind::Windowless}) {
            EXPECT_NE(find_dispatch_row(program, name), nullptr) << name;
        }
    }
}

TEST(CommandTree, UsageErrorsGoToStandardErrorWithCode2) {
    // One --path takes one value, so the /b after /a is left over. 18446744073709551616 is 2 to
    // the 64th, one more than the largest unsigned 64-bit number. With --help right after
    // --app-data-dir the result is an error and not the help page, since the option still lacks
    // its value. /V is not read as a version switch.
    const std::vector<Args> cases = {
        {},
        {"jobs"},
        {"obsidian"},
        {"imprt"},
        {"import", "--bogus"},
        {"import", "--target"},
        {"import", "--target", "a", "--target", "b"},
        {"jobs", "show"},
        {"jobs", "lst"},
        {"jobs", "list", "--limit", "0x10"},
        {"jobs", "list", "--limit", "-1"},
        {"jobs", "list", "--limit", " 5"},
        {"jobs", "list", "--limit", "5x"},
        {"jobs", "list", "--limit", "18446744073709551616"},
        {"watch", "--path", "/a", "/b"},
        {"obsidian", "open", "note"},
        {"obsidian", "open", "--vault", "v"},
        {"config", "set-target"},
        {"agent", "extra"},
        // A flag takes no value, so none can turn it off.
        {"import", "--dry-run=false", "a.txt"},
        {"jobs", "list", "--json=0"},
        {"tray", "--minimized=no"},
        // An option never takes the next option as its value.
        {"import", "--tags", "--dry-run", "a.txt"},
        {"import", "-t", "--process", "a.txt"},
        {"jobs", "list", "--status", "--json"},
        {"--app-data-dir", "--help"},
        {"watch", "--path", "--path", "/a"},
        {"help", "nosuch"},
        {"/V"},
    };
    for (const Args& args : cases) {
        const ParseExit exit = parse_exit(args);
        EXPECT_EQ(exit.code, 2) << testing::PrintToString(args);
        EXPECT_TRUE(exit.out.empty()) << testing::PrintToString(args);
        EXPECT_FALSE(exit.err.empty()) << testing::PrintToString(args);
    }
}

TEST(CommandTree, AGroupWithoutSubcommandShowsItsHelp) {
    // A bare group is a usage error, so its help goes to the error stream, unlike help that was
    // asked for. Finding "retry" shows that the subcommands are listed.
    const ParseExit exit = parse_exit({"jobs"});
    EXPECT_NE(exit.err.find("pelmarin jobs"), std::string::npos) << exit.err;
    EXPECT_NE(exit.err.find("retry"), std::string::npos) << exit.err;
}

// Where a command is still expected, a bad option must still be named, not drowned in help.
TEST(CommandTree, AnOptionErrorBeforeTheCommandNamesTheOption) {
    const std::vector<std::pair<Args, std::string>> cases = {
        {{"--bogus"}, "--bogus"},
        {{"--app-data-dir"}, "--app-data-dir"},
        {{"jobs", "--bogus"}, "--bogus"},
        {{"--app-data-dir", "d", "--bogus", "agent"}, "--bogus"},
    };
    for (const auto& [args, named] : cases) {
        const ParseExit exit = parse_exit(args);
        EXPECT_EQ(exit.code, 2) << testing::PrintToString(args);
        EXPECT_NE(exit.err.find("error: "), std::string::npos) << testing::PrintToString(args) << exit.err;
        EXPECT_NE(exit.err.find(named), std::string::npos) << testing::PrintToString(args) << exit.err;
    }
}

TEST(CommandTree, HelpGoesToStandardOutputWithCode0) {
    // The word help works in front of the whole command path and inside a group. Each row searches
    // for a phrase from the page it should reach, so that landing on another page shows up.
    const std::vector<std::pair<Args, std::string>> cases = {
        {{"--help"}, "Windows Pelmarin agent"},
        {{"-h"}, "Windows Pelmarin agent"},
        {{"help"}, "Windows Pelmarin agent"},
        {{"help", "import"}, "Comma-separated tags to inject into frontmatter"},
        {{"import", "--help"}, "Read file paths from Windows clipboard"},
        {{"jobs", "list", "-h"}, "Output as table (default unless --json)"},
        {{"jobs", "help", "list"}, "Maximum batches to show"},
        {{"help", "jobs", "undo"}, "Delete modified files during undo"},
        {{"targets", "--help"}, "Make a target the default import target"},
        {{"vault", "audit", "--help"}, "Auto-fix issues (clean missing records, deduplicate)"},
        {{"explorer", "install", "--help"}, "Icon path to register; defaults to pelmarin.ico next to the exe"},
        {{"obsidian", "open", "--help"}, "Path to the note within the vault"},
        {{"doctor", "--help"}, "Apply pending database migrations before reporting status"},
        {{"watch", "--help"}, "Directory to watch; can be specified multiple times"},
        {{"tray", "--help"}, "Start minimized (for autostart)"},
    };
    for (const auto& [args, expected] : cases) {
        const ParseExit exit = parse_exit(args);
        EXPECT_EQ(exit.code, 0) << testing::PrintToString(args);
        EXPECT_TRUE(exit.err.empty()) << testing::PrintToString(args);
        EXPECT_NE(exit.out.find(expected), std::string::npos) << testing::PrintToString(args) << exit.out;
    }
}

TEST(CommandTree, HelpListsCommandsInOrderAndHidesHiddenOnes) {
    const std::string root = parse_exit({"--help"}).out;
    std::size_t last = 0;
    for (const char* name : {"agent", "import", "jobs", "targets", "vault", "config", "explorer", "service", "doctor",
                             "config-show", "watch", "tui", "tray", "obsidian", "version"}) {
        // The line break and two blanks tie the match to the start of a listed entry, and the
        // blank after the name keeps "config" from matching "config-show".
        const std::size_t at = root.find(std::string("\n  ") + name + " ");
        // Fatal, because npos stored in last would make the order check fail for the names that
        // follow.
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
    EXPECT_EQ(root.find("app-data-dir"), std::string::npos);
    EXPECT_EQ(parse_exit({"explorer", "--help"}).out.find("run-import"), std::string::npos);
    EXPECT_EQ(parse_exit({"explorer", "--help"}).out.find("com-feasibility"), std::string::npos);
    // A bare "run" could turn up inside a description, so the pattern asks for a listed entry. The
    // check on status proves that the pattern fits the layout; otherwise a new indentation would
    // let this search pass.
    EXPECT_EQ(parse_exit({"service", "--help"}).out.find("\n  run "), std::string::npos);
    EXPECT_NE(parse_exit({"service", "--help"}).out.find("\n  status "), std::string::npos);
    EXPECT_EQ(parse_exit({"doctor", "--help"}).out.find("app-data-dir"), std::string::npos);
}

// One listed entry of a help text (a subcommand, option or positional) and its description.
struct HelpEntry {
    // The heading with its colon, as in "Options:"; the walk over the subcommands compares it in
    // that form.
    std::string section;
    std::string name;
    std::string description;
};

// The parser's layout: entries start two columns in under a section heading such as "Options:",
// and a description starts at column 30, or on the next line when the name is too long for that.
std::vector<HelpEntry> help_entries(const std::string& help) {
    // Counted from zero: character 29 is the last one of the name column and character 30 the
    // first of the description.
    constexpr std::size_t kColumn = 30;
    std::vector<std::string> lines;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    // Strips blanks on both sides. Text made of blanks alone returns early as an empty string,
    // because substr would throw when given npos as its start.
    const auto trimmed = [](const std::string& text) {
        const auto first = text.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
    };
    std::vector<HelpEntry> entries;
    std::string section;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!line.empty() && line.front() != ' ' && line.back() == ':') section = line;
        // Lines above the first heading are ignored. The length test must precede the look at the
        // third character. A blank there means a deeper indent, such as a description carried over
        // from the line above.
        if (section.empty() || line.size() < 3 || !line.starts_with("  ") || line[2] == ' ') continue;
        HelpEntry entry{section, trimmed(line.substr(0, std::min(line.size(), kColumn))), {}};
        // A blank just before the description column means the name ended in time. The long option
        // in the test below makes a line of 44 characters, where character 29 falls inside the
        // name.
        if (line.size() > kColumn && line[kColumn - 1] == ' ') {
            entry.description = trimmed(line.substr(kColumn));
        } else if (line.size() >= kColumn && i + 1 < lines.size() && lines[i + 1].starts_with(std::string(kColumn, ' '))) {
            // The name cut off at column 30 is replaced by the whole line, and the description is
            // taken from the next one. The loop then passes over that next line because of its
            // deep indent.
            entry.name = trimmed(line);
            entry.description = trimmed(lines[i + 1]);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// What --help shows for the command words: the description above the usage line, and the
// entries below it.
struct CommandHelp {
    std::string about;
    std::vector<HelpEntry> entries;
};

CommandHelp command_help(const Args& words) {
    Args args = words;
    args.push_back("--help");
    const ParseExit exit = parse_exit(args);
    EXPECT_EQ(exit.code, 0) << testing::PrintToString(args) << exit.err;
    // Without a usage line the length below is 0, so the about text is empty and the walk reports
    // the command, where the whole page would hide the gap.
    const std::size_t usage = exit.out.find("Usage: ");
    return CommandHelp{exit.out.substr(0, usage == std::string::npos ? 0 : usage), help_entries(exit.out)};
}

TEST(CommandTree, HelpEntriesAreReadWithTheirDescriptions) {
    // Tests the reader itself, since the walk below trusts it to notice a gap. The entries take
    // its three ways: a description on the same line, blanks up to column 30 with nothing after
    // them, and a long name described on the next line.
    const std::string help =
        "Usage: pelmarin x [OPTIONS]\n\nOptions:\n"
        "  --plain                     Described\n"
        "  --bare                      \n"
        "  --a-name-far-too-long-for-the-column VALUE\n"
        "                              Described below\n";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"--plain", "Described"}, {"--bare", ""}, {"--a-name-far-too-long-for-the-column VALUE", "Described below"}};
    const std::vector<HelpEntry> entries = help_entries(help);
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].first);
        EXPECT_EQ(entries[i].description, expected[i].second);
    }
}

// Every command and subcommand, the hidden ones included, says what it does, and so does every
// option and positional in its help.
TEST(CommandTree, EveryHelpLineHasADescription) {
    // The empty word list asks for the root page. The other three are hidden from their group's
    // help, so the walk would not find them by itself.
    std::vector<Args> pending = {{}, {"explorer", "run-import"}, {"explorer", "com-feasibility"}, {"service", "run"}};
    std::set<Args> seen;
    // Takes the newest entry first and adds the subcommands its page lists; the loop ends when no
    // page names a new one. The set skips word paths already visited.
    while (!pending.empty()) {
        const Args words = pending.back();
        pending.pop_back();
        if (!seen.insert(words).second) continue;
        const std::string shown = "pelmarin " + testing::PrintToString(words);
        const CommandHelp help = command_help(words);
        EXPECT_FALSE(help.entries.empty()) << shown;
        if (!words.empty()) EXPECT_NE(help.about.find_first_not_of(" \n"), std::string::npos) << shown << " has no about text";
        for (const HelpEntry& entry : help.entries) {
            EXPECT_FALSE(entry.description.empty()) << shown << ": " << entry.section << " " << entry.name;
            // Options and positionals are not followed: added to the words, they would ask for
            // help on commands that do not exist.
            if (entry.section != "Subcommands:") continue;
            Args sub = words;
            sub.push_back(entry.name);
            pending.push_back(std::move(sub));
        }
    }
    // The walk reached the leaves.
    EXPECT_TRUE(seen.contains(Args{"obsidian", "open"}));
    EXPECT_TRUE(seen.contains(Args{"jobs", "help"}));
}

TEST(CommandTree, VersionOptionPrintsTheVersionLine) {
    for (const Args& args : {Args{"--version"}, Args{"-V"}}) {
        const ParseExit exit = parse_exit(args);
        EXPECT_EQ(exit.code, 0);
        // The whole output is compared, so this number has to change together with the program's
        // version.
        EXPECT_EQ(exit.out, "pelmarin 2.1.1\n");
        EXPECT_TRUE(exit.err.empty());
    }
}

TEST(CommandTree, CloseMisspellingsGetASuggestion) {
    // The quotes are part of the pattern, so the name must be offered as a suggestion and not
    // merely appear in the usage text.
    EXPECT_NE(parse_exit({"imprt"}).err.find("'import'"), std::string::npos);
    EXPECT_NE(parse_exit({"jobs", "lst"}).err.find("'list'"), std::string::npos);
    EXPECT_NE(parse_exit({"help", "dcotor"}).err.find("'doctor'"), std::string::npos);
    EXPECT_EQ(parse_exit({"xyzzy"}).err.find("similar"), std::string::npos);
}

TEST(StrictNumber, AcceptsOnlyPlainDecimal) {
    EXPECT_EQ(parse_strict_u64("0"), 0u);
    EXPECT_EQ(parse_strict_u64("+20"), 20u);
    EXPECT_EQ(parse_strict_u64("010"), 10u);
    // The largest unsigned 64-bit number still fits. One more, in the list below, must be refused
    // and not wrap round to 0.
    EXPECT_EQ(parse_strict_u64("18446744073709551615"), 18446744073709551615u);
    // Only a single plus may stand before the digits, so "+" and "++1" fail, as do blanks on
    // either side, a base prefix and an exponent.
    for (const char* bad : {"", "+", "-1", "0x10", " 5", "5 ", "1e3", "18446744073709551616", "++1"}) {
        EXPECT_FALSE(parse_strict_u64(bad).has_value()) << bad;
    }
}

TEST(Suggestion, PicksTheNearestCloseName) {
    const std::vector<std::string> names = {"agent", "import", "jobs", "targets", "tui", "tray"};
    // One missing letter is near enough, and so are two swapped ones, as in "jbos" for "jobs".
    EXPECT_EQ(closest_name("imprt", names), "import");
    EXPECT_EQ(closest_name("targts", names), "targets");
    EXPECT_EQ(closest_name("jbos", names), "jobs");
    EXPECT_EQ(closest_name("zzzzzz", names), std::nullopt);
    // Even the shortest name, "tui", is three edits away from "x": one letter replaced and two
    // added.
    EXPECT_EQ(closest_name("x", names), std::nullopt);
}

}  // namespace
}  // namespace pelmarin::cli
