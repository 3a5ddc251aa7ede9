#include "platform/win32_error.hpp"

namespace pelmarin::platform {

ErrorChain win32_error(int code) {
    return ErrorChain(ErrorRoot{ErrorKind::Os, win32_error_text(code), code, false, {}});
}

bool is_win32_not_found(const ErrorChain& error) {
    const ErrorRoot* os = error.find_cause(ErrorKind::Os);
    return os != nullptr && (os->code == kWin32FileNotFound || os->code == kWin32PathNotFound);
}

}  // namespace pelmarin::platform
