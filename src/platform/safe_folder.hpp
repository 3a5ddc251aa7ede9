#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/file_info.hpp"
#include "platform/regular_file.hpp"

namespace pelmarin::platform {

// A folder reached from a start folder through real folders only, and held open, so that what
// is done inside it cannot be sent elsewhere by a link that stands (or is put) on the way: files
// are made, renamed, inspected and removed in this very folder, whatever its path names later.
class SafeFolder {
public:
    // Opens `start` (a link there is followed: it is the folder the user chose), then each
    // component of the relative path `below` without following links. With `create`, a missing
    // start folder is made with its missing parents and missing components are made one by one.
    // A component that is a link, or anything but a folder, fails with an error for which
    // is_link_in_the_way_error holds; other failures are the OS error (a missing component
    // without `create` is a not-found error).
    static Result<SafeFolder> open(const std::filesystem::path& start, const std::filesystem::path& below,
                                   bool create);

    SafeFolder(SafeFolder&&) noexcept;
    SafeFolder& operator=(SafeFolder&&) noexcept;
    ~SafeFolder();

    // start joined with the components of below ("." components left out).
    const std::filesystem::path& path() const { return path_; }

    // Whether open() with the same arguments would reach this very folder now: the start folder
    // and every folder below it are still the ones reached, under their names, and this one has
    // not been removed. A folder kept for later use is checked with this before each use. Where
    // the folders are held so that they cannot move (Windows), this is always false: a folder
    // kept there would keep the user from renaming or removing it, so it is opened afresh.
    bool still_reached() const;

    // Metadata of the entry `name` in this folder; a link is reported as Symlink.
    Result<FileInfo> entry_info(const std::filesystem::path& name) const;

    // Removes the entry `name` of this folder when it is a regular file; anything else (a link,
    // a folder) is refused with the error for which is_link_in_the_way_error holds, and stays.
    Status remove_file(const std::filesystem::path& name) const;

    // Makes the new regular file `name` in this folder holding `bytes`: a name already taken (by
    // anything, a link included) fails with the error for which is_already_exists_error holds and
    // is left as it is; a file made but not filled is removed again.
    Status write_new_file(const std::filesystem::path& name, std::string_view bytes) const;

    struct Handle;

private:
    friend class StagedFile;
    SafeFolder(std::shared_ptr<Handle> handle, std::filesystem::path path);
    // Shared with the files staged in it, which use the folder as long as they live.
    std::shared_ptr<Handle> handle_;
    std::filesystem::path path_;
};

// Whether an OS error code is the one SafeFolder gives for a link or a non-folder standing where
// a real folder (or, for remove_file, a regular file) was expected.
bool is_link_in_the_way_error(int code);

// Receives the bytes of a copy, in order, as they are written.
using ChunkSink = std::function<void(std::span<const std::byte>)>;

// A new file written under a temporary name in a SafeFolder and given its real name only once it
// is complete and on disk, so that no real name ever shows a partial file. Dropping it before
// publish() removes the temporary file.
class StagedFile {
public:
    // Copies the open regular file `source`, from its start, into a new file `temp_name` of
    // `folder`, handing every chunk to `sink` as it is written. A file of that temporary name
    // left by an earlier, interrupted run is replaced. The copy keeps the source's permission
    // bits but is always readable and writable by its owner. Failures are the OS error; nothing
    // is left behind. With `sink_only`, the chunks go to `sink` alone and the new file stays
    // empty, for a caller that writes the content itself once it is complete (a note that gets
    // its frontmatter).
    static Result<StagedFile> copy_of(RegularFileReader& source, const SafeFolder& folder, std::string_view temp_name,
                                      const ChunkSink& sink, bool sink_only = false);

    StagedFile(StagedFile&&) noexcept;
    StagedFile& operator=(StagedFile&&) noexcept;
    ~StagedFile();

    // The temporary file's path (for messages and for readers that take a path).
    std::filesystem::path temp_path() const;

    // The whole content, and its replacement by other bytes (the file's size follows).
    Result<std::string> read_all() const;
    Status replace_content(std::string_view bytes);

    // Flushes the content to disk.
    Status flush();

    // Gives the file the name `name` in its folder without replacing anything: a name already
    // taken fails with the error for which is_already_exists_error holds, and the file keeps its
    // temporary name. Once published, the folder's entry is flushed to disk as well.
    Status publish(const std::filesystem::path& name);

    struct Handle;

private:
    explicit StagedFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

}  // namespace pelmarin::platform
