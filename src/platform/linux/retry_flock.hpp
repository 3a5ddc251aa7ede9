#pragma once

#include <cerrno>

#include <sys/file.h>

namespace pelmarin::platform {

// flock, started again when a signal interrupts it; 0 or the errno it failed with.
inline int retry_flock(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

}  // namespace pelmarin::platform
