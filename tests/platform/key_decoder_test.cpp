#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_decoder.hpp"

namespace pelmarin::platform {
namespace {

using K = KeyEvent;

std::vector<KeyEvent> decode_all(const std::string& bytes, bool pause_after) {
    KeyDecoder decoder;
    decoder.feed(bytes);
    std::vector<KeyEvent> keys;
    while (auto key = decoder.next()) keys.push_back(*key);
    if (pause_after) {
        while (auto key = decoder.flush()) keys.push_back(*key);
    }
    return keys;
}

TEST(KeyDecoder, DecodesCharactersControlKeysAndSequences) {
    struct Case {
        std::string bytes;
        std::vector<KeyEvent> keys;
    };
    const std::vector<Case> cases = {
        {"q", {K::character(U'q')}},
        {"Qa", {K::character(U'Q'), K::character(U'a')}},
        {"\r", {K::of(Key::enter)}},
        {"\t", {K::of(Key::tab)}},
        {"\x7f", {K::of(Key::backspace)}},
        {"\x08", {K::of(Key::backspace)}},
        {"\x12", {K::of(Key::other)}},  // Ctrl+R is not 'r'
        {"\n", {K::of(Key::other)}},
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {K::of(Key::up), K::of(Key::down), K::of(Key::right), K::of(Key::left)}},
        {"\x1bOA\x1bOB", {K::of(Key::up), K::of(Key::down)}},
        {"\x1b[1;5A", {K::of(Key::up)}},  // modifiers are not looked at
        {"\x1b[15~", {K::function_key(5)}},
        {"\x1b[15;2~", {K::function_key(5)}},
        {"\x1b[17~\x1b[24~", {K::function_key(6), K::function_key(12)}},
        {"\x1bOP", {K::function_key(1)}},
        {"\x1b[3~\x1b[H\x1b[4~", {K::of(Key::del), K::of(Key::home), K::of(Key::end)}},
        {"\x1b[200~", {K::of(Key::other)}},
        {"é日", {K::character(U'é'), K::character(U'日')}},
        {"\xf0\x9f\x98\x80", {K::character(U'\U0001F600')}},
        {"\xff" "a", {K::of(Key::other), K::character(U'a')}},
        {"\xc3(", {K::of(Key::other), K::character(U'(')}},
        {"\x1b\x1b[A", {K::of(Key::esc), K::of(Key::up)}},
        {"\x1bq", {K::character(U'q')}},  // Alt+q
    };
    for (const auto& c : cases) EXPECT_EQ(decode_all(c.bytes, false), c.keys) << c.bytes;
}

TEST(KeyDecoder, IncompleteBytesWaitForMoreOrForThePause) {
    struct Case {
        std::string bytes;
        std::vector<KeyEvent> after_pause;
    };
    const std::vector<Case> cases = {
        {"\x1b", {K::of(Key::esc)}},
        {"\x1b[", {K::of(Key::esc), K::character(U'[')}},
        {"\x1b[15", {K::of(Key::esc), K::character(U'['), K::character(U'1'), K::character(U'5')}},
        {"\xe6\x97", {K::of(Key::other), K::of(Key::other)}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(decode_all(c.bytes, false).empty()) << c.bytes;
        EXPECT_EQ(decode_all(c.bytes, true), c.after_pause) << c.bytes;
    }

    // A sequence split across two reads is one key.
    KeyDecoder decoder;
    decoder.feed("\x1b[1");
    EXPECT_FALSE(decoder.next());
    decoder.feed("5~q");
    EXPECT_EQ(decoder.next(), K::function_key(5));
    EXPECT_EQ(decoder.next(), K::character(U'q'));
    EXPECT_FALSE(decoder.has_pending());
}

}  // namespace
}  // namespace pelmarin::platform
