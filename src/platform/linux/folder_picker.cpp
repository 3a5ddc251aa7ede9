#include "platform/folder_picker.hpp"

#include "platform/linux/program_search.hpp"
#include "platform/process.hpp"

namespace pelmarin::platform {

bool folder_picker_available() { return linux_impl::find_on_path("zenity").has_value(); }

std::optional<std::string> pick_folder() {
    const auto zenity = linux_impl::find_on_path("zenity");
    if (!zenity) return std::nullopt;
    Result<ProcessOutput> run = run_process_capture({zenity->string(), "--file-selection", "--directory"});
    // zenity ends with 1 on Cancel and 5 on its time-out; only a confirmed choice counts.
    if (!run || run->exit_code != 0) return std::nullopt;
    std::string path = std::move(run->out);
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (path.empty()) return std::nullopt;
    return path;
}

}  // namespace pelmarin::platform
