#include "config/toml_depth.hpp"

#include <vector>

namespace pelmarin {
namespace {

// One pass over the text that follows just enough of TOML to know how deep each place is: the
// root table (whose depth the last table header sets), and the inline tables and arrays open
// around the current place, each with the depth of the values directly in it.
class DepthScan {
public:
    explicit DepthScan(std::string_view text) : text_(text) { frames_.push_back({Kind::Table, 0, 0}); }

    std::optional<TextPosition> run() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '#') {
                while (at_ < text_.size() && text_[at_] != '\n') advance();
            } else if (c == '"' || c == '\'') {
                if (mode_ != Mode::Value) {
                    if (auto deep = begin_part()) return deep;
                }
                skip_string(c);
            } else if (c == '\n') {
                end_line();
                advance();
            } else if (c == ' ' || c == '\t' || c == '\r') {
                advance();
            } else if (auto deep = mode_ == Mode::Value ? value_char(c) : key_char(c)) {
                return deep;
            }
        }
        return std::nullopt;
    }

private:
    enum class Kind { Table, Array };
    enum class Mode { Key, Header, Value };

    // Depths count levels from the root: a key of the root table is at 1, "a.b" reaches 2.
    struct Frame {
        Kind kind;
        std::size_t base;         // a table's levels above its keys
        std::size_t value_depth;  // the value being read: a table's last key, an array's elements
    };

    // A key's part, a header's part: each one deepens what follows.
    std::optional<TextPosition> begin_part() {
        if (part_open_) return std::nullopt;
        part_open_ = true;
        ++parts_;
        const std::size_t depth = mode_ == Mode::Header ? parts_ : frames_.back().base + parts_;
        if (depth > kMaxTomlDepth) return position_;
        return std::nullopt;
    }

    void start_key() {
        mode_ = Mode::Key;
        parts_ = 0;
        part_open_ = false;
    }

    std::optional<TextPosition> key_char(char c) {
        if (mode_ == Mode::Key && c == '[' && frames_.size() == 1 && parts_ == 0) {
            mode_ = Mode::Header;
            advance();
            header_of_array_ = at_ < text_.size() && text_[at_] == '[';
            if (header_of_array_) advance();
            return std::nullopt;
        }
        if (c == '.') {
            part_open_ = false;
        } else if (mode_ == Mode::Header && c == ']') {
            // The tables of an array of tables are one level below the array.
            frames_.front().base = parts_ + (header_of_array_ ? 1 : 0);
            if (header_of_array_ && at_ + 1 < text_.size() && text_[at_ + 1] == ']') advance();
            // Only blanks and a comment may follow on the line.
            mode_ = Mode::Value;
        } else if (mode_ == Mode::Key && c == '=') {
            frames_.back().value_depth = frames_.back().base + parts_;
            mode_ = Mode::Value;
        } else if (mode_ == Mode::Key && c == '}') {
            close_frame();
        } else if (mode_ == Mode::Key && c == ',') {
            start_key();
        } else if (auto deep = begin_part()) {
            return deep;
        }
        advance();
        return std::nullopt;
    }

    std::optional<TextPosition> value_char(char c) {
        const std::size_t depth = frames_.back().value_depth;
        if (c == '[') {
            // Its elements are a level below it.
            if (depth + 1 > kMaxTomlDepth) return position_;
            frames_.push_back({Kind::Array, 0, depth + 1});
        } else if (c == '{') {
            frames_.push_back({Kind::Table, depth, depth});
            start_key();
        } else if (c == ']' || c == '}') {
            close_frame();
        } else if (c == ',' && frames_.back().kind == Kind::Table && frames_.size() > 1) {
            start_key();
        }
        advance();
        return std::nullopt;
    }

    // A bracket that closes nothing is left for the reader to report.
    void close_frame() {
        if (frames_.size() > 1) frames_.pop_back();
        mode_ = Mode::Value;
    }

    void end_line() {
        // Arrays go on over lines; in the root table a line ends a key-value pair or a header.
        if (frames_.size() == 1) start_key();
    }

    void skip_string(char quote) {
        const bool basic = quote == '"';
        const char triple[3] = {quote, quote, quote};
        if (at_ + 2 < text_.size() && text_[at_ + 1] == quote && text_[at_ + 2] == quote) {
            advance(3);
            while (at_ < text_.size()) {
                if (basic && text_[at_] == '\\') {
                    advance(2);
                } else if (text_.substr(at_, 3) == std::string_view(triple, 3)) {
                    // Up to two quotes just before the closing three belong to the string.
                    std::size_t run = 0;
                    while (at_ + run < text_.size() && text_[at_ + run] == quote && run < 5) ++run;
                    advance(run);
                    return;
                } else {
                    advance();
                }
            }
            return;
        }
        advance();
        while (at_ < text_.size() && text_[at_] != '\n') {
            if (basic && text_[at_] == '\\' && at_ + 1 < text_.size() && text_[at_ + 1] != '\n') {
                advance(2);
            } else if (text_[at_] == quote) {
                advance();
                return;
            } else {
                advance();
            }
        }
    }

    void advance(std::size_t count = 1) {
        for (; count > 0 && at_ < text_.size(); --count, ++at_) {
            const auto byte = static_cast<unsigned char>(text_[at_]);
            if (byte == '\n') {
                ++position_.line;
                position_.column = 1;
            } else if (at_ + 1 >= text_.size() || (static_cast<unsigned char>(text_[at_ + 1]) & 0xC0) != 0x80) {
                // The bytes that continue a character are no columns of their own.
                ++position_.column;
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    TextPosition position_;
    std::vector<Frame> frames_;  // the root table first
    Mode mode_ = Mode::Key;
    std::size_t parts_ = 0;     // parts of the key or header read so far
    bool part_open_ = false;    // a part has begun and no dot followed it yet
    bool header_of_array_ = false;
};

}  // namespace

std::optional<TextPosition> find_too_deep_toml(std::string_view text) { return DepthScan(text).run(); }

}  // namespace pelmarin
