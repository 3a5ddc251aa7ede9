#include "config/config_file.hpp"
#include "config/routing.hpp"
#include "config/validation.hpp"

#include <gtest/gtest.h>

namespace pelmarin {
namespace {

// The configuration a new installation starts with must pass its own checks and route the
// common cases the way its rules promise.
TEST(DefaultConfiguration, ValidatesCleanAndRoutesByItsRules) {
    const AppConfig c = default_app_config("/data/pelmarin");
    const ValidationReport report = validate_config(c);
    EXPECT_TRUE(report.errors.empty()) << report.errors.front();
    EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();

    auto route = [&](const char* path) {
        auto r = resolve_route(c, path, 2048, std::nullopt, std::nullopt);
        EXPECT_TRUE(r.ok()) << path;
        return r.ok() ? r->target.target_id + ":" + r->template_name.value_or("-") : std::string("error");
    };
    EXPECT_EQ(route("Report.PDF"), "default:documents");
    EXPECT_EQ(route("archive.tar.gz"), "default:-");
    EXPECT_EQ(route(".bashrc"), "default:-");
    auto fallback = select_template(c, "archive.tar.gz", 10);
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->name, "inbox");
}

}  // namespace
}  // namespace pelmarin
