#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "processor/template/template_context.hpp"

namespace pelmarin {

// A value in a condition: an Integer or a Text.
using ConditionValue = std::variant<int64_t, std::string>;

struct ConditionToken {
    enum class Kind { Ident, Str, Num, Eq, Ne, Gt, Ge, Lt, Le, Contains, And, Or, LParen, RParen };
    Kind kind;
    std::string text;  // Ident, Str and Num only
    bool operator==(const ConditionToken&) const = default;
};

// The tokens of a condition, or nothing when it cannot be tokenized (an unterminated string
// literal, or a lone "!", "=", "&" or "|").
std::optional<std::vector<ConditionToken>> tokenize_condition(std::string_view condition);

// Whether the condition holds for the file. Never fails: anything that does not parse or
// cannot be compared makes the condition false.
bool evaluate_condition(std::string_view condition, const TemplateContext& context);

}  // namespace pelmarin
