#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/toml_value.hpp"
#include "platform/safe_folder.hpp"
#include "processor/frontmatter/frontmatter.hpp"

namespace pelmarin {

// The copy of one source being built in its destination folder. It lives under a temporary
// dot-name until it is complete, flushed and recorded, and only then takes its real name, so that
// an interrupted or failed import never leaves a partial or unrecorded file under a real name;
// dropped before publish_as, it removes its temporary file.
class StoredCopy {
public:
    // Reaches the destination folder `root`/`below` through real folders only, creating missing
    // ones (a link on the way fails with "subfolder escapes target root: {}" filled with `below`),
    // then copies the open `source` there, from its start, under `temp_name`, hashing the bytes
    // as they are written. When they do not hash to `source_sha256`, the source changed after it
    // was hashed, and the copy fails with "source changed during import: {}" filled with
    // `source_text`. Other failures are the OS error, without context. With `for_frontmatter` (a
    // note that gets its frontmatter), the bytes are held back and written once, by
    // stamp_frontmatter (or flush, without one), so the note is not written twice.
    static Result<StoredCopy> create(platform::RegularFileReader& source, std::string_view source_text,
                                     const std::string& source_sha256, const std::filesystem::path& root,
                                     const std::filesystem::path& below, std::string_view temp_name,
                                     bool for_frontmatter = false);
    // The same in a destination folder reached already (open_destination_folder), which the
    // copy uses as long as it lives.
    static Result<StoredCopy> create(platform::RegularFileReader& source, std::string_view source_text,
                                     const std::string& source_sha256, const platform::SafeFolder& folder,
                                     std::string_view temp_name, bool for_frontmatter = false);

    // Adds the frontmatter to the copy (a note) and gives the fields left out because the note's
    // own block holds them (fields_the_note_holds); failures are the frontmatter writer's.
    Result<std::vector<std::string>> stamp_frontmatter(const FrontmatterMeta& meta, const TomlTable* fields);

    // SHA-256 of the copy's bytes as they stand.
    const std::string& sha256() const { return sha256_; }

    // Flushes the copy's bytes to disk.
    Status flush();

    // The path the copy would take now: the free name for `file_name` in its folder
    // (unique_destination, whose failures are its own).
    Result<std::filesystem::path> free_destination(std::string_view file_name) const;

    // Gives the copy the name of `destination` (a path in its folder) without replacing
    // anything: a name taken meanwhile fails with the error for which is_already_exists_error
    // holds, and the copy keeps its temporary name. Other failures are the OS error.
    Status publish_as(const std::filesystem::path& destination);

private:
    StoredCopy(std::filesystem::path folder, platform::StagedFile staged, std::string sha256,
               std::optional<std::string> held)
        : folder_(std::move(folder)), staged_(std::move(staged)), sha256_(std::move(sha256)), held_(std::move(held)) {}

    std::filesystem::path folder_;
    platform::StagedFile staged_;
    std::string sha256_;
    // The copied bytes not yet written to the staged file.
    std::optional<std::string> held_;
};

// The destination folder `root`/`below`, reached through real folders only and made where
// missing: a link on the way fails with "subfolder escapes target root: {}" filled with `below`;
// other failures are the OS error, without context.
Result<platform::SafeFolder> open_destination_folder(const std::filesystem::path& root,
                                                     const std::filesystem::path& below);

// The temporary name of an item's copy: one per item, so that a later run of the same item
// finds and replaces what an interrupted one left.
std::string temporary_copy_name(std::string_view item_id);

}  // namespace pelmarin
