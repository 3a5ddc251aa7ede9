// The registry over its stand-in file: Win32 results, the merged classes view, the refused
// key hook, damaged files and writers in several processes.
#include "platform/registry.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/process.hpp"
#include "platform/win32_error.hpp"
#include "support/registry_file.hpp"

namespace pelmarin::platform {
namespace {

using testing::kFreshProfileText;
using testing::RegistryFile;

// The code of the root error, whatever messages are wrapped around it.
int code_of(const ErrorChain& error) { return error.root().code; }

// Gives 0 for success, so a call that should have failed but did not shows up as a wrong code;
// error() is read only when there is one.
template <class T>
int failure_code(const Result<T>& outcome) {
    return outcome.ok() ? 0 : code_of(outcome.error());
}

TEST(Registry, AFreshProfileHasTheRunKeyAndIsWrittenOnlyOnChange) {
    // Stands for the file behind the registry calls as long as it lives: what write() puts there
    // they read, and what they change shows in text(). Here nothing has been written yet, so the
    // Run key comes from the fresh profile.
    RegistryFile registry;
    auto run = registry_open_key(RegistryHive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                 RegistryAccess::Read);
    ASSERT_TRUE(run.ok()) << run.error().full_message();
    // The key is there but the value is not, and neither the open nor the failed query may create
    // the file.
    EXPECT_EQ(failure_code(run->query_text("Pelmarin")), static_cast<int>(win32_code::kFileNotFound));
    EXPECT_FALSE(std::filesystem::exists(registry.file()));

    auto key = registry_create_key(RegistryHive::CurrentUser, "Software\\Pelmarin Test");
    ASSERT_TRUE(key.ok());
    // The first change writes the whole profile with the new key after it, not just the new key.
    EXPECT_EQ(registry.text(), kFreshProfileText + "\n[HKEY_CURRENT_USER\\Software\\Pelmarin Test]\n");
}

TEST(Registry, ValuesRoundTripWithoutRegardToCase) {
    RegistryFile registry;
    auto key = registry_create_key(RegistryHive::CurrentUser, "Software\\Classes\\*\\shell\\Pelmarin");
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->set_string("", "Add to Pelmarin").ok());
    ASSERT_TRUE(key->set_string("Icon", "C:\\a \"b\".ico").ok());
    ASSERT_TRUE(key->set_dword("Count", 7).ok());
    ASSERT_TRUE(key->set_string("ICON", "second").ok());

    auto again = registry_open_key(RegistryHive::CurrentUser, "software\\CLASSES\\*\\Shell\\pelmarin",
                                   RegistryAccess::Read);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again->query_text(""), "Add to Pelmarin");
    EXPECT_EQ(*again->query_text("icon"), "second");
    EXPECT_EQ(*again->query_dword("count"), 7u);
    // A value of the wrong type is told apart from a missing one, which fails with kFileNotFound
    // below.
    EXPECT_EQ(failure_code(again->query_text("Count")), static_cast<int>(win32_code::kUnsupportedType));
    EXPECT_EQ(failure_code(again->query_dword("Icon")), static_cast<int>(win32_code::kUnsupportedType));
    EXPECT_EQ(failure_code(again->query_text("missing")), static_cast<int>(win32_code::kFileNotFound));
    EXPECT_EQ(again->query_text("missing").error().full_message(),
              "The system cannot find the file specified. (os error 2)");

    // Rights follow the access the key was opened with.
    EXPECT_EQ(code_of(again->set_string("x", "y").error()), static_cast<int>(win32_code::kAccessDenied));
    auto writer = registry_open_key(RegistryHive::CurrentUser, "Software\\Classes\\*\\shell\\Pelmarin",
                                    RegistryAccess::SetValue);
    ASSERT_TRUE(writer.ok());
    EXPECT_EQ(failure_code(writer->query_text("")), static_cast<int>(win32_code::kAccessDenied));
    EXPECT_TRUE(writer->delete_value("icon").ok());
    EXPECT_EQ(code_of(writer->delete_value("icon").error()), static_cast<int>(win32_code::kFileNotFound));

