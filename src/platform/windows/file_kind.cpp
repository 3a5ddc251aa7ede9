/*
 * Sorts an entry into link, folder, other or regular file by its attribute bits and reparse tag.
 */
#include "platform/windows/file_kind.hpp"

#include <windows.h>

namespace pelmarin::platform {

FileKind file_kind_from_attributes(std::uint32_t attributes, std::uint32_t reparse_tag) {
    // Tested first because junctions and links to folders carry the directory bit too.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparse_tag)) return FileKind::Symlink;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Other;
    return FileKind::Regular;
}

}  // namespace pelmarin::platform
