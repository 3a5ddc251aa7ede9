/*
 * Checks how an error's root and the contexts put round it become text, and how a root is found by
 * kind. Each new context goes in front: outermost_message() gives the latest one, full_message()
 * joins them all down to the root with ": ", and find_cause() looks past them to the root.
 */
#include "common/error_chain.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/result.hpp"

namespace pelmarin {
namespace {

TEST(ErrorChain, MessageWithoutContextGivesSameTextInBothForms) {
    auto e = error_from_message("no import target configured");
    EXPECT_EQ(e.outermost_message(), "no import target configured");
    EXPECT_EQ(e.full_message(), "no import target configured");
}

TEST(ErrorChain, FullTextJoinsContextsOutermostFirstOverOsRoot) {
    // The text is passed in with the code and appears unchanged at the end; contexts are added
    // from the inside out, so c1 comes last here and first in the text.
    auto e = ErrorChain::from_os(ENOENT, "No such file or directory (os error 2)")
                 .context("c3")
                 .context("c2")
                 .context("c1");
    EXPECT_EQ(e.full_message(), "c1: c2: c3: No such file or directory (os error 2)");
    EXPECT_EQ(e.outermost_message(), "c1");
}

TEST(ErrorChain, AddContextOnSuccessNeverBuildsTheMessage) {
    bool called = false;
    // The context is given as a callable so that its text costs nothing on success.
    Result<int> r = add_context(Result<int>(7), [&] { called = true; return std::string("x"); });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, 7);
    EXPECT_FALSE(called);
}

TEST(ErrorChain, LaterContextIsOutermost) {
    Status s = ErrorChain::message("root");
    // The call consumes the status, so its result has to be assigned back.
    s = std::move(s).context([] { return "first"; });
    s = std::move(s).context([] { return "second"; });
    EXPECT_EQ(s.error().outermost_message(), "second");
    EXPECT_EQ(s.error().full_message(), "second: first: root");
}

TEST(ErrorChain, NoRowsIsFoundThroughContextsAsDatabaseAndAsNoRows) {
    auto e = ErrorChain::no_rows().context("a").context("b");
    // A no-rows root answers to both kinds, an ordinary database error only to the general one.
    EXPECT_NE(e.find_cause(ErrorKind::Database), nullptr);
    EXPECT_NE(e.find_cause(ErrorKind::DatabaseNoRows), nullptr);
    auto plain = ErrorChain::database(26, "file is not a database");
    EXPECT_NE(plain.find_cause(ErrorKind::Database), nullptr);
    EXPECT_EQ(plain.find_cause(ErrorKind::DatabaseNoRows), nullptr);
    EXPECT_EQ(error_from_message("x").find_cause(ErrorKind::Database), nullptr);
}

TEST(ErrorChain, RootCausesFollowTheRootInFullText) {
    auto e = ErrorChain::database(1, "outer db text", {"inner cause"}).context("failed to open database x");
    EXPECT_EQ(e.full_message(), "failed to open database x: outer db text: inner cause");
}

TEST(ErrorChain, MultiLineTomlTextFollowsSeparator) {
    auto e = ErrorChain::toml_parse("TOML parse error at line 1, column 1\n  |\n1 | x\n").context("failed to parse c");
    // The root's own line breaks, including the last, are kept.
    EXPECT_EQ(e.full_message(), "failed to parse c: TOML parse error at line 1, column 1\n  |\n1 | x\n");
}

TEST(ErrorChain, Win32RootKeepsItsCodeAndTheOsErrorForm) {
    const ErrorChain e =
        ErrorChain::from_win32(1060, "The specified service does not exist as an installed service. (os error 1060)")
            .context("IO error in winapi call");
    const ErrorRoot* root = e.find_cause(ErrorKind::Win32);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->code, 1060);
    // Both kinds end in "(os error N)", but a Win32 code must not be found as an Os one.
    EXPECT_EQ(e.find_cause(ErrorKind::Os), nullptr);
    EXPECT_EQ(e.full_message(),
              "IO error in winapi call: The specified service does not exist as an installed service. (os error 1060)");
}

}  // namespace
}  // namespace pelmarin
