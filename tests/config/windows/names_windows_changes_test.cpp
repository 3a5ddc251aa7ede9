// Roots and subfolders on Windows: a folder whose name ordinary paths change ("Vault." opens as
// "Vault", "con" as the console) would hold the copies somewhere other programs never look.
#include <gtest/gtest.h>

#include "config/targets.hpp"
#include "config/validation.hpp"

namespace pelmarin {
namespace {

TEST(ValidateConfig, NamesThatWindowsPathsChangeAreErrors) {
    struct Case {
        const char* what;
        std::filesystem::path root;
        std::optional<std::string> default_subfolder;
        std::optional<std::string> template_subfolder;
        // The complete list expected from validate_config; an empty one means that the
        // configuration is accepted.
        std::vector<std::string> errors;
    };
    // Each message ends with the single path part at fault, as written, so for "notes\COM1.md" it
    // names "COM1.md" and not the whole subfolder.
    const std::string root_error = "target 'v' root_path holds a name that Windows paths change: ";
    const std::string default_error = "target 'v' default_subfolder holds a name that Windows paths change: ";
    const std::string template_error = "template 't' subfolder holds a name that Windows paths change: ";
    const std::vector<Case> cases = {
        {"plain", L"C:\\Vault", "notes", "inbox/{{date}}", {}},
        {"a root ending in a dot", L"C:\\Vault.", {}, {}, {root_error + "Vault."}},
        {"a device below a verbatim root", L"\\\\?\\C:\\x\\con\\v", {}, {}, {root_error + "con"}},
        {"a share's root", L"\\\\server\\share\\Vault", {}, {}, {}},
        {"a default subfolder ending in a space", L"C:\\Vault", "notes /x", {}, {default_error + "notes "}},
        {"a template subfolder ending in a dot", L"C:\\Vault", {}, "inbox.", {template_error + "inbox."}},
        {"a device as a template subfolder", L"C:\\Vault", {}, "notes\\COM1.md", {template_error + "COM1.md"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppConfig config;
        Target target = new_target("v", c.root);
        target.default_subfolder = c.default_subfolder;
        config.targets = {target};
        TemplateConfig tmpl;
        tmpl.name = "t";
        tmpl.subfolder = c.template_subfolder;
        config.templates = {tmpl};
        EXPECT_EQ(validate_config(config).errors, c.errors);
    }
}

// `targets add` and `config set-target` refuse such a root before anything is saved or made.
TEST(AddTarget, RefusesARootWindowsPathsChange) {
    // One root for each kind of change: a trailing dot, a trailing space in a parent folder, and a
    // device name.
    for (const std::filesystem::path root : {L"C:\\Vault.", L"C:\\Vault \\notes", L"C:\\aux"}) {
        SCOPED_TRACE(root.string());
        AppConfig config;
        // A target that is already there lets the last check notice a replaced entry as well as an
        // added one.
        config.targets = {new_target("main", L"C:\\Main")};
        const auto added = add_target(config, "v", root);
        ASSERT_FALSE(added.ok());
        EXPECT_TRUE(added.error().full_message().starts_with(
            "target 'v' root_path holds a name that Windows paths change: "));
        const auto replaced = replace_default_target(config, "v", root);
        EXPECT_FALSE(replaced.ok());
        // Checked after both calls, so neither refusal may leave anything behind in the
        // configuration.
        EXPECT_EQ(config.targets, std::vector<Target>{new_target("main", L"C:\\Main")});
    }
}

}  // namespace
}  // namespace pelmarin
