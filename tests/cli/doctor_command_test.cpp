/*
 * Checks the problem list that doctor_issues builds from an application context, then the text of
 * the check printers. Each fixture test first puts config, disk and menu registration into a known
 * state, then compares the returned strings, whose order is part of the contract. Saving the
 * config and installing the menu remove one issue each, so a test skips or does them on purpose.
 */
#include "cli/doctor_command.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "config/config_file.hpp"
#include "config/targets.hpp"
#include "shell/explorer_menu.hpp"
#include "support/import_fixture.hpp"
#include "support/registry_file.hpp"

namespace pelmarin::cli {
namespace {

class DoctorIssues : public testing::ImportFixture {
protected:
    // ASSERT_TRUE returns only from this helper, so a failed save is recorded but the calling test
    // goes on.
    void save() { ASSERT_TRUE(save_config(config).ok()); }

    testing::RegistryFile registry_;
};

TEST_F(DoctorIssues, HealthyInstallationWithTheMenuHasNone) {
    save();
    ASSERT_TRUE(install_explorer_menu(MenuPaths{"/opt/pelmarinw", "en", std::nullopt}).ok());
    EXPECT_EQ(doctor_issues(context()), std::vector<std::string>{});
}

TEST_F(DoctorIssues, ListsEveryProblemInOrderAndChangesNothing) {
    // Only the menu message turns Chinese; the other expected lines stay English.
    config.import.language = "zh-CN";
    config.targets[0].default_subfolder = "inbox";
    Target blank = new_target("blank", dir / "b");
    blank.default_subfolder = " ";
    Target absolute = new_target("abs", dir / "c");
    absolute.default_subfolder = "/etc";
    // The archived target and its subfolder "x" yield no line below, so archived targets are
    // passed over.
    Target archived = new_target("old", dir / "d");
    archived.status = "archived";
    archived.default_subfolder = "x";
    config.targets.insert(config.targets.end(), {blank, absolute, archived});
    // "papers" comes from routing and "gone" from routing_rules; both lists are checked, in that
    // order.
    config.routing.push_back(RoutingRule{{"pdf"}, "papers"});
    RoutingRuleV2 rule;
    rule.template_name = "notes";
    rule.target = "gone";
    config.routing_rules.push_back(rule);
    std::filesystem::remove_all(dir / "vault");
    AppContext& ctx = context();

    EXPECT_EQ(doctor_issues(ctx), (std::vector<std::string>{
                                      "Config file missing at " + (dir / "app" / "config.toml").string(),
                                      "Target directory missing: " + (dir / "vault").string(),
                                      "target 'default' subfolder does not exist: " + (dir / "vault" / "inbox").string(),
                                      "target 'blank' has empty default_subfolder",
                                      "target 'abs' default_subfolder must be relative",
                                      "资源管理器右键菜单只能在 Windows 上安装",
                                      "routing rule references missing target 'papers'",
                                      "routing rule references missing target 'gone'",
                                  }));
    // Looking for the missing vault must not create it.
    EXPECT_FALSE(std::filesystem::exists(dir / "vault"));
}

TEST_F(DoctorIssues, ArchivedDefaultTargetAndABadDatabase) {
    save();
    // A copy, so archiving the target leaves the saved config as it was.
    AppContext ctx = context();
    ctx.config.targets[0].status = "archived";
    ctx.db_path = dir / "no-such-folder" / "sub" / "pelmarin.db";
    ASSERT_TRUE(install_explorer_menu(MenuPaths{"/opt/pelmarinw", "en", std::nullopt}).ok());
    const auto issues = doctor_issues(ctx);
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_TRUE(issues[0].starts_with("Database: failed to open database")) << issues[0];
    EXPECT_EQ(issues[1], "Default target: Target 'Main' is archived and cannot be used.");
}

TEST(DoctorPrinters, FillCheckThenDetailThenHint) {
    std::ostringstream out;
    print_check_ok(out, "C", "d {hint}", "en");
    // Text already put in is not expanded again: "{check}" inside the hint is printed as it
    // stands.
    print_check_fail(out, "C", "d", "h {check}", "en");
    print_check_warn(out, "C", "d", "h", "zh-CN");
    EXPECT_EQ(out.str(), "[OK] C: d {hint}\n[FAIL] C: d\n  Hint: h {check}\n[警告] C: d\n  提示: h\n");
}

}  // namespace
}  // namespace pelmarin::cli
