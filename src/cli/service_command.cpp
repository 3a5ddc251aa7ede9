/*
 * Maps each service subcommand to one call into the service layer. A failing call returns its
 * error at once; otherwise the command ends with 0.
 */
#include "cli/service_command.hpp"

#include <iostream>

#include "config/app_data_dir.hpp"
#include "service/service_client.hpp"
#include "service/service_process.hpp"

namespace pelmarin::cli {

Result<ExitCode> handle_service(CommandRun& run) {
    switch (std::get<ServiceCommand>(run.command)) {
        // The row for install must prepare the context, because run.context is dereferenced
        // without a check.
        case ServiceCommand::Install:
            // The service later uses the directory recorded in the freshly loaded configuration.
            PEL_TRY_STATUS(service::install_service(run.context->config.app_data_dir));
            break;
        case ServiceCommand::Start:
            PEL_TRY_STATUS(service::start_service());
            break;
        case ServiceCommand::Stop:
            PEL_TRY_STATUS(service::stop_service());
            break;
        case ServiceCommand::Uninstall:
            PEL_TRY_STATUS(service::uninstall_service());
            break;
        // The braces end the scope of `state`; without them the jump to the next case would cross
        // its initialization and not compile.
        case ServiceCommand::Status: {
            PEL_TRY(std::string state, service::query_service_status());
            std::cout << "Service status: " << state << '\n';
            break;
        }
        case ServiceCommand::Run:
            // Takes the directory from the command line or the default and, unlike Install, does
            // without run.context.
            PEL_TRY_STATUS(service::run_service_dispatcher(run.app_data_dir ? *run.app_data_dir
                                                                            : default_app_data_dir()));
            break;
    }
    return ExitCode{0};
}

}  // namespace pelmarin::cli
