#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace pelmarin::platform {

class StagedFile;

// A regular file open for reading, closed when destroyed. The file is not locked: other
// processes may read, write and delete it meanwhile.
class RegularFileReader {
public:
    RegularFileReader() = default;
    ~RegularFileReader();
    RegularFileReader(RegularFileReader&& other) noexcept;
    RegularFileReader& operator=(RegularFileReader&& other) noexcept;
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;

    // Whether a link as the path's last component is followed or refused.
    enum class FinalLink { Follow, Refuse };

    // Opens the file at path: 0 or the OS error code. Anything but a regular file fails
    // without blocking (opening a FIFO or a device for a plain read could wait forever):
    // a folder with the platform's "is a folder" error, the others with "invalid argument".
    // With FinalLink::Refuse, a link there (on Windows a name-surrogate reparse point) is not
    // opened but fails with the error for which is_link_in_the_way_error holds, so that what is
    // read is the very entry the path names, whatever is put in its place afterwards.
    int open(const std::filesystem::path& path, FinalLink final_link = FinalLink::Follow);

    // Goes back to the start of the file, to read it again: 0 or the OS error code.
    int rewind();

    // Reads up to out.size() bytes; `got` is 0 at the end of the file. 0 or the OS error code.
    int read(std::span<std::byte> out, size_t& got);

    // The file's size when it was opened.
    uint64_t size_at_open() const { return size_; }

private:
    friend class StagedFile;  // copies from the open file itself
    void close();
    std::intptr_t fd_ = -1;  // a file descriptor, or a HANDLE on Windows; -1 when closed
    uint64_t size_ = 0;
    // Where the next read starts, where reads give their own offset (Linux): going back to the
    // start then asks nothing of the system.
    uint64_t offset_ = 0;
    // The file's permission bits when it was opened (Linux), which its copy keeps.
    uint32_t mode_ = 0;
};

// Reads the whole regular file at path into out: 0 or the OS error code.
int read_regular_file(const std::filesystem::path& path, std::string& out);

// Replaces the content of the file at path with data, creating it when missing: 0 or the
// OS error code.
int replace_file_content(const std::filesystem::path& path, std::string_view data);

}  // namespace pelmarin::platform