    // Searched as one block of text, so a value left between the default and "Count" would break
    // the match; the first spelling of the key path is kept.
    EXPECT_NE(registry.text().find("[HKEY_CURRENT_USER\\Software\\Classes\\*\\shell\\Pelmarin]\n"
                                   "@=\"Add to Pelmarin\"\n"
                                   "\"Count\"=dword:00000007\n"),
              std::string::npos)
        << registry.text();
}

TEST(Registry, StringTypesReadAsText) {
    RegistryFile registry;
    // The fresh profile ends inside the Run key, so lines appended to it become values of that
    // key.
    registry.write(kFreshProfileText +
                   "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\n"
                   "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
                   "\"Binary\"=hex:61,00\n");
    auto run = registry_open_key(RegistryHive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                 RegistryAccess::Read);
    ASSERT_TRUE(run.ok());
    // Bytes 25, 41, 25 with their zero halves are "%A%": a variable in the text is handed back
    // unexpanded.
    EXPECT_EQ(*run->query_text("Expand"), "%A%");
    // The list holds "a" and "b", each closed by a null, and one more null to end it; it is read
    // as text joined by a line feed.
    EXPECT_EQ(*run->query_text("Multi"), "a\nb");
    EXPECT_EQ(failure_code(run->query_text("Binary")), static_cast<int>(win32_code::kUnsupportedType));
}

TEST(Registry, DeletingATreeTakesEverythingBelowIt) {
    RegistryFile registry;
    ASSERT_TRUE(registry_create_key(RegistryHive::CurrentUser, "Software\\Classes\\X\\shell\\a\\command").ok());
    // X2 begins with the name of the tree deleted below and has to survive it.
    ASSERT_TRUE(registry_create_key(RegistryHive::CurrentUser, "Software\\Classes\\X2").ok());
    // Opened with full access before the deletion, so the failure at the end comes from the
    // missing key and not from the handle's rights.
    auto kept = registry_open_key(RegistryHive::CurrentUser, "Software\\Classes\\X\\shell", RegistryAccess::AllAccess);
    ASSERT_TRUE(kept.ok());

    EXPECT_TRUE(registry_delete_tree(RegistryHive::CurrentUser, "software\\classes\\x").ok());
    EXPECT_EQ(failure_code(registry_open_key(RegistryHive::CurrentUser, "Software\\Classes\\X\\shell\\a",
                                             RegistryAccess::Read)),
              static_cast<int>(win32_code::kFileNotFound));
    EXPECT_TRUE(registry_open_key(RegistryHive::CurrentUser, "Software\\Classes\\X2", RegistryAccess::Read).ok());
    EXPECT_EQ(code_of(registry_delete_tree(RegistryHive::CurrentUser, "Software\\Classes\\X").error()),
              static_cast<int>(win32_code::kFileNotFound));
    // A key still held open after its deletion can no longer take values.
    EXPECT_EQ(code_of(kept->set_string("v", "x").error()), static_cast<int>(win32_code::kKeyDeleted));
}

