// The registry through the real Win32 calls, in the current user's hive of the test prefix.
// Every test works below a key of its own and removes it again.
#include "platform/registry.hpp"

#include <gtest/gtest.h>

#include "platform/os_error.hpp"
#include "platform/uuid.hpp"
#include "platform/win32_error.hpp"

namespace pelmarin::platform {
namespace {

// Looks for a Win32 cause anywhere in the chain; -1 marks an error without one, so it cannot match
// any of the codes below.
int code_of(const ErrorChain& error) {
    const ErrorRoot* root = error.find_cause(ErrorKind::Win32);
    return root != nullptr ? root->code : -1;
}

// Success gives 0, so a comparison with an expected code also fails when the call unexpectedly
// succeeds.
template <class T>
int failure_code(const Result<T>& outcome) {
    return outcome.ok() ? 0 : code_of(outcome.error());
}

constexpr int kNotFound = static_cast<int>(win32_code::kFileNotFound);
constexpr int kDenied = static_cast<int>(win32_code::kAccessDenied);
constexpr int kWrongType = static_cast<int>(win32_code::kUnsupportedType);

// The test framework builds a new fixture object for each test, so both generated names are fresh
// each time and tests cannot meet each other's keys.
class Win32Registry : public ::testing::Test {
protected:
    // Runs after a failed assertion too. The results are dropped because deleting a missing tree
    // is an error, and most tests create no class or have already removed it.
    void TearDown() override {
        (void)registry_delete_tree(RegistryHive::CurrentUser, base_);
        (void)registry_delete_tree(RegistryHive::CurrentUser, "Software\\Classes\\" + class_name_);
    }

    // A key of this test below HKEY_CURRENT_USER.
    std::string key(std::string_view rest = "") const {
        // An empty rest gives the base key itself, without a trailing separator.
        return rest.empty() ? base_ : base_ + "\\" + std::string(rest);
    }

    // The same test's own class below Software\Classes, so that the merged view sees it.
    const std::string class_name_ = "PelmarinTest." + platform::new_uuid_v4();
    const std::string base_ = "Software\\PelmarinPlatformTests\\" + platform::new_uuid_v4();
};

TEST_F(Win32Registry, CreatedKeysHoldStringsAndDwordsWhateverTheCaseOfTheirNames) {
    // One call has to create a and a\b on the way to c.
    auto created = registry_create_key(RegistryHive::CurrentUser, key("a\\b\\c"));
    ASSERT_TRUE(created.ok()) << created.error().full_message();
    // An empty name means the key's default value. An empty text is a value of its own and must
    // read back as empty, not as missing.
    struct Case {
        std::string name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"", "Add to Pelmarin"},
        {"subcommands", ""},
        {"Icon", "C:\\Program Files\\Pelmarin \"x\"\\pelmarin.ico"},
        {"\xE4\xBC\x9A\xE8\xAE\xAE", "\xE8\xAE\xB0\xE5\xBD\x95 \xF0\x9F\x90\x99"},
    };
    for (const Case& c : cases) ASSERT_TRUE(created->set_string(c.name, c.text).ok()) << c.name;
    // 0xFFFFFFFE lies above the largest signed 32-bit number, so a signed conversion on the way
    // would show.
    ASSERT_TRUE(created->set_dword("Count", 0xFFFFFFFEu).ok());
    // A second write replaces the value under its first spelling.
    ASSERT_TRUE(created->set_string("ICON", "second").ok());

    // Opening an existing key through create opens it, and the parents exist.
    ASSERT_TRUE(registry_create_key(RegistryHive::CurrentUser, key("A\\B\\C")).ok());
    ASSERT_TRUE(registry_open_key(RegistryHive::CurrentUser, key("a"), RegistryAccess::Read).ok());

    auto opened = registry_open_key(RegistryHive::CurrentUser, key("A\\b\\C"), RegistryAccess::Read);
    ASSERT_TRUE(opened.ok()) << opened.error().full_message();
    for (const Case& c : cases) {
        // The write to "ICON" has replaced this text, so the table no longer holds for it; the new
        // text is checked after the loop.
        if (c.name == "Icon") continue;
        auto text = opened->query_text(c.name);
        ASSERT_TRUE(text.ok()) << c.name << ": " << text.error().full_message();
        EXPECT_EQ(*text, c.text) << c.name;
    }
    EXPECT_EQ(*opened->query_text("icon"), "second");
    EXPECT_EQ(*opened->query_dword("COUNT"), 0xFFFFFFFEu);
    // Values are not converted between text and number: a wrong type has its own code, different
    // from that of a missing value.
    EXPECT_EQ(failure_code(opened->query_text("Count")), kWrongType);
    EXPECT_EQ(failure_code(opened->query_dword("Icon")), kWrongType);
    EXPECT_EQ(failure_code(opened->query_text("missing")), kNotFound);
    EXPECT_EQ(failure_code(opened->query_dword("missing")), kNotFound);

