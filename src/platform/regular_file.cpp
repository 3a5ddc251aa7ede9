#include "platform/regular_file.hpp"

#include <span>

namespace pelmarin::platform {

// Owning and handing over the open file is the same on every system; only close() speaks to the OS.
RegularFileReader::~RegularFileReader() { close(); }

RegularFileReader::RegularFileReader(RegularFileReader&& other) noexcept
    : fd_(other.fd_), size_(other.size_), offset_(other.offset_), mode_(other.mode_) {
    other.fd_ = -1;
}

RegularFileReader& RegularFileReader::operator=(RegularFileReader&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        size_ = other.size_;
        offset_ = other.offset_;
        mode_ = other.mode_;
        other.fd_ = -1;
    }
    return *this;
}

int read_regular_file(const std::filesystem::path& path, std::string& out) {
    out.clear();
    RegularFileReader reader;
    if (int err = reader.open(path)) return err;
    // The size is a hint: a file that grows or shrinks while it is read is read to its end.
    out.resize(static_cast<size_t>(reader.size_at_open()) + 1);
    size_t used = 0;
    for (;;) {
        if (used == out.size()) out.resize(out.size() * 2);
        size_t got = 0;
        if (int err = reader.read(std::as_writable_bytes(std::span(out.data() + used, out.size() - used)), got)) {
            out.clear();
            return err;
        }
        if (got == 0) break;
        used += got;
    }
    out.resize(used);
    return 0;
}

}  // namespace pelmarin::platform
