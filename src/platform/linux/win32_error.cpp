#include "platform/win32_error.hpp"

#include <array>
#include <utility>

namespace pelmarin::platform {
namespace {

// The English system messages of the codes the stand-ins produce. Windows reads them from
// the system; Linux has no such table, so the few that are needed are written out here.
constexpr std::array<std::pair<int, const char*>, 15> kMessages = {{
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {87, "The parameter is incorrect."},
    {120, "This function is not supported on this system."},
    {1009, "The configuration registry database is corrupt."},
    {1016,
     "An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or "
     "write out, or flush, one of the files that contain the system's image of the registry."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1060, "The specified service does not exist as an installed service."},
    {1062, "The service has not been started."},
    {1063, "The service process could not connect to the service controller."},
    {1066, "The service has returned a service-specific error code."},
    {1072, "The specified service has been marked for deletion."},
    {1073, "The specified service already exists."},
    {1630, "Data of this type is not supported."},
}};

}  // namespace

std::string win32_error_text(int code) {
    for (const auto& [known, message] : kMessages) {
        if (known == code) return std::string(message) + " (os error " + std::to_string(code) + ")";
    }
    return "Unknown error " + std::to_string(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace pelmarin::platform
