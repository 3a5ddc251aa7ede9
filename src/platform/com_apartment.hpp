#pragma once

namespace pelmarin::platform {

// Whether the calling thread can enter a single-threaded COM apartment. The probe leaves
// the thread as it found it. Without COM (Linux) the answer is false.
bool com_apartment_available();

}  // namespace pelmarin::platform