    // The parent key is a temporary that is gone after this statement, so the subkey has to stay
    // usable without it.
    auto below = registry_open_key(RegistryHive::CurrentUser, key("a"), RegistryAccess::Read)->open_subkey(
        "b\\c", RegistryAccess::Read);
    ASSERT_TRUE(below.ok());
    EXPECT_EQ(*below->query_text(""), "Add to Pelmarin");
}

TEST_F(Win32Registry, FailuresCarryTheirCodeAndTheSystemsText) {
    auto missing = registry_open_key(RegistryHive::CurrentUser, key("missing"), RegistryAccess::Read);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(code_of(missing.error()), kNotFound);
    EXPECT_TRUE(is_win32_not_found(missing.error()));
    // The same code must give the same text through the registry error and through both text
    // functions, for code 2 ending in " (os error 2)".
    EXPECT_EQ(missing.error().full_message(), os_error_text(kNotFound));
    EXPECT_EQ(missing.error().full_message(), win32_error_text(win32_code::kFileNotFound));
    EXPECT_TRUE(missing.error().full_message().ends_with(" (os error 2)")) << missing.error().full_message();
    // The class name was generated for this test and no class was created, so the merged view must
    // not find it either.
    EXPECT_EQ(failure_code(registry_open_key(RegistryHive::ClassesRoot, class_name_, RegistryAccess::Read)), kNotFound);

    // Rights follow what the key was opened with.
    ASSERT_TRUE(registry_create_key(RegistryHive::CurrentUser, key()).ok());
    auto reading = registry_open_key(RegistryHive::CurrentUser, key(), RegistryAccess::Read);
    ASSERT_TRUE(reading.ok());
    // Opening for reading succeeds; the refusal comes with the write.
    const Status refused = reading->set_string("x", "y");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(code_of(refused.error()), kDenied);
    EXPECT_EQ(refused.error().full_message(), os_error_text(kDenied));
    EXPECT_TRUE(refused.error().full_message().ends_with(" (os error 5)"));
    // "x" does not exist, yet the answer is "denied" and not "not found": the rights of the handle
    // are checked before the value is looked up.
    EXPECT_EQ(failure_code(reading->delete_value("x")), kDenied);

    auto writing = registry_open_key(RegistryHive::CurrentUser, key(), RegistryAccess::SetValue);
    ASSERT_TRUE(writing.ok());
    ASSERT_TRUE(writing->set_string("x", "y").ok());
    // SetValue does not include reading, so even the value just written through this handle cannot
    // be read back with it.
    EXPECT_EQ(failure_code(writing->query_text("x")), kDenied);
}

TEST_F(Win32Registry, DeletingValuesAndTrees) {
    auto root = registry_create_key(RegistryHive::CurrentUser, key("menu"));
    ASSERT_TRUE(root.ok());
    ASSERT_TRUE(root->set_string("Icon", "x.ico").ok());
    ASSERT_TRUE(registry_create_key(RegistryHive::CurrentUser, key("menu\\shell\\01import\\command")).ok());
    // The name starts with "menu" but is a key beside it, and the check after the delete shows
    // that it survives.
    ASSERT_TRUE(registry_create_key(RegistryHive::CurrentUser, key("menu-sibling")).ok());

    ASSERT_TRUE(root->delete_value("ICON").ok());
    EXPECT_EQ(failure_code(root->query_text("Icon")), kNotFound);
    // Deleting a missing value is reported as a failure, so a caller that does not mind has to
    // test for "not found".
    EXPECT_EQ(failure_code(root->delete_value("Icon")), kNotFound);

    // root is still open here: an open handle must not stop the delete, and the key is found in
    // another case.
    ASSERT_TRUE(registry_delete_tree(RegistryHive::CurrentUser, key("MENU")).ok());
    EXPECT_EQ(failure_code(registry_open_key(RegistryHive::CurrentUser, key("menu"), RegistryAccess::Read)), kNotFound);
    EXPECT_EQ(failure_code(registry_open_key(RegistryHive::CurrentUser, key("menu\\shell\\01import"),
                                             RegistryAccess::Read)),
              kNotFound);
    EXPECT_TRUE(registry_open_key(RegistryHive::CurrentUser, key("menu-sibling"), RegistryAccess::Read).ok());

    const Status again = registry_delete_tree(RegistryHive::CurrentUser, key("menu"));
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(is_win32_not_found(again.error())) << again.error().full_message();
}

TEST_F(Win32Registry, AKeyRestrictedToReadingRefusesEveryWriterButGoes) {
    auto created = registry_create_key(RegistryHive::CurrentUser, key("locked"));
    ASSERT_TRUE(created.ok());
    ASSERT_TRUE(created->set_string("kept", "yes").ok());
    // The value was written before this step, since afterwards the key takes no more writes.
    const Status restricted = registry_restrict_to_reading(RegistryHive::CurrentUser, key("locked"));
    ASSERT_TRUE(restricted.ok()) << restricted.error().full_message();

    auto reading = registry_open_key(RegistryHive::CurrentUser, key("locked"), RegistryAccess::Read);
    ASSERT_TRUE(reading.ok()) << reading.error().full_message();
    EXPECT_EQ(*reading->query_text("kept"), "yes");
    // The refusal comes when the key is opened for writing, before any value is touched.
    EXPECT_EQ(failure_code(registry_open_key(RegistryHive::CurrentUser, key("locked"), RegistryAccess::SetValue)),
              kDenied);
    // Create would simply open an existing key, but it asks for write access, so it is refused
    // here, whatever the case of the name.
    auto create = registry_create_key(RegistryHive::CurrentUser, key("LOCKED"));
    ASSERT_FALSE(create.ok());
    EXPECT_EQ(create.error().full_message(), os_error_text(kDenied));

    // A missing key is reported and not created by the attempt to restrict it.
    EXPECT_EQ(failure_code(registry_restrict_to_reading(RegistryHive::CurrentUser, key("missing"))), kNotFound);

    // It can still be removed.
    ASSERT_TRUE(registry_delete_tree(RegistryHive::CurrentUser, key("locked")).ok());
    EXPECT_EQ(failure_code(registry_open_key(RegistryHive::CurrentUser, key("locked"), RegistryAccess::Read)), kNotFound);
}

TEST_F(Win32Registry, TheClassesViewShowsTheUsersClassesOverTheMachines) {
    // The machine-wide classes of a fresh profile are visible.
    EXPECT_TRUE(registry_open_key(RegistryHive::ClassesRoot, "CLSID", RegistryAccess::Read).ok());

    // The class is written below the user's own Software\Classes and then looked for under
    // HKEY_CLASSES_ROOT, which merges those entries with the machine's.
    const std::string user_class = "Software\\Classes\\" + class_name_;
    auto created = registry_create_key(RegistryHive::CurrentUser, user_class + "\\shell\\Pelmarin");
    ASSERT_TRUE(created.ok());
    ASSERT_TRUE(created->set_string("", "from the user").ok());

    auto merged = registry_open_key(RegistryHive::ClassesRoot, class_name_ + "\\shell\\Pelmarin", RegistryAccess::Read);
    // Only "not found" leads to a skip; any other error goes on to the assertion below and fails
    // the test.
    if (!merged.ok() && is_win32_not_found(merged.error()))
        GTEST_SKIP() << "this system's HKEY_CLASSES_ROOT shows the machine's classes only (as Wine 8 does)";
    ASSERT_TRUE(merged.ok()) << merged.error().full_message();
    EXPECT_EQ(*merged->query_text(""), "from the user");

    // Deleting through the merged view removes the user's key.
    ASSERT_TRUE(registry_delete_tree(RegistryHive::ClassesRoot, class_name_).ok());
    // The key must be gone from both sides: the machine has no class of this generated name that
    // could show through once the user's is removed.
    EXPECT_EQ(failure_code(registry_open_key(RegistryHive::CurrentUser, user_class, RegistryAccess::Read)), kNotFound);
    EXPECT_EQ(failure_code(registry_open_key(RegistryHive::ClassesRoot, class_name_, RegistryAccess::Read)), kNotFound);
}

}  // namespace
}  // namespace pelmarin::platform
