/*
 * Checks the text form of the registry store and the store itself, in memory. parse_registry_text
 * turns text into a RegistryStore or an error naming the line, find, create and remove_tree work
 * on its keys by full path without regard to case, and format_registry_text writes the keys back
 * in sorted order with their parents. Text already in that form has to survive the trip unchanged.
 */
#include "platform/linux/registry_store.hpp"

#include <gtest/gtest.h>

namespace pelmarin::platform {
namespace {

TEST(RegistryStoreText, ReadsAndWritesEveryValueForm) {
    const std::string text =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software]\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Classes]\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Classes\\*]\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Classes\\*\\shell]\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Classes\\*\\shell\\Pelmarin2]\n"
        "@=\"default \\\"quoted\\\" C:\\\\x\"\n"
        "\"MUIVerb\"=\"Pelmarin\"\n"
        "\"subcommands\"=\"\"\n"
        "\"Count\"=dword:0000002a\n"
        "\"Blob\"=hex:01,ff\n"
        "\"Lines\"=hex(1):61,00,0a,00,62,00,00,00\n"
        "\"Path\"=hex(2):25,00,54,00,00,00\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software]\n";
    auto store = parse_registry_text(text);
    ASSERT_TRUE(store.ok()) << store.error().full_message();

    const StoredKey* key = store->find("hkey_current_user\\software\\CLASSES\\*\\Shell\\pelmarin2");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->path, "HKEY_CURRENT_USER\\Software\\Classes\\*\\shell\\Pelmarin2");
    ASSERT_NE(key->find_value(""), nullptr);
    EXPECT_EQ(key->find_value("")->data, "default \"quoted\" C:\\x");
    EXPECT_EQ(key->find_value("muiverb")->data, "Pelmarin");
    // The type follows from the form: hex(1) gives 1, hex(2) gives 2, plain hex 3 and dword 4.
    EXPECT_EQ(key->find_value("count")->type, 4u);
    // dword:0000002a is kept as four bytes, lowest first; the explicit length keeps the zeros, at
    // which the literal would otherwise end.
    EXPECT_EQ(key->find_value("count")->data, std::string("\x2a\0\0\0", 4));
    EXPECT_EQ(key->find_value("Blob")->type, 3u);
    EXPECT_EQ(key->find_value("Lines")->type, 1u);
    // 61,00,0a,00,62,00,00,00 is UTF-16LE for a, line feed, b and a closing null; the data is held
    // as UTF-8 without the null.
    EXPECT_EQ(key->find_value("Lines")->data, "a\nb");
    EXPECT_EQ(key->find_value("Path")->type, 2u);

    // The written form is the same text: strings that fit on a line are quoted, others hex(1).
    EXPECT_EQ(format_registry_text(*store), text);
}

TEST(RegistryStoreText, ParentsOfAKeyExistAndSortBeforeIt) {
    // Only b\c and A are named, with CRLF ends and a comment. The output adds b, puts A first,
    // uses plain line feeds and drops the comment.
    auto store = parse_registry_text(
        "Windows Registry Editor Version 5.00\r\n"
        "; a comment\r\n"
        "[HKEY_CURRENT_USER\\b\\c]\r\n"
        "[HKEY_CURRENT_USER\\A]\r\n");
    ASSERT_TRUE(store.ok()) << store.error().full_message();
    EXPECT_NE(store->find("HKEY_CURRENT_USER\\B"), nullptr);
    EXPECT_EQ(format_registry_text(*store),
              "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\n"
              "[HKEY_CURRENT_USER\\b]\n\n[HKEY_CURRENT_USER\\b\\c]\n");
}

