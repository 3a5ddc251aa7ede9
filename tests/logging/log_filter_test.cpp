#include "logging/log_filter.hpp"

#include <gtest/gtest.h>

namespace pelmarin {
namespace {

constexpr const char* kWorker = "pelmarin::agent::worker";
constexpr const char* kCli = "pelmarin::cli";

struct Probe {
    const char* target;
    LogLevel level;
    bool admitted;
};

struct Case {
    std::optional<std::string> variable;
    std::vector<Probe> probes;
};

TEST(LogFilter, VariableValues) {
    const Case cases[] = {
        // Absent: info for every target.
        {std::nullopt,
         {{kCli, LogLevel::Info, true}, {kCli, LogLevel::Warn, true}, {kWorker, LogLevel::Error, true},
          {kCli, LogLevel::Debug, false}, {kWorker, LogLevel::Trace, false}}},
        {"warn",
         {{kCli, LogLevel::Info, false}, {kCli, LogLevel::Warn, true}, {kWorker, LogLevel::Error, true}}},
        {"WARN", {{kCli, LogLevel::Info, false}, {kCli, LogLevel::Warn, true}}},
        // One target directive: that target from DEBUG up, nothing from any other target.
        {"pelmarin::agent::worker=debug",
         {{kWorker, LogLevel::Debug, true}, {kWorker, LogLevel::Error, true}, {kWorker, LogLevel::Trace, false},
          {kCli, LogLevel::Error, false}, {"pelmarin::agent::watcher", LogLevel::Error, false}}},
        // Set but empty: no record at all.
        {"", {{kCli, LogLevel::Error, false}, {kWorker, LogLevel::Error, false}}},
        // Unparsable: as "info".
        {"loud", {{kCli, LogLevel::Info, true}, {kCli, LogLevel::Debug, false}}},
        {"pelmarin=loud", {{kCli, LogLevel::Info, true}, {kCli, LogLevel::Debug, false}}},
        {"=debug", {{kCli, LogLevel::Info, true}, {kCli, LogLevel::Debug, false}}},
        {"warn,pelmarin::cli", {{kCli, LogLevel::Info, true}, {kCli, LogLevel::Debug, false}}},
        // The most specific prefix wins, whatever the order; a prefix covers the modules below it.
        {"pelmarin::agent=debug,error,pelmarin::agent::worker=warn",
         {{kWorker, LogLevel::Info, false}, {kWorker, LogLevel::Warn, true},
          {"pelmarin::agent::watcher", LogLevel::Debug, true}, {"pelmarin::agent", LogLevel::Debug, true},
          {kCli, LogLevel::Warn, false}, {kCli, LogLevel::Error, true}}},
        // "pelmarin::agent" is not a module above "pelmarin::agentx".
        {"pelmarin::agent=trace", {{"pelmarin::agentx", LogLevel::Error, false}}},
        {"info, pelmarin::cli = off ,",
         {{kCli, LogLevel::Error, false}, {kWorker, LogLevel::Info, true}}},
        // For one prefix given twice, the later directive counts.
        {"pelmarin=error,pelmarin=trace", {{kCli, LogLevel::Trace, true}}},
    };
    for (const auto& c : cases) {
        const LogFilter filter = LogFilter::from_variable(c.variable);
        for (const auto& p : c.probes) {
            EXPECT_EQ(filter.admits(p.target, p.level), p.admitted)
                << "variable " << (c.variable ? "\"" + *c.variable + "\"" : "absent") << ", target " << p.target
                << ", level " << static_cast<int>(p.level);
        }
    }
}

TEST(LogFilter, ParseTellsEmptyFromUnparsable) {
    EXPECT_TRUE(LogFilter::parse("").has_value());
    EXPECT_TRUE(LogFilter::parse("debug,pelmarin::cli=trace").has_value());
    EXPECT_FALSE(LogFilter::parse("debug,pelmarin::cli=").has_value());
    EXPECT_FALSE(LogFilter::parse("verbose").has_value());
}

}  // namespace
}  // namespace pelmarin
