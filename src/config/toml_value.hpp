#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelmarin {

// A TOML value held in the configuration model (template frontmatter), independent of the
// TOML library that read it.
struct TomlDate {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    bool operator==(const TomlDate&) const = default;
};

struct TomlTime {
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    uint32_t nanosecond = 0;
    bool operator==(const TomlTime&) const = default;
};

// Offset date-time, local date-time, local date or local time, as TOML defines them:
// the parts present tell which. An offset of 0 minutes is written "Z".
struct TomlDateTime {
    std::optional<TomlDate> date;
    std::optional<TomlTime> time;
    std::optional<int> offset_minutes;
    bool operator==(const TomlDateTime&) const = default;
};

struct TomlValue;
using TomlArray = std::vector<TomlValue>;
// Keys in ascending byte order of their UTF-8 text, at every level.
using TomlTable = std::map<std::string, TomlValue>;

struct TomlValue {
    std::variant<std::string, int64_t, double, bool, TomlDateTime, TomlArray, TomlTable> value;

    TomlValue() : value(std::string()) {}
    template <class T>
    TomlValue(T v) : value(std::move(v)) {}
    TomlValue(const char* s) : value(std::string(s)) {}
    TomlValue(int v) : value(static_cast<int64_t>(v)) {}

    bool operator==(const TomlValue&) const = default;
};

// The TOML text of a date-time: the parts it has, the fraction without trailing zeros, a
// zero offset as "Z". Both the configuration writer and the frontmatter writer use it.
std::string toml_datetime_text(const TomlDateTime& value);

}  // namespace pelmarin
