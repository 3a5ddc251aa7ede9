/*
 * Gives a Windows error code a readable text on a system that has no catalog for it, from a fixed
 * table with a generic fallback for the codes it lacks.
 */
#include "platform/win32_error.hpp"

#include <map>

namespace pelmarin::platform {

// Code 5 gives "Access is denied. (os error 5)"; a code outside the table, say 42, gives "Unknown
// error 42. (os error 42)". The table is built once, on the first call, and is const afterwards,
// so concurrent callers can share it without a lock.
std::string win32_error_text(unsigned long code) {
    // Windows' own English texts for the codes the registry and service-manager stand-ins
    // give; there is no system catalog of them here.
    static const std::map<unsigned long, std::string> texts = {
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {5, "Access is denied."},
        {87, "The parameter is incorrect."},
        {6, "The handle is invalid."},
        {120, "This function is not supported on this system."},
        {1053, "The service did not respond to the start or control request in a timely fashion."},
        {1056, "An instance of the service is already running."},
        {1060, "The specified service does not exist as an installed service."},
        {1061, "The service cannot accept control messages at this time."},
        {1062, "The service has not been started."},
        {1063, "The service process could not connect to the service controller."},
        {1066, "The service has returned a service-specific error code."},
        {1067, "The process terminated unexpectedly."},
        {1072, "The specified service has been marked for deletion."},
        {1073, "The specified service already exists."},
        {1009, "The configuration registry database is corrupt."},
        {1016,
         "An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or "
         "write out, or flush, one of the files that contain the system's image of the registry."},
        {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
        {1630, "Data of this type is not supported."},
    };
    const auto it = texts.find(code);
    // The fallback ends in a full stop like the table's texts, so the suffix below follows both in
    // the same way.
    const std::string text = it != texts.end() ? it->second : "Unknown error " + std::to_string(code) + ".";
    // The number is added for known codes too, in the same "(os error N)" form that os_error_text
    // uses.
    return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace pelmarin::platform
