/*
 * Detects paths and texts with an embedded NUL and supplies the error for refusing them.
 */
#include "platform/nul_path.hpp"

#include "platform/os_error.hpp"

namespace pelmarin::platform {

bool holds_nul(const std::filesystem::path& path) {
    // Searches the full stored length; a C string function would stop at the very character
    // sought.
    return path.native().find(std::filesystem::path::value_type{0}) != std::filesystem::path::string_type::npos;
}

bool text_holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

ErrorChain nul_path_error() { return platform::os_error(nul_path_error_code()); }

}  // namespace pelmarin::platform
