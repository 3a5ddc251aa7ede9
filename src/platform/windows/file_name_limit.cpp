#include "platform/file_name_limit.hpp"

#include <windows.h>

#include <string>

#include "platform/paths.hpp"

namespace pelmarin::platform {

std::size_t file_name_length(std::string_view name) {
    if (name.empty()) return 0;
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    return units > 0 ? static_cast<std::size_t>(units) : name.size();
}

std::size_t max_file_name_length(const std::filesystem::path& folder) {
    constexpr std::size_t kUsualLimit = 255;
    // The volume is asked by its root; a folder that does not exist yet still names its drive.
    std::filesystem::path root = split_root(make_absolute(folder)).root;
    DWORD max_component = 0;
    if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &max_component, nullptr, nullptr, 0))
        return kUsualLimit;
    return max_component > 0 ? static_cast<std::size_t>(max_component) : kUsualLimit;
}

}  // namespace pelmarin::platform
