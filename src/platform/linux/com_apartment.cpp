/*
 * Answers that no COM apartment is available on Linux.
 */
#include "platform/com_apartment.hpp"

namespace pelmarin::platform {

bool com_apartment_available() { return false; }

}  // namespace pelmarin::platform