TEST(Registry, TheDeniedKeyAndEverythingBelowItAreRefused) {
    RegistryFile registry("Software\\Classes\\Directory");
    ASSERT_TRUE(registry_create_key(RegistryHive::CurrentUser, "Software\\Classes\\DirectoryX").ok());
    ASSERT_TRUE(registry_create_key(RegistryHive::CurrentUser, "Software\\Classes\\*\\shell\\Pelmarin2").ok());

    struct Case {
        const char* what;
        int code;
    };
    // The calls run while the table is built; the loop only compares. Refusal comes before lookup:
    // nothing here has created Directory\shell, yet opening it gives kAccessDenied and not
    // kFileNotFound. The classes view leads to the same key and is refused alike.
    const std::vector<Case> cases = {
        {"create below", failure_code(registry_create_key(RegistryHive::CurrentUser,
                                                          "Software\\Classes\\Directory\\shell\\Pelmarin2"))},
        {"open in other case", failure_code(registry_open_key(RegistryHive::CurrentUser,
                                                              "SOFTWARE\\classes\\directory", RegistryAccess::Read))},
        {"through the classes view", failure_code(registry_open_key(RegistryHive::ClassesRoot, "Directory\\shell",
                                                                    RegistryAccess::Read))},
        {"delete below", failure_code(registry_delete_tree(RegistryHive::CurrentUser,
                                                           "Software\\Classes\\Directory\\shell"))},
    };
    for (const Case& c : cases) EXPECT_EQ(c.code, static_cast<int>(win32_code::kAccessDenied)) << c.what;

    auto refused = registry_create_key(RegistryHive::CurrentUser, "Software\\Classes\\Directory");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().full_message(), "Access is denied. (os error 5)");

    // A tree holding the refused key cannot be deleted once that key exists.
    registry.deny(std::nullopt);
    // Needs the refusal lifted, since creating the key would otherwise fail; it is set again
    // before the deletion is tried.
    ASSERT_TRUE(registry_create_key(RegistryHive::CurrentUser, "Software\\Classes\\Directory\\shell").ok());
    registry.deny("Software\\Classes\\Directory");
    EXPECT_EQ(code_of(registry_delete_tree(RegistryHive::CurrentUser, "Software\\Classes").error()),
              static_cast<int>(win32_code::kAccessDenied));
    // Succeeds only if the refused deletion above left the key in place, since deleting a missing
    // key fails.
    EXPECT_TRUE(registry_delete_tree(RegistryHive::CurrentUser, "Software\\Classes\\DirectoryX").ok());
}

TEST(Registry, TheClassesViewPrefersTheUserAndLeavesTheMachineAlone) {
    RegistryFile registry;
    // Puts a class under the machine's half only, so what the view finds at first can come from
    // nowhere else.
    registry.write(kFreshProfileText +
                   "\n[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{X}\\InprocServer32]\n@=\"machine.dll\"\n");

    auto machine = registry_open_key(RegistryHive::ClassesRoot, "CLSID\\{x}", RegistryAccess::Read);
    ASSERT_TRUE(machine.ok()) << machine.error().full_message();
    auto server = machine->open_subkey("InprocServer32", RegistryAccess::Read);
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(*server->query_text(""), "machine.dll");
    // Full access is refused because the only copy is the machine's, open for reading alone.
    EXPECT_EQ(failure_code(registry_open_key(RegistryHive::ClassesRoot, "CLSID\\{X}", RegistryAccess::AllAccess)),
              static_cast<int>(win32_code::kAccessDenied));
    EXPECT_EQ(failure_code(registry_open_key(RegistryHive::CurrentUser, "Software\\Classes\\CLSID\\{X}",
                                             RegistryAccess::Read)),
              static_cast<int>(win32_code::kFileNotFound));

    auto user = registry_create_key(RegistryHive::CurrentUser, "Software\\Classes\\CLSID\\{X}\\InprocServer32");
    ASSERT_TRUE(user.ok());
    ASSERT_TRUE(user->set_string("", "user.dll").ok());
    auto merged = registry_open_key(RegistryHive::ClassesRoot, "CLSID\\{X}\\InprocServer32", RegistryAccess::Read);
    EXPECT_EQ(*merged->query_text(""), "user.dll");

    // Deleting through the view removes the user's copy; the machine's needs other rights.
    EXPECT_TRUE(registry_delete_tree(RegistryHive::ClassesRoot, "CLSID\\{X}").ok());
    // The same call again meets only the machine's copy and is refused, while {Y} is in neither
    // half and is not found.
    EXPECT_EQ(code_of(registry_delete_tree(RegistryHive::ClassesRoot, "CLSID\\{X}").error()), static_cast<int>(win32_code::kAccessDenied));
    EXPECT_EQ(code_of(registry_delete_tree(RegistryHive::ClassesRoot, "CLSID\\{Y}").error()), static_cast<int>(win32_code::kFileNotFound));
    EXPECT_NE(registry.text().find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{X}\\InprocServer32]\n"
                                   "@=\"machine.dll\"\n"),
              std::string::npos);
}

