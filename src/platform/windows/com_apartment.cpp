#include "platform/com_apartment.hpp"

#include <objbase.h>

namespace pelmarin::platform {

bool com_apartment_available() {
    // Success also covers a thread already in an apartment; both are balanced here.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) return false;
    CoUninitialize();
    return true;
}

}  // namespace pelmarin::platform
