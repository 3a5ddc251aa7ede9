#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log_level.hpp"

namespace pelmarin {

// The environment variable holding the filter directives.
inline constexpr const char* kLogFilterVariable = "PELMARIN_LOG";

// Which records pass, from directives "level" (every target) and "prefix=level" (that target and
// the modules below it), comma-separated. The most specific matching directive decides.
class LogFilter {
public:
    // Admits nothing.
    LogFilter() = default;

    // INFO and above from every target.
    static LogFilter info();

    // Nothing when the text is not a list of directives. An empty text gives no directive.
    static std::optional<LogFilter> parse(std::string_view text);

    // The filter for the variable's value: absent or unparsable gives info().
    static LogFilter from_variable(const std::optional<std::string>& value);

    bool admits(std::string_view target, LogLevel level) const {
        // Cheap rejection first: most records that a filter refuses are below every directive.
        if (static_cast<int>(level) < lowest_admitted_) return false;
        return admits_slow(target, level);
    }

private:
    struct Directive {
        std::string prefix;  // empty: every target
        int lowest;          // lowest admitted severity; above Error admits nothing ("off")
    };

    bool admits_slow(std::string_view target, LogLevel level) const;

    std::vector<Directive> directives_;  // longest prefix first
    int lowest_admitted_ = kOff;

    static constexpr int kOff = static_cast<int>(LogLevel::Error) + 1;
};

}  // namespace pelmarin