TEST(RegistryStoreText, AContinuedHexLineIsOneValue) {
    auto store = parse_registry_text(
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=hex:01,02,\\\n  03\n");
    ASSERT_TRUE(store.ok()) << store.error().full_message();
    // The backslash joins the next line on, and its indentation is not part of the data.
    EXPECT_EQ(store->find("HKEY_CURRENT_USER\\K")->find_value("v")->data, "\x01\x02\x03");
}

TEST(RegistryStoreText, DamagedTextNamesTheLineAndTheFault) {
    const std::string header = "Windows Registry Editor Version 5.00\n";
    // Lines count from 1 and the header is the first, so a fault in the key line is on 2 and one
    // in the value below it, an unfinished continuation included, on 3.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"REGEDIT4\n", "line 1: expected \"Windows Registry Editor Version 5.00\""},
        {header + "\"v\"=\"x\"\n", "line 2: a value before the first key"},
        {header + "[HKEY_CURRENT_USER\\K\n", "line 2: a key line must end with \"]\""},
        {header + "[HKEY_CURRENT_USER\\\\K]\n", "line 2: empty key name in \"HKEY_CURRENT_USER\\\\K\""},
        {header + "[HKEY_USERS\\K]\n", "line 2: unknown root key \"HKEY_USERS\""},
        {header + "[HKEY_CURRENT_USER\\K]\n\"v\"=\"open\n", "line 3: unterminated or malformed string"},
        {header + "[HKEY_CURRENT_USER\\K]\nv=\"x\"\n", "line 3: expected a quoted value name or @"},
        {header + "[HKEY_CURRENT_USER\\K]\n\"v\" \"x\"\n", "line 3: expected \"=\" after the value name"},
        {header + "[HKEY_CURRENT_USER\\K]\n\"v\"=dword:12\n", "line 3: a dword needs eight hexadecimal digits"},
        {header + "[HKEY_CURRENT_USER\\K]\n\"v\"=hex:1,2\n", "line 3: malformed hexadecimal bytes"},
        {header + "[HKEY_CURRENT_USER\\K]\n\"v\"=word:1\n", "line 3: unknown value data"},
        {header + "[HKEY_CURRENT_USER\\K]\n\"v\"=hex:01,\\\n", "line 3: the file ends inside a continued line"},
    };
    for (const auto& [text, message] : cases) {
        auto store = parse_registry_text(text);
        ASSERT_FALSE(store.ok()) << text;
        EXPECT_EQ(store.error().full_message(), message) << text;
    }
}

TEST(RegistryStoreModel, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
    RegistryStore store;
    store.create("HKEY_CURRENT_USER\\Software\\Classes");
    // Only New is added here; the parents exist already and lend their first spelling to the new
    // path.
    StoredKey& again = store.create("hkey_current_user\\SOFTWARE\\classes\\New");
    EXPECT_EQ(again.path, "HKEY_CURRENT_USER\\Software\\Classes\\New");

    again.set_value({"Icon", 1, "a"});
    again.set_value({"ICON", 1, "b"});
    ASSERT_EQ(again.values.size(), 1u);
    EXPECT_EQ(again.values[0].name, "Icon");
    EXPECT_EQ(again.values[0].data, "b");
    EXPECT_TRUE(again.remove_value("icon"));
    EXPECT_FALSE(again.remove_value("icon"));
}

TEST(RegistryStoreModel, RemovingATreeTakesOnlyThatTree) {
    RegistryStore store;
    // One name is the beginning of the other, so removal has to match whole components; a plain
    // prefix test would take Pelmarin2 as well.
    store.create("HKEY_CURRENT_USER\\S\\Pelmarin\\command");
    store.create("HKEY_CURRENT_USER\\S\\Pelmarin2\\shell");
    EXPECT_TRUE(store.remove_tree("HKEY_CURRENT_USER\\s\\PELMARIN"));
    EXPECT_EQ(store.find("HKEY_CURRENT_USER\\S\\Pelmarin\\command"), nullptr);
    EXPECT_NE(store.find("HKEY_CURRENT_USER\\S\\Pelmarin2\\shell"), nullptr);
    EXPECT_FALSE(store.remove_tree("HKEY_CURRENT_USER\\S\\Pelmarin"));
    EXPECT_TRUE(store.any_at_or_below("HKEY_CURRENT_USER\\S"));
    EXPECT_FALSE(store.any_at_or_below("HKEY_CURRENT_USER\\T"));
}

TEST(RegistryStoreText, Utf16RoundTripsOutsideTheBasicPlane) {
    // Characters of one, two, three and four UTF-8 bytes; the last, U+1F600, needs a surrogate
    // pair in UTF-16.
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
    EXPECT_EQ(utf16le_to_utf8(utf8_to_utf16le(text)), text);
    // Two bytes for one character: no closing null is added.
    EXPECT_EQ(utf8_to_utf16le("A"), std::string("A\0", 2));
}

}  // namespace
}  // namespace pelmarin::platform
