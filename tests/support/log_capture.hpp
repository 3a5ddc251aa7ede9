#pragma once

#include <string>

#include <gtest/gtest.h>

#include "logging/logging.hpp"

namespace pelmarin::testing {

// Runs `body` with every log record written, without colour, to captured standard output, and
// returns the lines. Logging is silenced again afterwards.
template <class F>
std::string capture_logs(F&& body) {
    LoggingSettings settings;
    settings.filter = "trace";
    settings.no_color = "1";
    init_console_logging(settings);
    ::testing::internal::CaptureStdout();
    body();
    auto out = ::testing::internal::GetCapturedStdout();
    LoggingSettings silent;
    silent.filter = "";
    init_console_logging(silent);
    return out;
}

}  // namespace pelmarin::testing
