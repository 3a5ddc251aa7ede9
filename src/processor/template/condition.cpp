/*
 * Evaluates a template condition in two stages: tokenize_condition cuts the text into tokens, then
 * Evaluator parses and computes them in one recursive pass, without building a tree. "||" binds
 * loosest, then "&&", then comparisons and parenthesised groups. The parsing methods share one
 * position that only moves forward. An empty optional means a malformed condition and is passed
 * straight up, until evaluate_condition turns it into false.
 */
#include "processor/template/condition.hpp"

#include <charconv>

#include "common/unicode_text.hpp"

namespace pelmarin {
namespace {

using Kind = ConditionToken::Kind;

// These are all ASCII, so none can match a byte inside a multi-byte UTF-8 character. A quote, "-"
// or "." is not listed and stays part of a word once one has begun.
bool ends_word(char c) {
    switch (c) {
        case '!': case '&': case '(': case ')': case '<': case '=': case '>': case '|': return true;
        default: return false;
    }
}

// Parentheses nest by recursion; a condition this deep is no real template but must not
// exhaust the stack.
constexpr int kMaxParenDepth = 200;

// Keeps references to the tokens and the context, so both must outlive it. Position and depth are
// not reset, so each object serves a single run.
class Evaluator {
public:
    Evaluator(const std::vector<ConditionToken>& tokens, const TemplateContext& context)
        : tokens_(tokens), context_(context) {}

    std::optional<bool> run() {
        auto result = or_expression();
        // Tokens left over make the condition malformed, as the last one does in "ext == name )".
        if (!result || pos_ != tokens_.size()) return std::nullopt;
        return result;
    }

private:
    bool next_is(Kind kind) const { return pos_ < tokens_.size() && tokens_[pos_].kind == kind; }

    // Both operands are always evaluated, so a broken right side fails the whole condition
    // even when the left side already decides it.
    std::optional<bool> or_expression() {
        auto result = and_expression();
        if (!result) return std::nullopt;
        while (next_is(Kind::Or)) {
            ++pos_;
            auto rhs = and_expression();
            if (!rhs) return std::nullopt;
            *result = *result || *rhs;
        }
        return result;
    }

    // Taking its operands from primary makes "&&" bind tighter: "a == b || c == d && e == f"
    // groups the last two comparisons.
    std::optional<bool> and_expression() {
        auto result = primary();
        if (!result) return std::nullopt;
        while (next_is(Kind::And)) {
            ++pos_;
            auto rhs = primary();
            if (!rhs) return std::nullopt;
            *result = *result && *rhs;
        }
        return result;
    }

    std::optional<bool> primary() {
        if (next_is(Kind::LParen)) {
            // Counts the groups open at this moment, so 200 nested ones pass and the 201st fails,
            // while groups side by side do not add up. Error paths leave the count raised, which
            // is harmless because they end the whole evaluation.
            if (++depth_ > kMaxParenDepth) return std::nullopt;
            ++pos_;
            auto inner = or_expression();
            if (!inner || !next_is(Kind::RParen)) return std::nullopt;
            ++pos_;
            --depth_;
            return inner;
        }
        // A value alone is no condition: "ext" without a comparator fails here.
        auto lhs = operand();
        if (!lhs || pos_ >= tokens_.size()) return std::nullopt;
        // Takes whatever token comes next; compare rejects the kinds that are not comparators.
        const Kind comparator = tokens_[pos_].kind;
        ++pos_;
        auto rhs = operand();
        if (!rhs) return std::nullopt;
        return compare(*lhs, comparator, *rhs);
    }

    std::optional<ConditionValue> operand() {
        if (pos_ >= tokens_.size()) return std::nullopt;
        const ConditionToken& token = tokens_[pos_++];
        switch (token.kind) {
            case Kind::Str: return ConditionValue(token.text);
            case Kind::Num: {
                int64_t value = 0;
                const char* end = token.text.data() + token.text.size();
                auto [ptr, ec] = std::from_chars(token.text.data(), end, value);
                // The tokenizer lets only digits into a Num token, so this catches numbers above
                // 9223372036854775807. They fail the condition instead of wrapping.
                if (ec != std::errc() || ptr != end) return std::nullopt;
                return ConditionValue(value);
            }
            case Kind::Ident: {
                // The one variable with an integer value, and so the only one that "<" or ">" can
                // be used on.
                if (token.text == "file_size_kb")
                    return ConditionValue(static_cast<int64_t>(file_size_kb(context_.file_size)));
                auto text = template_variable_text(context_, token.text);
                // A name without a text compares as empty text and does not fail the condition.
                return ConditionValue(text ? std::move(*text) : std::string());
            }
            default: return std::nullopt;
        }
    }

