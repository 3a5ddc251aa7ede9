#pragma once

#include <string>

#include "common/error_chain.hpp"

namespace pelmarin::platform {

// Windows error codes that callers test for.
namespace win32_code {
constexpr unsigned long kFileNotFound = 2;
constexpr unsigned long kPathNotFound = 3;
constexpr unsigned long kAccessDenied = 5;
constexpr unsigned long kInvalidParameter = 87;
constexpr unsigned long kCallNotImplemented = 120;
constexpr unsigned long kServiceRequestTimeout = 1053;
constexpr unsigned long kServiceAlreadyRunning = 1056;
constexpr unsigned long kServiceDoesNotExist = 1060;
constexpr unsigned long kServiceCannotAcceptControl = 1061;
constexpr unsigned long kServiceNotActive = 1062;
constexpr unsigned long kFailedServiceControllerConnect = 1063;
constexpr unsigned long kServiceSpecificError = 1066;
constexpr unsigned long kProcessAborted = 1067;
constexpr unsigned long kServiceMarkedForDelete = 1072;
constexpr unsigned long kServiceExists = 1073;
constexpr unsigned long kRegistryCorrupt = 1009;    // ERROR_BADDB
constexpr unsigned long kRegistryIoFailed = 1016;   // ERROR_REGISTRY_IO_FAILED
constexpr unsigned long kKeyDeleted = 1018;         // ERROR_KEY_DELETED
constexpr unsigned long kUnsupportedType = 1630;    // ERROR_UNSUPPORTED_TYPE
}  // namespace win32_code

// "<system description> (os error N)" for a Windows error code. On Windows the system's own
// message; elsewhere the English text of the codes the stand-ins report.
std::string win32_error_text(unsigned long code);

// A failure of Windows error `code`, with the text win32_error_text gives it.
ErrorChain win32_error(unsigned long code);

// Whether a failure rests on a Windows error that means "no such key, value or file".
bool is_win32_not_found(const ErrorChain& error);

}  // namespace pelmarin::platform