TEST(Registry, ADamagedFileIsReportedByNameAndLeftAsItIs) {
    RegistryFile registry;
    const std::string damaged = kFreshProfileText + "\"Pelmarin\"=\"unterminated\n";
    registry.write(damaged);

    // Creating a key writes the file, so it has to stop at the parse error; going on would replace
    // the user's data.
    auto created = registry_create_key(RegistryHive::CurrentUser, "Software\\Classes\\X");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(code_of(created.error()), static_cast<int>(win32_code::kRegistryCorrupt));
    EXPECT_EQ(created.error().full_message(),
              "The configuration registry database is corrupt. (os error 1009): registry file " +
                  registry.file().string() + " is damaged, line 14: unterminated or malformed string");
    EXPECT_EQ(failure_code(registry_open_key(RegistryHive::CurrentUser, "Software", RegistryAccess::Read)),
              static_cast<int>(win32_code::kRegistryCorrupt));
    EXPECT_EQ(code_of(registry_delete_tree(RegistryHive::CurrentUser, "Software\\Classes").error()),
              static_cast<int>(win32_code::kRegistryCorrupt));
    EXPECT_EQ(registry.text(), damaged);
}

TEST(Registry, NamesWithLineBreaksAreRefused) {
    RegistryFile registry;
    // A name stands on a single line of the file, which a break would split.
    EXPECT_EQ(failure_code(registry_create_key(RegistryHive::CurrentUser, "Software\\a\nb")), static_cast<int>(win32_code::kInvalidParameter));
    // Two backslashes in a row leave an empty name between them.
    EXPECT_EQ(failure_code(registry_create_key(RegistryHive::CurrentUser, "Software\\\\b")), static_cast<int>(win32_code::kInvalidParameter));
    auto key = registry_create_key(RegistryHive::CurrentUser, "Software\\Ok");
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(code_of(key->set_string("a\nb", "x").error()), static_cast<int>(win32_code::kInvalidParameter));
    // A value may hold line breaks; the file keeps them in hexadecimal form.
    ASSERT_TRUE(key->set_string("lines", "a\nb").ok());
    EXPECT_EQ(*key->query_text("lines"), "a\nb");
}

TEST(Registry, WritersInSeveralProcessesLoseNothing) {
    RegistryFile registry;
    // The helper program gets a key, a name prefix and a count; the checks below expect its values
    // as prefix-number, w2-17 holding 17.
    const std::string writer = std::string(PELMARIN_BINARY_DIR) + "/tests/registry_writer";
    constexpr int kWriters = 4;
    constexpr int kValues = 40;
    std::vector<std::thread> threads;
    // -1 stands until a process has run, so one that could not start fails the check. Each thread
    // writes its own element, and the vector is not resized, so no lock is needed.
    std::vector<int> exit_codes(kWriters, -1);
    for (int w = 0; w < kWriters; ++w) {
        // w is captured by value because the loop changes it; the rest is by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([&, w] {
            // The child is told by environment which file to use, so all writers meet in one.
            auto run = run_process_capture({writer, "Software\\Writers", "w" + std::to_string(w), std::to_string(kValues)},
                                           {{"PELMARIN_REGISTRY_FILE", registry.file().string()}});
            exit_codes[static_cast<size_t>(w)] = run.ok() ? run->exit_code : -1;
        });
    }
    for (auto& t : threads) t.join();
    for (int code : exit_codes) EXPECT_EQ(code, 0);

    auto key = registry_open_key(RegistryHive::CurrentUser, "Software\\Writers", RegistryAccess::Read);
    ASSERT_TRUE(key.ok());
    for (int w = 0; w < kWriters; ++w) {
        // All 4 * 40 = 160 values must be there; a writer saving from a copy it read before
        // another's change would have dropped some.
        for (int i = 0; i < kValues; ++i) {
            const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
            auto value = key->query_dword(name);
            EXPECT_TRUE(value.ok()) << name;
            if (value.ok()) EXPECT_EQ(*value, static_cast<uint32_t>(i));
        }
    }
}

}  // namespace
}  // namespace pelmarin::platform
