#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "support/shell_command.hpp"
#include "support/temp_folder.hpp"

namespace pelmarin::testing {

// The texts of a toast document's text elements, in order, as a strict XML parser (Python's,
// over expat) reads them; a document it refuses fails the test and gives nothing.
inline std::optional<std::vector<std::string>> toast_xml_texts(const std::string& xml) {
    TempFolder dir;
    write_bytes(dir / "toast.xml", xml);
    write_bytes(dir / "read.py",
                "import json, sys\n"
                "import xml.etree.ElementTree as ET\n"
                "root = ET.parse(sys.argv[1]).getroot()\n"
                "with open(sys.argv[2], 'w', encoding='utf-8') as f:\n"
                "    json.dump([t.text or '' for t in root.iter('text')], f, ensure_ascii=False)\n");
    const bool ok = run_command("/usr/bin/python3 " + shell_quote((dir / "read.py").string()) + " " +
                                shell_quote((dir / "toast.xml").string()) + " " +
                                shell_quote((dir / "texts.json").string()) + " 2>" +
                                shell_quote((dir / "err.txt").string()));
    EXPECT_TRUE(ok) << "the toast document did not parse:\n" << xml << "\n" << read_bytes(dir / "err.txt");
    if (!ok) return std::nullopt;
    return nlohmann::json::parse(read_bytes(dir / "texts.json")).get<std::vector<std::string>>();
}

}  // namespace pelmarin::testing
