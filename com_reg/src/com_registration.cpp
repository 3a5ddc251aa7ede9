#include "com_registration.hpp"

#include <string>
#include <system_error>

#include "platform/current_program.hpp"
#include "platform/file_info.hpp"
#include "platform/paths.hpp"
#include "platform/program_location.hpp"
#include "platform/registry.hpp"
#include "platform/win32_error.hpp"

namespace pelmarin::com_reg {
namespace {

namespace fs = std::filesystem;
using platform::RegistryAccess;
using platform::RegistryHive;

constexpr std::string_view kBracedClsid = "{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}";
const std::string kClsidKey = "Software\\Classes\\CLSID\\" + std::string(kBracedClsid);
const std::string kServerKey = kClsidKey + "\\InprocServer32";
const std::string kVerbKey = "Software\\Classes\\*\\shell\\Pelmarin";
const std::string kVerbCommandKey = kVerbKey + "\\command";
const std::string kMergedClsidKey = "CLSID\\" + std::string(kBracedClsid);
const std::string kMergedVerbKey = "*\\shell\\Pelmarin";

// The file beside the running program, or the bare name when the program's folder is unknown.
fs::path beside_program(const std::string& name) {
    Result<fs::path> exe = platform::current_program_path();
    if (exe && exe->has_parent_path()) return exe->parent_path() / name;
    return name;
}

// Registry entries are read by Explorer from whatever its own current folder is, so a
// relative path would name the wrong file or none; it is anchored here, lexically.
fs::path made_absolute(const fs::path& path) {
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    return ec ? path : full;
}

bool path_exists(const fs::path& path) { return platform::file_info(path).ok(); }

std::string text(const fs::path& path) { return platform::path_to_text(path); }

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The system error of a failed registry step, as the "ERROR: " lines show it.
std::string system_error(const ErrorChain& error) { return error.full_message(); }

int fail(std::ostream& err, const std::string& step, const ErrorChain& error) {
    err << "ERROR: " << step << ": " << system_error(error) << "\n";
    return 1;
}

}  // namespace

int install_com_registration(const InstallCommand& command, std::ostream& out, std::ostream& err) {
    const fs::path dll = made_absolute(command.dll ? *command.dll : beside_program("pelmarin_com.dll"));
    if (!path_exists(dll)) {
        err << "ERROR: DLL not found at " << text(dll) << "\n";
        return 1;
    }
    const fs::path exe = made_absolute(command.exe ? *command.exe : beside_program(platform::program_file_name("pelmarin")));

    auto clsid = platform::registry_create_key(RegistryHive::CurrentUser, kClsidKey);
    if (!clsid) return fail(err, "failed to create CLSID key", clsid.error());
    if (Status set = clsid->set_string("", "Pelmarin Explorer Command"); !set)
        return fail(err, "failed to set CLSID default value", set.error());

    auto server = platform::registry_create_key(RegistryHive::CurrentUser, kServerKey);
    if (!server) return fail(err, "failed to create InprocServer32 key", server.error());
    if (Status set = server->set_string("", text(dll)); !set) return fail(err, "failed to set DLL path", set.error());
    if (Status set = server->set_string("ThreadingModel", "Apartment"); !set)
        return fail(err, "failed to set ThreadingModel", set.error());

    auto verb = platform::registry_create_key(RegistryHive::CurrentUser, kVerbKey);
    if (!verb) return fail(err, "failed to create shell verb key", verb.error());
    // The label and the handler link are extras: the verb works without them.
    (void)verb->set_string("", "Add to Pelmarin");
    (void)verb->set_string("ExplorerCommandHandler", kBracedClsid);

    fs::path icon;
    if (command.icon) {
        icon = *command.icon;
    } else {
        const fs::path beside = beside_program("pelmarin.ico");
        icon = beside.has_parent_path() && path_exists(beside) ? beside : fs::path("pelmarin.ico");
    }
    icon = made_absolute(icon);
    if (path_exists(icon)) (void)verb->set_string("Icon", text(icon));

    auto verb_command = platform::registry_create_key(RegistryHive::CurrentUser, kVerbCommandKey);
    if (!verb_command) return fail(err, "failed to create verb command key", verb_command.error());
    // Without its command the verb does nothing when clicked, so this failure is reported.
    if (Status set = verb_command->set_string("", quoted(text(exe)) + " import --process " + quoted("%1")); !set)
        return fail(err, "failed to set verb command", set.error());

    out << "COM DLL registered (HKCU): " << text(dll) << "\n";
    return 0;
}

int uninstall_com_registration(std::ostream& out, std::ostream& err) {
    // The machine-wide entries need rights this tool may not have; whatever cannot be
    // deleted there stays, without a message.
    (void)platform::registry_delete_tree(RegistryHive::ClassesRoot, kMergedClsidKey);
    (void)platform::registry_delete_tree(RegistryHive::ClassesRoot, kMergedVerbKey);
    // What install wrote must really be gone before the tool says so: a key left behind keeps
    // Explorer's verb and the class in place.
    int code = 0;
    for (const std::string& key : {kClsidKey, kVerbKey}) {
        Status removed = platform::registry_delete_tree(RegistryHive::CurrentUser, key);
        if (!removed && !platform::is_win32_not_found(removed.error()))
            code = fail(err, "failed to remove HKEY_CURRENT_USER\\" + key, removed.error());
    }
    if (code == 0) out << "COM registration removed\n";
    return code;
}

namespace {

// The key through the merged classes view, else the user's own.
Result<platform::RegistryKey> open_for_status(const std::string& merged, const std::string& user) {
    auto key = platform::registry_open_key(RegistryHive::ClassesRoot, merged, RegistryAccess::Read);
    if (key) return key;
    return platform::registry_open_key(RegistryHive::CurrentUser, user, RegistryAccess::Read);
}

}  // namespace

int print_com_registration_status(std::ostream& out) {
    if (auto clsid = open_for_status(kMergedClsidKey, kClsidKey); !clsid) {
        out << "COM registration: not registered\n";
    } else {
        out << "COM registration: registered\n";
        if (auto server = clsid->open_subkey("InprocServer32", RegistryAccess::Read)) {
            if (auto path = server->query_text("")) out << "DLL path: " << *path << "\n";
        }
    }

    if (auto verb = open_for_status(kMergedVerbKey, kVerbKey); !verb) {
        out << "Explorer verb: not registered\n";
    } else {
        if (auto label = verb->query_text("")) out << "Explorer verb: " << *label << "\n";
        if (auto handler = verb->query_text("ExplorerCommandHandler"))
            out << "ExplorerCommandHandler: " << *handler << "\n";
    }
    return 0;
}

}  // namespace pelmarin::com_reg
