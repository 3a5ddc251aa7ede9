/*
 * Writes one translated line to standard error and returns exit code 1 as an ordinary result, so
 * no error chain is created.
 */
#include "cli/tray_hint.hpp"

#include <cstdio>

#include "i18n/catalog.hpp"

namespace pelmarin::cli {

Result<ExitCode> run_tray_hint(CommandRun& run) {
    const std::string line = translate("tray.console_hint", run.language) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return ExitCode{1};
}

}  // namespace pelmarin::cli
