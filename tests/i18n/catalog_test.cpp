#include "i18n/catalog.hpp"

#include <gtest/gtest.h>

namespace pelmarin {
namespace {

TEST(Translate, OnlyExactZhCnSelectsChinese) {
    EXPECT_EQ(translate("tui.on", "zh-CN"), "开");
    for (std::string_view language : {"en", "", "zh-cn", "zh", " zh-CN", "zh-CN ", "ZH-CN", "zh_CN"}) {
        EXPECT_EQ(translate("tui.on", language), "On") << '"' << language << '"';
    }
}

TEST(Translate, UnknownKeyGivesMissingMarkerInEveryLanguage) {
    for (std::string_view key : {"", "tui.nope", "TUI.ON", "tui.on ", " tui.on", "tui.o", "tui.on.x"}) {
        EXPECT_EQ(translate_en(key), "<missing i18n key>") << key;
        EXPECT_EQ(translate(key, "en"), "<missing i18n key>") << key;
        EXPECT_EQ(translate(key, "zh-CN"), "<missing i18n key>") << key;
    }
}

TEST(Translate, SameEnglishTextMayTranslateDifferently) {
    EXPECT_EQ(translate_en("tui.tab_import"), "Import");
    EXPECT_EQ(translate_en("explorer.sub_import"), "Import");
    EXPECT_EQ(translate("tui.tab_import", "zh-CN"), "导入设置");
    EXPECT_EQ(translate("explorer.sub_import", "zh-CN"), "导入处理");
}

TEST(Translate, ReturnedTextIsTheCallersOwnCopy) {
    std::string first = translate("tui.on", "en");
    first += "!";
    EXPECT_EQ(translate("tui.on", "en"), "On");
}

TEST(FillPositional, ReplacesSlotsInOrder) {
    EXPECT_EQ(fill_positional(translate_en("cli.undo_complete"), {"3", "1"}),
              "Undo complete: 3 deleted, 1 skipped.");
}

TEST(FillPositional, InsertedValuesAreNeverSubstitutedAgain) {
    EXPECT_EQ(fill_positional("a {} b {} c", {"{}", "x"}), "a {} b x c");
    EXPECT_EQ(fill_positional("{}{}", {"{", "}"}), "{}");
}

TEST(FillPositional, ExtraSlotsOrValuesAreLeftAlone) {
    EXPECT_EQ(fill_positional("{} and {}", {"one"}), "one and {}");
    EXPECT_EQ(fill_positional("only {}", {"one", "two"}), "only one");
    EXPECT_EQ(fill_positional("no slot", {"one"}), "no slot");
}

TEST(FillNamed, ReplacesEveryOccurrenceOnce) {
    EXPECT_EQ(fill_named("{count} of {count}", "{count}", "2"), "2 of 2");
    EXPECT_EQ(fill_named("{count}!", "{count}", "{count}"), "{count}!");
    EXPECT_EQ(fill_named("{a}{b}", "{b}", "{a}"), "{a}{a}");
}

TEST(FillNamed, ChineseTextMayOrderNamedPlaceholdersDifferently) {
    std::string text = translate("toast.finish_failures_single", "zh-CN");
    text = fill_named(text, "{count}", "2");
    text = fill_named(text, "{rule}", "pdfs");
    EXPECT_EQ(text, "导入完成，规则 pdfs 后有 2 个失败。");
}

}  // namespace
}  // namespace pelmarin
