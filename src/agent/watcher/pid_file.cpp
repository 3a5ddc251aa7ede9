#include "agent/watcher/pid_file.hpp"

#include <string>
#include <system_error>

#include "platform/file_contents.hpp"
#include "platform/file_info.hpp"
#include "platform/process_liveness.hpp"
#include "platform/regular_file.hpp"

namespace pelmarin {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

std::optional<std::uint32_t> parse_pid_text(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

PidFileState check_pid_file(const std::filesystem::path& pid_file) {
    if (!platform::link_info(pid_file).ok()) return PidFileState::Absent;
    auto text = platform::read_file_contents(pid_file);
    const auto pid = parse_pid_text(text.ok() ? std::string_view(*text) : std::string_view());
    if (!pid) return PidFileState::Unusable;
    if (platform::process_is_running(*pid)) return PidFileState::Running;
    remove_quietly(pid_file);
    return PidFileState::Stale;
}

PidFileGuard::PidFileGuard(std::filesystem::path pid_file) : path_(std::move(pid_file)) {
    (void)platform::replace_file_content(path_, std::to_string(platform::current_process_id()));
}

PidFileGuard::~PidFileGuard() { remove_quietly(path_); }

}  // namespace pelmarin
