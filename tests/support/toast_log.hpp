#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/environment_edit.hpp"
#include "support/scratch_dir.hpp"

namespace pelmarin::testing {

// Points PELMARIN_TOAST_LOG at a file while it lives and reads back the toasts recorded there.
class ToastLogFile {
public:
    explicit ToastLogFile(std::filesystem::path file) : file_(std::move(file)) {
        platform::set_env_var("PELMARIN_TOAST_LOG", file_.string());
    }
    ~ToastLogFile() { platform::set_env_var("PELMARIN_TOAST_LOG", std::nullopt); }
    ToastLogFile(const ToastLogFile&) = delete;
    ToastLogFile& operator=(const ToastLogFile&) = delete;

    const std::filesystem::path& path() const { return file_; }

    std::vector<nlohmann::json> toasts() const { return read_toasts(file_); }

    static std::vector<nlohmann::json> read_toasts(const std::filesystem::path& file) {
        std::vector<nlohmann::json> out;
        if (!std::filesystem::exists(file)) return out;
        // A line still being appended by a running program is left for the next read.
        const std::string text = read_file(file);
        std::istringstream in(text.substr(0, text.rfind('\n') + 1));
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
        return out;
    }

private:
    std::filesystem::path file_;
};

}  // namespace pelmarin::testing
