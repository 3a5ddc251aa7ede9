#pragma once

#include <string>

#include "common/error_chain.hpp"

namespace pelmarin::platform {

// Windows system error codes that callers test for; the Linux stand-ins of Windows
// facilities (registry, service manager) report their failures with the same codes.
inline constexpr int kWin32FileNotFound = 2;            // ERROR_FILE_NOT_FOUND
inline constexpr int kWin32PathNotFound = 3;            // ERROR_PATH_NOT_FOUND
inline constexpr int kWin32AccessDenied = 5;            // ERROR_ACCESS_DENIED
inline constexpr int kWin32InvalidParameter = 87;       // ERROR_INVALID_PARAMETER
inline constexpr int kWin32RegistryCorrupt = 1009;      // ERROR_BADDB
inline constexpr int kWin32RegistryIoFailed = 1016;     // ERROR_REGISTRY_IO_FAILED
inline constexpr int kWin32KeyDeleted = 1018;           // ERROR_KEY_DELETED
inline constexpr int kWin32UnsupportedType = 1630;      // ERROR_UNSUPPORTED_TYPE

// "<system message> (os error N)" for a Windows error code, the system's message with its
// trailing line break removed.
std::string win32_error_text(int code);

// A failure whose root is a Windows error code with its text.
ErrorChain win32_error(int code);

// Whether a failure rests on a Windows error that means "no such key, value or file".
bool is_win32_not_found(const ErrorChain& error);

}  // namespace pelmarin::platform
