/*
 * Carries out the config subcommands: printing the configuration, checking it, or replacing the
 * default target. Printing and checking use the configuration already loaded in the context, while
 * setting a target works through a ConfigEdit that is begun, changed and then saved. Normal output
 * goes to the given stream, and failures travel back to the caller as a Status.
 */
#include "cli/config_command.hpp"

#include <fmt/format.h>

#include "platform/lexical_path.hpp"
#include "common/terminal_text.hpp"
#include "config/config_file.hpp"
#include "config/targets.hpp"
#include "config/validation.hpp"
#include "i18n/catalog.hpp"
#include "platform/paths.hpp"

namespace pelmarin::cli {
namespace {

// Warnings first so that the errors, which decide the outcome, end the listing.
Status validate(const AppContext& context, std::ostream& out, const std::string& language) {
    const ValidationReport report = validate_config(context.config);
    for (const std::string& warning : report.warnings) out << "[WARN] " << terminal_text(warning) << '\n';
    for (const std::string& error : report.errors) out << "[ERROR] " << terminal_text(error) << '\n';
    // Warnings alone do not fail the check: two warnings and no errors still end with the "valid"
    // line, whereas a single error returns "config validation failed with 1 error(s)".
    if (!report.errors.empty()) {
        return ErrorChain::message(fmt::format("config validation failed with {} error(s)", report.errors.size()));
    }
    out << translate("cli.config_valid", language) << '\n';
    return {};
}

// Nothing is saved unless the new folder proved writable, so a failure leaves the file as it was.
Status set_target(const AppContext& context, const ConfigSetTarget& command, std::ostream& out,
                  const std::string& language) {
    PEL_TRY(ConfigEdit edit, ConfigEdit::begin(context.config.app_data_dir));
    // The path is made absolute before it is stored, since a relative one would point to another
    // folder when a later run starts in a different directory.
    PEL_TRY(const Target target,
            replace_default_target(edit.config(), command.name, platform::absolute_lexically(command.path)));
    PEL_TRY_STATUS(ensure_target_writable(target.root_path));
    PEL_TRY_STATUS(edit.save());
    // Printed only after the save succeeded, so the output never announces a target that was not
    // stored.
    out << fill_positional(translate("cli.default_target", language), {terminal_text(target.name)}) << '\n';
    out << fill_positional(translate("cli.target_path", language),
                           {terminal_text(platform::path_to_text(target.root_path))})
        << '\n';
    return {};
}

}  // namespace

Status print_config_toml(const AppContext& context, std::ostream& out) {
    // Serialised in full before anything is written, so a failure leaves the stream untouched.
    PEL_TRY(const std::string text, serialize_app_config(context.config));
    out << text << '\n';
    return {};
}

Status run_config(const AppContext& context, const ConfigCommand& command, std::ostream& out) {
    const std::string language = context.config.import.language.value_or("en");
    if (std::holds_alternative<ConfigShow>(command)) return print_config_toml(context, out);
    if (std::holds_alternative<ConfigValidate>(command)) return validate(context, out, language);
    // With the other two alternatives ruled out, std::get cannot throw. A fourth alternative would
    // end up here and throw, so it needs its own test above.
    return set_target(context, std::get<ConfigSetTarget>(command), out, language);
}

}  // namespace pelmarin::cli
