#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/key_decoder.hpp"

namespace pelmarin::platform {
namespace {

using K = KeyEvent;
using E = TerminalEvent;

std::vector<TerminalEvent> decode_all(const std::string& bytes, bool pause_after) {
    KeyDecoder decoder;
    decoder.feed(bytes);
    std::vector<TerminalEvent> events;
    while (auto event = decoder.next()) events.push_back(*event);
    if (pause_after) {
        while (auto event = decoder.flush()) events.push_back(*event);
    }
    return events;
}

std::vector<TerminalEvent> key_events(const std::vector<KeyEvent>& keys) {
    std::vector<TerminalEvent> events;
    for (const KeyEvent& key : keys) events.push_back(E::of_key(key));
    return events;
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
        {"é日", {K::character(U'é'), K::character(U'日')}},
        {"\xf0\x9f\x98\x80", {K::character(U'\U0001F600')}},
        {"\xff" "a", {K::of(Key::other), K::character(U'a')}},
        {"\xc3(", {K::of(Key::other), K::character(U'(')}},
        {"\x1b\x1b[A", {K::of(Key::esc), K::of(Key::up)}},
        {"\x1bq", {K::character(U'q')}},  // Alt+q
    };
    for (const auto& c : cases) EXPECT_EQ(decode_all(c.bytes, false), key_events(c.keys)) << c.bytes;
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
        EXPECT_EQ(decode_all(c.bytes, true), key_events(c.after_pause)) << c.bytes;
    }

    // A sequence split across two reads is one key.
    KeyDecoder decoder;
    decoder.feed("\x1b[1");
    EXPECT_FALSE(decoder.next());
    decoder.feed("5~q");
    EXPECT_EQ(decoder.next(), E::of_key(K::function_key(5)));
    EXPECT_EQ(decoder.next(), E::of_key(K::character(U'q')));
    EXPECT_FALSE(decoder.has_pending());
}

// The bytes between the bracketed-paste markers are one paste, exactly as sent, however the
// reads cut them: nothing in it is a key, and the keys around it stay keys.
TEST(KeyDecoder, APasteIsOneEventWhateverTheReads) {
    struct Case {
        std::string name;
        std::vector<std::string> reads;
        std::vector<TerminalEvent> events;
    };
    const std::vector<Case> cases = {
        {"keys around a paste", {"a\x1b[200~My\rVault\x1b[201~b"},
         {E::of_key(K::character(U'a')), E::pasted("My\rVault"), E::of_key(K::character(U'b'))}},
        {"keys, sequences and controls inside", {"\x1b[200~q\r\n\t\x1b[A\x1b\x03\x7f\x1b[15~\x1b[201~"},
         {E::pasted("q\r\n\t\x1b[A\x1b\x03\x7f\x1b[15~")}},
        {"the start marker cut", {"\x1b[2", "00~", "xy\x1b[201~"}, {E::pasted("xy")}},
        {"the end marker cut after its Esc", {"\x1b[200~abc\x1b", "[201~q"}, {E::pasted("abc"), E::of_key(K::character(U'q'))}},
        {"the end marker cut before its last byte", {"\x1b[200~abc\x1b[201", "~"}, {E::pasted("abc")}},
        {"UTF-8 kept, a character cut by the read", {"\x1b[200~日\xe6\x9c", "\xac \xf0\x9f", "\x9a\x80\x1b[201~"},
         {E::pasted("日本 \U0001F680")}},
        {"text like the end marker but not it", {"\x1b[200~a\x1b[201b\x1b[20\x1b[201~"}, {E::pasted("a\x1b[201b\x1b[20")}},
        {"an empty paste", {"\x1b[200~\x1b[201~"}, {E::pasted("")}},
        {"two pastes in a row", {"\x1b[200~one\x1b[201~\x1b[200~two\x1b[201~"}, {E::pasted("one"), E::pasted("two")}},
        {"a start marker with another number is a key", {"\x1b[2000~x"},
         {E::of_key(K::of(Key::other)), E::of_key(K::character(U'x'))}},
        {"an end marker without a paste is a key", {"\x1b[201~x"},
         {E::of_key(K::of(Key::other)), E::of_key(K::character(U'x'))}},
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        std::vector<TerminalEvent> events;
        for (const std::string& read : c.reads) {
            decoder.feed(read);
            while (auto event = decoder.next()) events.push_back(*event);
        }
        EXPECT_EQ(events, c.events) << c.name;
        EXPECT_FALSE(decoder.has_pending()) << c.name;

        // One byte a read: the same events.
        std::string all;
        for (const std::string& read : c.reads) all += read;
        KeyDecoder bytewise;
        events.clear();
        for (const char byte : all) {
            bytewise.feed(std::string_view(&byte, 1));
            while (auto event = bytewise.next()) events.push_back(*event);
        }
        EXPECT_EQ(events, c.events) << c.name << ", one byte a read";
    }
}

TEST(KeyDecoder, APauseInsideAPasteWaitsForItsEnd) {
    KeyDecoder decoder;
    decoder.feed("\x1b[200~My\rq\x1b");
    EXPECT_FALSE(decoder.next());
    // A reader waits without a time-out, and a pause turns nothing of the paste into keys.
    EXPECT_FALSE(decoder.has_pending());
    EXPECT_FALSE(decoder.flush());
    decoder.feed("[201~\x1b");
    EXPECT_EQ(decoder.next(), E::pasted("My\rq"));
    // After the paste, a lone Esc is a key again once the sender pauses.
    EXPECT_FALSE(decoder.next());
    EXPECT_TRUE(decoder.has_pending());
    EXPECT_EQ(decoder.flush(), E::of_key(K::of(Key::esc)));
}

TEST(KeyDecoder, ALargePasteInTerminalSizedReadsIsOnePaste) {
    std::string text;
    for (int i = 0; text.size() < 1024 * 1024; ++i) text += "line " + std::to_string(i) + " 日本\r";
    const std::string sent = "\x1b[200~" + text + "\x1b[201~";
    KeyDecoder decoder;
    std::vector<TerminalEvent> events;
    for (std::size_t at = 0; at < sent.size(); at += 4093) {
        decoder.feed(std::string_view(sent).substr(at, 4093));
        while (auto event = decoder.next()) events.push_back(*event);
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, TerminalEventType::paste);
    EXPECT_TRUE(events[0].text == text);
}

}  // namespace
}  // namespace pelmarin::platform
