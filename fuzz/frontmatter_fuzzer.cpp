// Notes are any bytes a user stored. The first input line is used as a value and a key, the
// rest as the note, so the emitter sees arbitrary values too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "processor/frontmatter/frontmatter.hpp"
#include "common/unicode_text.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Every line of a block we wrote is one line: valid UTF-8 with no control character but its LF.
void check_written_lines(std::string_view block) {
    check(pelmarin::is_valid_utf8(block));
    for (char c : block) {
        const auto u = static_cast<unsigned char>(c);
        check(c == '\n' || (u >= 0x20 && u != 0x7F));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pelmarin;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\n');
    const std::string_view value = cut == std::string_view::npos ? input.substr(0, 0) : input.substr(0, cut);
    const std::string_view note = cut == std::string_view::npos ? input : input.substr(cut + 1);

    const FrontmatterSplit split = split_frontmatter(note);
    if (split.found) {
        check(split.offset >= 4 && split.offset + 3 <= note.size());
        check(note.substr(split.offset, 3) == "---" && note[split.offset - 1] == '\n');
    }

    const FrontmatterMeta meta{std::string(value), "abc", std::string(value), {}};
    const TomlTable fields{{std::string(value), TomlValue(std::string(value))},
                           {"list", TomlArray{std::string(value), TomlArray{}, TomlTable{{std::string(value), 1.5}}}}};
    const std::string built = build_frontmatter(note, meta, &fields);
    const FrontmatterSplit after = split_frontmatter(built);
    check(after.found);
    if (!split.found) {
        check(built.size() >= note.size() && built.substr(built.size() - note.size()) == note);
        check_written_lines(std::string_view(built).substr(0, built.size() - note.size()));
        // Taking the injected lines out again gives the note back when no template field was added.
        check(note_content_without_injected_lines(build_frontmatter(note, meta, nullptr)) == note);
    } else {
        check(built.substr(built.size() - (note.size() - split.offset)) == note.substr(split.offset));
    }
    (void)note_content_without_injected_lines(note);
    return 0;
}
