// ScHandle is the same on every platform: it only hands its value back to the API that made it.
#include "platform/service_manager.hpp"

namespace pelmarin::platform {

ScHandle& ScHandle::operator=(ScHandle&& other) noexcept {
    if (this != &other) {
        if (api_ != nullptr) api_->close_handle(raw_);
        api_ = other.api_;
        raw_ = other.raw_;
        other.api_ = nullptr;
    }
    return *this;
}

ScHandle::~ScHandle() {
    if (api_ != nullptr) api_->close_handle(raw_);
}

}  // namespace pelmarin::platform
