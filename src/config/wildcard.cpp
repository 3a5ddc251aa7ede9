#include "config/wildcard.hpp"

#include <optional>
#include <string>

#include "common/unicode_text.hpp"

namespace pelmarin {

bool wildcard_match(std::string_view pattern_text, std::string_view subject_text) {
    const std::u32string pattern = decode_utf8_lossy(pattern_text);
    const std::u32string subject = decode_utf8_lossy(subject_text);
    size_t s = 0;
    size_t p = 0;
    std::optional<size_t> star;  // pattern position of the last "*"
    size_t star_subject = 0;     // subject position that star was seen at
    while (s < subject.size()) {
        // Equality first: a literal "*" in the subject is consumed by a "*" in the pattern.
        if (p < pattern.size() && pattern[p] == subject[s]) {
            ++p;
            ++s;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            star = p;
            star_subject = s;
            ++p;
        } else if (star) {
            ++star_subject;
            s = star_subject;
            p = *star + 1;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

}  // namespace pelmarin
