#include "shell/obsidian.hpp"

#include "platform/open_uri.hpp"

namespace pelmarin {
namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

void percent_encode(std::string_view bytes, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    size_t run_start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Unsigned, because a negative char would make c >> 4 a negative index into kHex.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (is_unreserved(c)) continue;
        // Kept bytes are copied a run at a time: "a b" appends "a", then "%20", and the append
        // after the loop adds "b".
        out.append(bytes.substr(run_start, i - run_start));
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
        run_start = i + 1;
    }
    out.append(bytes.substr(run_start));
}

std::string obsidian_open_uri(std::string_view vault, std::string_view file) {
    std::string uri = "obsidian://open?vault=";
    percent_encode(vault, uri);
    uri += "&file=";
    percent_encode(file, uri);
    return uri;
}

Status open_in_obsidian(std::string_view vault, std::string_view file) {
    const std::string uri = obsidian_open_uri(vault, file);
    return platform::open_uri_detached(uri)
        .context_text("failed to spawn " + platform::uri_opener_name() + " to open URI")
        .context_text("failed to open Obsidian URI: " + uri);
}

}  // namespace pelmarin
