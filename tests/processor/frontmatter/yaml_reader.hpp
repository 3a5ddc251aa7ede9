#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

#include "support/shell_command.hpp"
#include "support/temp_folder.hpp"

namespace pelmarin::testing {

// The YAML text read by PyYAML's safe loader, given back as JSON; a parse failure fails the test.
inline nlohmann::json read_yaml(const std::string& yaml) {
    TempFolder dir;
    write_bytes(dir / "in.yaml", yaml);
    write_bytes(dir / "read.py",
                "import json, sys, yaml\n"
                "with open(sys.argv[1], encoding='utf-8') as f:\n"
                "    data = yaml.safe_load(f.read())\n"
                "with open(sys.argv[2], 'w', encoding='utf-8') as f:\n"
                "    json.dump(data, f, ensure_ascii=False)\n");
    const bool ok = run_command("/usr/bin/python3 " + shell_quote((dir / "read.py").string()) + " " +
                                shell_quote((dir / "in.yaml").string()) + " " +
                                shell_quote((dir / "out.json").string()) + " 2>" +
                                shell_quote((dir / "err.txt").string()));
    EXPECT_TRUE(ok) << "YAML did not parse:\n" << yaml << "\n" << read_bytes(dir / "err.txt");
    if (!ok) return nullptr;
    return nlohmann::json::parse(read_bytes(dir / "out.json"));
}

// What a YAML reader gives back for a value the writer wrote: the same data, but for the forms
// the writer keeps on purpose (date-times as their TOML text, NaN and the infinities as bare
// words, empty tables and nested empty lists as empty values).
inline nlohmann::json expected_yaml_value(const TomlValue& value) {
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>) {
                if (std::isnan(v)) return "NaN";
                if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
                return v;
            } else if constexpr (std::is_same_v<T, TomlDateTime>) {
                return toml_datetime_text(v);
            } else if constexpr (std::is_same_v<T, TomlArray>) {
                nlohmann::json out = nlohmann::json::array();
                for (const auto& item : v) {
                    const auto* inner = std::get_if<TomlArray>(&item.value);
                    out.push_back(inner && inner->empty() ? nlohmann::json(nullptr) : expected_yaml_value(item));
                }
                return out;
            } else if constexpr (std::is_same_v<T, TomlTable>) {
                if (v.empty()) return nullptr;
                nlohmann::json out = nlohmann::json::object();
                for (const auto& [key, item] : v) out[key] = expected_yaml_value(item);
                return out;
            } else {
                return v;
            }
        },
        value.value);
}

}  // namespace pelmarin::testing
