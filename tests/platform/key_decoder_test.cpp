/*
 * Feeds byte strings to a KeyDecoder at times the tests choose and compares the events that come
 * out with expected lists. Bytes go in through feed(), whole events are drawn with next() until it
 * has none, and expire() is asked only then, to settle what a pause has left incomplete.
 * decode_all does this for one read, decode_in_time for reads spread over simulated milliseconds.
 * Keys and pastes both come out as TerminalEvent values, so one list shows their order too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_decoder.hpp"

namespace pelmarin::platform {
namespace {

using K = KeyEvent;
using E = TerminalEvent;
using Clock = KeyDecoder::Clock;
using std::chrono::milliseconds;

// The clock's epoch; times are counted from here and the real clock is never read.
const Clock::time_point kStart{};
// Long after any deadline: a pause as long as the user likes.
const Clock::time_point kMuchLater = kStart + std::chrono::hours(1);

// One fresh decoder, one read. Without pause_after, bytes that are still incomplete stay in the
// decoder and are missing from the result, which is how a caller sees that nothing came out too
// early.
std::vector<TerminalEvent> decode_all(const std::string& bytes, bool pause_after) {
    KeyDecoder decoder;
    decoder.feed(bytes, kStart);
    std::vector<TerminalEvent> events;
    while (auto event = decoder.next()) events.push_back(*event);
    if (pause_after) {
        // Giving up on incomplete bytes can yield several events, so the loop goes round until
        // next() and expire() both have nothing: "\x1b[15" comes out as Esc, '[', '1' and '5'.
        for (;;) {
            auto event = decoder.next();
            if (!event) event = decoder.expire(kMuchLater);
            if (!event) break;
            events.push_back(*event);
        }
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
    // A byte that makes no valid character costs only itself: "\xc3(" is Key::other and then '('.
    // "\xff" "a" is written as two literals because a hex escape takes in every hex digit that
    // follows, 'a' included.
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
    // Given up, a cut sequence turns into Esc and its remaining characters, while a cut character
    // gives one Key::other per byte: "\xe6\x97" is two of the three bytes of 日, so two events.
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
    decoder.feed("\x1b[1", kStart);
    // The digits may go on, so "\x1b[1" must be held back; with "5~" it becomes "\x1b[15~", F5,
    // and the q behind it is a key of its own.
    EXPECT_FALSE(decoder.next());
    decoder.feed("5~q", kStart);
    EXPECT_EQ(decoder.next(), E::of_key(K::function_key(5)));
    EXPECT_EQ(decoder.next(), E::of_key(K::character(U'q')));
    EXPECT_FALSE(decoder.deadline());
}

// The bytes between the bracketed-paste markers are one paste, exactly as sent, however the
// reads cut them: nothing in it is a key, and the keys around it stay keys.
TEST(KeyDecoder, APasteIsOneEventWhateverTheReads) {
    struct Case {
        std::string name;
        std::vector<std::string> reads;
        std::vector<TerminalEvent> events;
    };
    // The markers are matched byte for byte. In "a\x1b[201b\x1b[20\x1b[201~" the first Esc fails
    // at 'b' and the second at another Esc, and that Esc has to start a new match, or the real end
    // would be missed. "\x1b[2000~" is no start marker, since its number is 2000 and not 200.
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
            decoder.feed(read, kStart);
            while (auto event = decoder.next()) events.push_back(*event);
        }
        EXPECT_EQ(events, c.events) << c.name;
        EXPECT_FALSE(decoder.deadline()) << c.name;

        // One byte a read: the same events.
        std::string all;
        for (const std::string& read : c.reads) all += read;
        // Joined and fed again to a new decoder, a byte at a time, the input is cut at every
        // possible place.
        KeyDecoder bytewise;
        events.clear();
        for (const char byte : all) {
            // The view points at the loop variable, which lasts for one round, so this holds only
            // if the decoder copies the bytes it still needs.
            bytewise.feed(std::string_view(&byte, 1), kStart);
            while (auto event = bytewise.next()) events.push_back(*event);
        }
        EXPECT_EQ(events, c.events) << c.name << ", one byte a read";
    }
}

// Reads at their times, taken in as a reader does that waits for each deadline: every
// event with the millisecond it comes out at.
struct Read {
    // Milliseconds after kStart. The list must be in ascending order, because decode_in_time walks
    // it with one index.
    int at_ms;
    std::string bytes;
};
struct Timed {
    int at_ms;
    TerminalEvent event;
    bool operator==(const Timed&) const = default;
};

std::vector<Timed> decode_in_time(const std::vector<Read>& reads) {
    KeyDecoder decoder;
    std::vector<Timed> events;
    std::size_t read = 0;
    const int last_ms = reads.empty() ? 0 : reads.back().at_ms;
    // Runs five seconds past the last read, longer than the second of silence that ends a paste,
    // so late events are still collected.
    for (int ms = 0; ms <= last_ms + 5000; ++ms) {
        const Clock::time_point now = kStart + milliseconds(ms);
        // Bytes go in before expire() is asked, so one arriving exactly on the deadline still
        // counts: Esc at 0, '[' at 100 and 'B' at 200 make one down arrow.
        for (; read < reads.size() && reads[read].at_ms == ms; ++read) decoder.feed(reads[read].bytes, now);
        for (;;) {
            auto event = decoder.next();
            if (!event) event = decoder.expire(now);
            if (!event) break;
            events.push_back({ms, *event});
        }
    }
    return events;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// Timed.
void PrintTo(const Timed& timed, std::ostream* out) {
    *out << "at " << timed.at_ms << " ms: " << ::testing::PrintToString(timed.event);
}

// The bytes of one key may arrive up to 100 ms apart; a lone Esc is Esc once 100 ms pass
// without another byte. A paste ends at its end marker or, when that never comes, after a
// second without a byte, with what came as its text.
TEST(KeyDecoder, PausesDecideWhereKeysAndPastesEnd) {
    const E esc = E::of_key(K::of(Key::esc));
    const auto ch = [](char32_t c) { return E::of_key(K::character(c)); };
    struct Case {
        std::string name;
        std::vector<Read> reads;
        std::vector<Timed> events;
    };
    // Each time is the last byte's time plus the gap, or the time of the byte that settles the
    // matter. With two Esc presses the second, at 50, settles the first at once and then waits
    // until 150 itself. The paste "a", "b", "c" at 0, 900 and 1800 ends at 1800 + 1000 = 2800.
    // After a paste is given up, bytes are keys again, so the Esc at 3000 comes out at 3100.
    const std::vector<Case> cases = {
        {"a lone Esc after 100 ms", {{0, "\x1b"}}, {{100, esc}}},
        {"an arrow in two parts 60 ms apart", {{0, "\x1b"}, {60, "[A"}}, {{60, E::of_key(K::of(Key::up))}}},
        {"an arrow a byte every 100 ms", {{0, "\x1b"}, {100, "["}, {200, "B"}},
         {{200, E::of_key(K::of(Key::down))}}},
        {"a function key cut after its number", {{0, "\x1b[1"}, {80, "5~"}}, {{80, E::of_key(K::function_key(5))}}},
        {"the rest of a sequence after the pause is text", {{0, "\x1b"}, {150, "[A"}},
         {{100, esc}, {150, ch(U'[')}, {150, ch(U'A')}}},
        {"a cut sequence given up", {{0, "\x1b[1"}}, {{100, esc}, {100, ch(U'[')}, {100, ch(U'1')}}},
        {"two Esc presses", {{0, "\x1b"}, {50, "\x1b"}}, {{50, esc}, {150, esc}}},
        {"a character cut by a slow link", {{0, "\xe6\x97"}, {90, "\xa5"}}, {{90, ch(U'日')}}},
        {"a character cut for good", {{0, "\xe6\x97"}}, {{100, E::of_key(K::of(Key::other))}, {100, E::of_key(K::of(Key::other))}}},
        {"a paste pausing under a second goes on", {{0, "\x1b[200~ab"}, {999, "cd"}, {1998, "\x1b[201~q"}},
         {{1998, E::pasted("abcd")}, {1998, ch(U'q')}}},
        {"a paste without its end marker", {{0, "\x1b[200~abc"}, {3000, "\x1b"}}, {{1000, E::pasted("abc")}, {3100, esc}}},
        {"keys after a lost end marker", {{0, "\x1b[200~abc"}, {1500, "q\x03"}},
         {{1000, E::pasted("abc")}, {1500, ch(U'q')}, {1500, E::of_key(K::of(Key::other))}}},
        {"a start marker alone", {{0, "\x1b[200~"}}, {{1000, E::pasted("")}}},
        {"an end marker begun and never finished is text", {{0, "\x1b[200~abc\x1b[20"}}, {{1000, E::pasted("abc\x1b[20")}}},
        {"the silence counts from the paste's last byte", {{0, "\x1b[200~a"}, {900, "b"}, {1800, "c"}},
         {{2800, E::pasted("abc")}}},
        {"a start marker cut by a slow link", {{0, "\x1b[2"}, {70, "00~x"}, {140, "\x1b[201~"}}, {{140, E::pasted("x")}}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_in_time(c.reads), c.events) << c.name;
}

TEST(KeyDecoder, TheDeadlineFollowsTheLastByte) {
    KeyDecoder decoder;
    EXPECT_FALSE(decoder.deadline());
    decoder.feed("\x1b", kStart);
    EXPECT_EQ(decoder.deadline(), kStart + KeyDecoder::kSequenceGap);
    // One millisecond before the deadline expire() must give nothing and leave the Esc in place,
    // since the next read completes it to a start marker.
    EXPECT_FALSE(decoder.expire(kStart + milliseconds(99)));
    decoder.feed("[200~", kStart + milliseconds(50));
    EXPECT_FALSE(decoder.next());
    // Inside a paste, even when every byte so far has been taken.
    EXPECT_EQ(decoder.deadline(), kStart + milliseconds(50) + KeyDecoder::kPasteGap);
    decoder.feed("x\x1b[201~", kStart + milliseconds(60));
    EXPECT_EQ(decoder.next(), E::pasted("x"));
    EXPECT_FALSE(decoder.deadline());
}

TEST(KeyDecoder, ALargePasteInTerminalSizedReadsIsOnePaste) {
    std::string text;
    for (int i = 0; text.size() < 1024 * 1024; ++i) text += "line " + std::to_string(i) + " 日本\r";
    const std::string sent = "\x1b[200~" + text + "\x1b[201~";
    KeyDecoder decoder;
    std::vector<TerminalEvent> events;
    // Reads of 4093 bytes do not line up with the text, so a cut may fall inside a character;
    // substr shortens the last one.
    for (std::size_t at = 0; at < sent.size(); at += 4093) {
        decoder.feed(std::string_view(sent).substr(at, 4093), kStart);
        while (auto event = decoder.next()) events.push_back(*event);
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, TerminalEventType::paste);
    // Compared as a bool so that a failure does not print two texts of a megabyte.
    EXPECT_TRUE(events[0].text == text);
}

}  // namespace
}  // namespace pelmarin::platform