    static std::string as_text(const ConditionValue& v) {
        if (const auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
        return std::get<std::string>(v);
    }

    static std::optional<bool> compare(const ConditionValue& lhs, Kind comparator, const ConditionValue& rhs) {
        const auto* ln = std::get_if<int64_t>(&lhs);
        const auto* rn = std::get_if<int64_t>(&rhs);
        switch (comparator) {
            case Kind::Eq:
            case Kind::Ne: {
                // Two integers compare by value, so 010 equals 10. With text on either side both
                // compare as text: 10 equals "10" but not "010".
                const bool equal = (ln && rn) ? *ln == *rn : as_text(lhs) == as_text(rhs);
                return comparator == Kind::Eq ? equal : !equal;
            }
            case Kind::Gt: case Kind::Ge: case Kind::Lt: case Kind::Le:
                // Ordering needs integers on both sides. "5" > 3 makes the whole condition
                // malformed, even beside a true "||" operand.
                if (!ln || !rn) return std::nullopt;
                if (comparator == Kind::Gt) return *ln > *rn;
                if (comparator == Kind::Ge) return *ln >= *rn;
                if (comparator == Kind::Lt) return *ln < *rn;
                return *ln <= *rn;
            // Numbers are searched as their decimal text, so 1234 contains 23. Letter case
            // matters.
            case Kind::Contains: return as_text(lhs).find(as_text(rhs)) != std::string::npos;
            default: return std::nullopt;
        }
    }

    const std::vector<ConditionToken>& tokens_;
    const TemplateContext& context_;
    size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

std::optional<std::vector<ConditionToken>> tokenize_condition(std::string_view s) {
    std::vector<ConditionToken> tokens;
    size_t i = 0;
    // Two-character operators are tried before the one-character ones. Otherwise ">=" would become
    // ">" and a lone "=", which is no token.
    auto two = [&](char a, char b) { return i + 1 < s.size() && s[i] == a && s[i + 1] == b; };
    while (i < s.size()) {
        char32_t cp;
        const size_t len = decode_utf8_at(s, i, cp);
        if (is_unicode_white_space(cp)) {
            i += len;
            continue;
        }
        const char c = s[i];
        if (c == '"') {
            // There are no escapes: a backslash is an ordinary character, and the next quote ends
            // the literal.
            const size_t close = s.find('"', i + 1);
            if (close == std::string_view::npos) return std::nullopt;  // unterminated string literal
            tokens.push_back({Kind::Str, std::string(s.substr(i + 1, close - i - 1))});
            i = close + 1;
        } else if (c >= '0' && c <= '9') {
            // Digits end at the first other character, so "10mb" gives the number 10 and the word
            // "mb". A minus sign starts a word, so "-5" is an identifier and not a number.
            size_t end = i;
            while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
            tokens.push_back({Kind::Num, std::string(s.substr(i, end - i))});
            i = end;
        } else if (two('!', '=')) { tokens.push_back({Kind::Ne, {}}); i += 2; }
        else if (two('=', '=')) { tokens.push_back({Kind::Eq, {}}); i += 2; }
        else if (two('&', '&')) { tokens.push_back({Kind::And, {}}); i += 2; }
        else if (two('|', '|')) { tokens.push_back({Kind::Or, {}}); i += 2; }
        else if (two('>', '=')) { tokens.push_back({Kind::Ge, {}}); i += 2; }
        else if (two('<', '=')) { tokens.push_back({Kind::Le, {}}); i += 2; }
        else if (c == '>') { tokens.push_back({Kind::Gt, {}}); ++i; }
        else if (c == '<') { tokens.push_back({Kind::Lt, {}}); ++i; }
        else if (c == '(') { tokens.push_back({Kind::LParen, {}}); ++i; }
        else if (c == ')') { tokens.push_back({Kind::RParen, {}}); ++i; }
        else if (ends_word(c)) {
            return std::nullopt;  // a lone "!", "=", "&" or "|" is no token
        } else {
            size_t end = i;
            // The first character is neither white space nor a word ender, so the word has at
            // least one character and the outer loop moves on.
            while (end < s.size()) {
                char32_t wc;
                const size_t wl = decode_utf8_at(s, end, wc);
                if (is_unicode_white_space(wc) || ends_word(s[end])) break;
                end += wl;
            }
            std::string word(s.substr(i, end - i));
            // Matched in lower case only, and as an operator wherever it stands unquoted, so no
            // variable can have this name.
            if (word == "contains") tokens.push_back({Kind::Contains, {}});
            else tokens.push_back({Kind::Ident, std::move(word)});
            i = end;
        }
    }
    return tokens;
}

bool evaluate_condition(std::string_view condition, const TemplateContext& context) {
    const auto tokens = tokenize_condition(condition);
    if (!tokens) return false;
    // An empty condition has no tokens, fails at its first operand and so counts as false.
    return Evaluator(*tokens, context).run().value_or(false);
}

}  // namespace pelmarin
