/*
 * Checks the XML built for a toast and the log in which show_toast records each one as a line of
 * JSON. The build_toast_xml cases compare whole strings and need no files. The fixture's tests
 * call show_toast first, then read the log back and check the plain fields and the XML stored
 * beside them. The last test points PELMARIN_TOAST_LOG at a place that cannot be written.
 */
#include "shell/toast.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/environment_edit.hpp"
#include "support/scratch_dir.hpp"
#include "support/toast_log.hpp"
#include "support/toast_xml.hpp"

namespace pelmarin {
namespace {

using testing::ScratchDir;

TEST(ToastXml, ElementsOrderEscapingAndTemplates) {
    struct Case {
        const char* name;
        ToastContent content;
        std::optional<std::string> icon;
        bool legacy;
        std::string xml;
    };
    const std::vector<Case> cases = {
        {"two lines", {"T", "B", std::nullopt}, std::nullopt, false,
         R"(<toast><visual><binding template="ToastGeneric"><text id="1">T</text><text id="2">B</text></binding></visual></toast>)"},
        {"third line", {"T", "B", "D"}, std::nullopt, false,
         R"(<toast><visual><binding template="ToastGeneric"><text id="1">T</text><text id="2">B</text><text id="3">D</text></binding></visual></toast>)"},
        {"escaped", {"a & <b> \"q\" 'x'", "B", std::nullopt}, std::nullopt, false,
         R"(<toast><visual><binding template="ToastGeneric"><text id="1">a &amp; &lt;b&gt; &quot;q&quot; &apos;x&apos;</text><text id="2">B</text></binding></visual></toast>)"},
        {"icon", {"T", "B", std::nullopt}, "C:\\P&M\\pelmarin.ico", false,
         R"(<toast><visual><binding template="ToastGeneric"><image placement="appLogoOverride" src="file:///C:\P&amp;M\pelmarin.ico" alt="Pelmarin"/><text id="1">T</text><text id="2">B</text></binding></visual></toast>)"},
        {"legacy with icon", {"T", "B", "D"}, "/i.ico", true,
         R"(<toast><visual><binding template="ToastImageAndText04"><image id="1" src="file:////i.ico" alt="Pelmarin"/><text id="1">T</text><text id="2">B</text><text id="3">D</text></binding></visual></toast>)"},
        {"legacy without icon", {"T", "B", std::nullopt}, std::nullopt, true,
         R"(<toast><visual><binding template="ToastText04"><text id="1">T</text><text id="2">B</text></binding></visual></toast>)"},
    };
    for (const auto& c : cases) {
        const std::string xml = build_toast_xml(c.content, c.icon, c.legacy);
        EXPECT_EQ(xml, c.xml) << c.name;
        // The exact comparison covers this already; the two searches also guard against someone
        // adding sound or duration to the expected strings.
        EXPECT_EQ(xml.find("audio"), std::string::npos) << c.name;
        EXPECT_EQ(xml.find("duration"), std::string::npos) << c.name;
    }
}

// Gives each test its own scratch folder and log, so the lines counted in one test cannot come
// from another.
class ToastLog : public ::testing::Test {
protected:
    std::vector<nlohmann::json> lines() { return log.toasts(); }

    // Must stay above log, whose path is built from it: members are initialized in order of
    // declaration.
    ScratchDir dir;
    testing::ToastLogFile log{dir / "toasts.jsonl"};
};

TEST_F(ToastLog, EachToastIsOneJsonLineWithTheImageOnlyWhenTheIconExists) {
    testing::write_file(dir / "pelmarin.ico", "icon");
    ASSERT_TRUE(show_toast({"T1", "B1", "D1"}, dir / "pelmarin.ico").ok());
    // A missing icon file is not an error: the toast is still recorded, with a null icon and no
    // image element.
    ASSERT_TRUE(show_toast({"T2", "B2", std::nullopt}, dir / "missing.ico").ok());
    const auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["title"], "T1");
    EXPECT_EQ(got[0]["body"], "B1");
    EXPECT_EQ(got[0]["detail"], "D1");
    EXPECT_EQ(got[0]["icon"], (dir / "pelmarin.ico").string());
    EXPECT_NE(got[0]["xml"].get<std::string>().find("appLogoOverride"), std::string::npos);
    EXPECT_TRUE(got[1]["detail"].is_null());
    EXPECT_TRUE(got[1]["icon"].is_null());
    EXPECT_EQ(got[1]["xml"].get<std::string>().find("<image"), std::string::npos);
}

TEST_F(ToastLog, ControlCharactersAreShownEscapedSoThatTheDocumentIsValidXml) {
    // A file name may hold any of them; a document holding one raw is refused by Windows.
    ASSERT_TRUE(show_toast({"Watch Import OK", "Imported: bell\x07 esc\x1b[31m.md", "two\nlines\t& <more>"},
                           std::nullopt)
                    .ok());
    const auto got = lines();
    ASSERT_EQ(got.size(), 1u);
    const std::vector<std::string> shown = {"Watch Import OK", "Imported: bell\\u{7} esc\\u{1b}[31m.md",
                                            "two\\nlines\\t& <more>"};
    EXPECT_EQ(got[0]["title"], shown[0]);
    EXPECT_EQ(got[0]["body"], shown[1]);
    EXPECT_EQ(got[0]["detail"], shown[2]);
    // Reading the texts back out of the XML shows that it parses and holds the same strings as the
    // fields.
    EXPECT_EQ(testing::toast_xml_texts(got[0]["xml"].get<std::string>()), shown);
}

TEST_F(ToastLog, AnUnwritableLogIsReportedByShowToastAndDroppedWithIcon) {
    platform::set_env_var("PELMARIN_TOAST_LOG", (dir / "no-such-folder" / "t.jsonl").string());
    EXPECT_FALSE(show_toast({"T", "B", std::nullopt}, std::nullopt).ok());
    // Nothing is checked after this call; the test only needs it to return normally with the log
    // still unwritable.
    show_toast_with_icon({"T", "B", std::nullopt});
}

}  // namespace
}  // namespace pelmarin
