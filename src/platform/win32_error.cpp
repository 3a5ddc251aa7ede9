/*
 * Builds error chains from Windows codes and picks out the not-found ones.
 */
#include "platform/win32_error.hpp"

namespace pelmarin::platform {

ErrorChain win32_error(unsigned long code) { return ErrorChain::from_win32(code, win32_error_text(code)); }

bool is_win32_not_found(const ErrorChain& error) {
    // Without a Win32 cause the answer is false; code 5 also gives false.
    const ErrorRoot* root = error.find_cause(ErrorKind::Win32);
    return root != nullptr &&
           (root->code == static_cast<int>(win32_code::kFileNotFound) || root->code == static_cast<int>(win32_code::kPathNotFound));
}

}  // namespace pelmarin::platform
