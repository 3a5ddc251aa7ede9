/*
 * Compares the hashes sha256_file gives for generated files with those of the sha256sum command,
 * then with a fixed digest and with sha256_hex over the same bytes. Paths that are not regular
 * files must give an Os error in bounded time. The inputs of a test and the command's output share
 * one TempFolder, which goes away when the test ends.
 */
#include "processor/hasher/sha256_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <regex>

#include "support/shell_command.hpp"
#include "support/temp_folder.hpp"

namespace pelmarin {
namespace {

using testing::TempFolder;

// mt19937 gives the same sequence for the same seed on every platform, so a failing size fails
// again with identical bytes.
std::string random_bytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(gen() & 0xFF);
    return out;
}

std::string sha256sum_of(const TempFolder& dir, const std::filesystem::path& file) {
    const auto out = dir / "sha256sum.out";
    EXPECT_TRUE(testing::run_command("sha256sum " + testing::shell_quote(file.string()) + " > " +
                                     testing::shell_quote(out.string())));
    // sha256sum prints the 64 hex digits first and the file name after them; the cut drops the
    // name.
    return testing::read_bytes(out).substr(0, 64);
}

TEST(Sha256File, MatchesSha256sumAroundTheChunkSize) {
    TempFolder dir;
    // One byte below, at and above 65536 catches a wrong last read; 3 * 65536 + 17 ends several
    // full chunks with a short one, and 0 never fills any.
    for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{3 * 65536 + 17},
                        size_t{5 * 1024 * 1024 + 3}}) {
        const auto file = dir / ("f" + std::to_string(size));
        testing::write_bytes(file, random_bytes(size, static_cast<unsigned>(size)));
        auto hash = sha256_file(file);
        ASSERT_TRUE(hash.ok()) << size << ": " << hash.error().full_message();
        EXPECT_EQ(*hash, sha256sum_of(dir, file)) << size;
        EXPECT_TRUE(std::regex_match(*hash, std::regex("[0-9a-f]{64}")));
    }
}

TEST(Sha256File, EmptyFileAndSameBytesUnderOtherNames) {
    TempFolder dir;
    testing::write_bytes(dir / "empty", "");
    EXPECT_EQ(sha256_file(dir / "empty").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    testing::write_bytes(dir / "a.txt", "same bytes");
    testing::write_bytes(dir / "other name", "same bytes");
    EXPECT_EQ(sha256_file(dir / "a.txt").value(), sha256_file(dir / "other name").value());
    EXPECT_EQ(sha256_hex("same bytes"), sha256_file(dir / "a.txt").value());
}

TEST(Sha256File, NonFilesFailWithTheSystemErrorWithoutBlocking) {
    TempFolder dir;
    ASSERT_TRUE(testing::run_command("mkfifo " + testing::shell_quote((dir / "fifo").string())));
    const std::regex os_error(".* \\(os error [0-9]+\\)");
    for (const char* name : {"missing", "", "fifo"}) {
        // The empty name stands for the folder itself, which exists but cannot be hashed as a
        // file.
        const auto path = std::string(name).empty() ? dir.path() : dir / name;
        // A FIFO without a writer would block a plain open forever; the wait bounds the test.
        auto pending = std::async(std::launch::async, [path] { return sha256_file(path); });
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready) << path;
        auto hash = pending.get();
        ASSERT_FALSE(hash.ok()) << path;
        EXPECT_TRUE(hash.error().contexts().empty());
        EXPECT_EQ(hash.error().root().kind, ErrorKind::Os);
        EXPECT_TRUE(std::regex_match(hash.error().full_message(), os_error)) << hash.error().full_message();
    }
    // Code 2 is ENOENT, so the root error keeps the system's own number.
    EXPECT_EQ(sha256_file(dir / "missing").error().root().code, 2);
}

}  // namespace
}  // namespace pelmarin
