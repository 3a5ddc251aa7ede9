/*
 * Builds one import's copy as a staged temporary file and keeps its hash in step with the content.
 * Creation copies and hashes in one pass; a note may then be stamped, which replaces both text and
 * hash. Flushing comes after stamping because it also writes bytes still held in memory, and
 * publishing under a name from free_destination comes last.
 */
#include "agent/worker/stored_copy.hpp"

#include "platform/file_info.hpp"
#include "platform/paths.hpp"
#include "processor/destination/destination.hpp"
#include "processor/hasher/sha256_file.hpp"
#include "processor/hasher/sha256_stream.hpp"

namespace pelmarin {

Result<platform::SafeFolder> open_destination_folder(const std::filesystem::path& root,
                                                     const std::filesystem::path& below) {
    auto folder = platform::SafeFolder::open(root, below, true);
    if (!folder) {
        // Only a link in the way gets its own message; any other failure passes through unchanged.
        const auto* os = folder.error().find_cause(ErrorKind::Os);
        if (os && platform::is_link_in_the_way_error(os->code))
            return ErrorChain::message("subfolder escapes target root: " + platform::path_to_text(below));
    }
    return folder;
}

Result<StoredCopy> StoredCopy::create(platform::RegularFileReader& source, std::string_view source_text,
                                      const std::string& source_sha256, const std::filesystem::path& root,
                                      const std::filesystem::path& below, std::string_view temp_name,
                                      bool for_frontmatter) {
    PEL_TRY(const platform::SafeFolder folder, open_destination_folder(root, below));
    return create(source, source_text, source_sha256, folder, temp_name, for_frontmatter);
}

Result<StoredCopy> StoredCopy::create(platform::RegularFileReader& source, std::string_view source_text,
                                      const std::string& source_sha256, const platform::SafeFolder& folder,
                                      std::string_view temp_name, bool for_frontmatter) {
    Sha256Stream digest;
    std::optional<std::string> held;
    if (for_frontmatter) held.emplace();
    PEL_TRY(platform::StagedFile staged,
            platform::StagedFile::copy_of(
                source, folder, temp_name,
                [&](std::span<const std::byte> bytes) {
                    // The hash covers the very bytes that were read for the copy, so no second
                    // read of the source is needed.
                    digest.update(bytes);
                    if (held) held->append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                },
                for_frontmatter));
    PEL_TRY(std::string copied_sha256, digest.finish());
    // Returning here drops the staged file, which removes the temporary copy.
    if (copied_sha256 != source_sha256)
        return ErrorChain::message("source changed during import: " + std::string(source_text));
    return StoredCopy(folder.path(), std::move(staged), std::move(copied_sha256), std::move(held));
}

Result<std::vector<std::string>> StoredCopy::stamp_frontmatter(const FrontmatterMeta& meta, const TomlTable* fields) {
    std::string text;
    // The held bytes are taken and cleared, or a later flush would write the unstamped text over
    // the stamped note. Without held bytes, the text is read back from the staged file.
    if (held_) {
        text = std::move(*held_);
        held_.reset();
    } else {
        PEL_TRY(text, staged_.read_all());
    }
    // Must run before the next step, which moves the text away.
    std::vector<std::string> held_by_note = fields ? fields_the_note_holds(text, *fields) : std::vector<std::string>{};
    PEL_TRY(std::string stamped, stamp_note_text(std::move(text), meta, fields));
    PEL_TRY_STATUS(staged_.replace_content(stamped));
    // From here on the hash is that of the stamped note and no longer the source's.
    sha256_ = sha256_hex(stamped);
    return held_by_note;
}

Status StoredCopy::flush() {
    // Bytes still held mean no stamp took place; they are written as copied, so the hash from
    // creation still fits.
    if (held_) {
        PEL_TRY_STATUS(staged_.replace_content(*held_));
        held_.reset();
    }
    return staged_.flush();
}

Result<std::filesystem::path> StoredCopy::free_destination(std::string_view file_name) const {
    return unique_destination(folder_, file_name);
}

Status StoredCopy::publish_as(const std::filesystem::path& destination) {
    // Only the last component counts; the file stays in the folder it was staged in.
    return staged_.publish(destination.filename());
}

std::string temporary_copy_name(std::string_view item_id) { return ".pelmarin-" + std::string(item_id) + ".tmp"; }

}  // namespace pelmarin
