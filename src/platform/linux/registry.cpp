// The registry over one text file (linux/registry_store.hpp). Every change reads the file,
// applies itself and writes the file back atomically while holding an exclusive lock on a
// lock file beside it, so two processes that write at once both keep their changes. Reads
// take no lock: the file is only ever replaced whole.
#include "platform/registry.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "common/unicode_text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/environment.hpp"
#include "platform/file_contents.hpp"
#include "platform/file_info.hpp"
#include "platform/linux/registry_store.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/win32_error.hpp"

namespace pelmarin::platform {

// A key as opened: the concrete stored key its values live in, and how it was named, so
// that a key below it is looked up through the same view.
struct RegistryKey::Impl {
    RegistryHive hive;
    std::string path;     // relative to the hive, as opened
    std::string stored;   // full stored path, starting with its root key
    bool machine = false; // a machine-wide key: this user may read it, never change it
    RegistryAccess access;
};

namespace {

constexpr std::string_view kClassesPrefix = "Software\\Classes";

std::filesystem::path registry_file() {
    if (auto file = get_env("PELMARIN_REGISTRY_FILE"); file && !file->empty()) return path_from_utf8(*file);
    if (auto data = local_app_data_folder()) return *data / "pelmarin-registry.reg";
    return "pelmarin-registry.reg";
}

// A failure of the store itself, shown as the system error Windows would give, followed
// by what went wrong with which file.
ErrorChain store_failure(unsigned long code, std::string detail) {
    return ErrorChain(
        ErrorRoot{ErrorKind::Win32, win32_error_text(code), static_cast<int>(code), false, {std::move(detail)}});
}

Result<RegistryStore> load_store(const std::filesystem::path& file) {
    Result<std::string> text = read_file_contents(file);
    if (!text) {
        const ErrorRoot* os = text.error().find_cause(ErrorKind::Os);
        if (os != nullptr && is_not_found_error(os->code)) return RegistryStore::fresh_profile();
        return store_failure(win32_code::kRegistryIoFailed,
                             "cannot read registry file " + path_to_text(file) + ": " + text.error().full_message());
    }
    Result<RegistryStore> store = parse_registry_text(*text);
    if (!store) {
        // The file is left as it is: a person may have been editing it.
        return store_failure(win32_code::kRegistryCorrupt,
                             "registry file " + path_to_text(file) + " is damaged, " + store.error().full_message());
    }
    return store;
}

class LockFile {
public:
    LockFile() = default;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }

    int acquire(const std::filesystem::path& path) {
        do {
            fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) return errno;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) return errno;
        }
        return 0;
    }

private:
    int fd_ = -1;
};

// Reads the store, applies the change and writes it back, all under the lock. Nothing is
// written when the change fails.
Status modify_store(const std::function<Status(RegistryStore&)>& change) {
    const std::filesystem::path file = registry_file();
    if (file.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) {
            return store_failure(win32_code::kRegistryIoFailed, "cannot create the folder of registry file " +
                                                             path_to_text(file) + ": " + os_error_text(ec.value()));
        }
    }
    std::filesystem::path lock_path = file;
    lock_path += ".lock";
    LockFile lock;
    if (int err = lock.acquire(lock_path); err != 0) {
        return store_failure(win32_code::kRegistryIoFailed,
                             "cannot lock registry file " + path_to_text(lock_path) + ": " + os_error_text(err));
    }
    PEL_TRY(RegistryStore store, load_store(file));
    PEL_TRY_STATUS(change(store));
    if (Status written = write_file_atomically(file, format_registry_text(store)); !written) {
        return store_failure(win32_code::kRegistryIoFailed,
                             "cannot write registry file " + path_to_text(file) + ": " + written.error().full_message());
    }
    return {};
}

bool has_control_character(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

bool valid_key_path(std::string_view path) { return !split_key_path(path).empty() && !has_control_character(path); }

// The path below HKEY_CURRENT_USER that a key of the hive stands for in the user's part.
std::string user_relative(RegistryHive hive, std::string_view path) {
    if (hive == RegistryHive::CurrentUser) return std::string(path);
    return std::string(kClassesPrefix) + "\\" + std::string(path);
}

std::string user_stored(std::string_view relative) { return std::string(kCurrentUserRoot) + "\\" + std::string(relative); }

std::string machine_classes_stored(std::string_view path) {
    return std::string(kLocalMachineRoot) + "\\" + std::string(kClassesPrefix) + "\\" + std::string(path);
}

bool is_prefix(const std::vector<std::string>& prefix, const std::vector<std::string>& whole) {
    if (prefix.empty() || prefix.size() > whole.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (!ascii_iequals(prefix[i], whole[i])) return false;
    return true;
}

// The test hook for refused access: PELMARIN_REGISTRY_DENY names a key below
// HKEY_CURRENT_USER; that key and every key below it cannot be opened or created.
std::optional<std::vector<std::string>> denied_key() {
    auto denied = get_env("PELMARIN_REGISTRY_DENY");
    if (!denied || denied->empty()) return std::nullopt;
    std::vector<std::string> parts = split_key_path(*denied);
    if (parts.empty()) return std::nullopt;
    return parts;
}

bool is_denied(std::string_view user_relative_path) {
    const auto denied = denied_key();
    return denied && is_prefix(*denied, split_key_path(user_relative_path));
}

// Deleting a tree also needs every key inside it opened, so a refused key below it refuses
// the whole deletion, as long as that key exists.
bool is_denied_inside(const RegistryStore& store, std::string_view user_relative_path) {
    const auto denied = denied_key();
    if (!denied) return false;
    if (is_prefix(*denied, split_key_path(user_relative_path))) return true;
    if (!is_prefix(split_key_path(user_relative_path), *denied)) return false;
    std::string denied_path;
    for (const std::string& part : *denied) denied_path += (denied_path.empty() ? "" : "\\") + part;
    return store.any_at_or_below(user_stored(denied_path));
}

bool may_read(RegistryAccess access) { return access != RegistryAccess::SetValue; }
bool may_write(RegistryAccess access) { return access != RegistryAccess::Read; }

RegistryKey make_key(RegistryHive hive, std::string_view path, std::string stored, bool machine,
                     RegistryAccess access) {
    return RegistryKey(std::make_unique<RegistryKey::Impl>(
        RegistryKey::Impl{hive, std::string(path), std::move(stored), machine, access}));
}

// Changes one value of an open key under the lock.
Status change_value(const RegistryKey::Impl& key, const std::function<Status(StoredKey&)>& change) {
    if (key.machine || !may_write(key.access)) return platform::win32_error(win32_code::kAccessDenied);
    return modify_store([&](RegistryStore& store) -> Status {
        StoredKey* stored = store.find(key.stored);
        if (stored == nullptr) return platform::win32_error(win32_code::kKeyDeleted);
        return change(*stored);
    });
}

Result<StoredValue> read_value(const RegistryKey::Impl& key, std::string_view name) {
    if (!may_read(key.access)) return platform::win32_error(win32_code::kAccessDenied);
    PEL_TRY(RegistryStore store, load_store(registry_file()));
    const StoredKey* stored = store.find(key.stored);
    if (stored == nullptr) return platform::win32_error(win32_code::kKeyDeleted);
    const StoredValue* value = stored->find_value(name);
    if (value == nullptr) return platform::win32_error(win32_code::kFileNotFound);
    return *value;
}

}  // namespace

RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
RegistryKey::~RegistryKey() = default;

Status RegistryKey::set_string(std::string_view name, std::string_view text) {
    if (has_control_character(name)) return platform::win32_error(win32_code::kInvalidParameter);
    return change_value(*impl_, [&](StoredKey& key) -> Status {
        key.set_value(StoredValue{std::string(name), static_cast<std::uint32_t>(RegistryValueType::String),
                                  std::string(text)});
        return {};
    });
}

Status RegistryKey::set_dword(std::string_view name, std::uint32_t value) {
    if (has_control_character(name)) return platform::win32_error(win32_code::kInvalidParameter);
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return change_value(*impl_, [&](StoredKey& key) -> Status {
        key.set_value(StoredValue{std::string(name), static_cast<std::uint32_t>(RegistryValueType::Dword), bytes});
        return {};
    });
}

Result<std::string> RegistryKey::query_text(std::string_view name) const {
    PEL_TRY(StoredValue value, read_value(*impl_, name));
    switch (static_cast<RegistryValueType>(value.type)) {
        case RegistryValueType::String:
            return value.data;
        case RegistryValueType::ExpandString:
        case RegistryValueType::MultiString: {
            std::string text = utf16le_to_utf8(value.data);
            while (!text.empty() && text.back() == '\0') text.pop_back();
            for (char& c : text)
                if (c == '\0') c = '\n';
            return text;
        }
        default:
            return platform::win32_error(win32_code::kUnsupportedType);
    }
}

Result<std::uint32_t> RegistryKey::query_dword(std::string_view name) const {
    PEL_TRY(StoredValue value, read_value(*impl_, name));
    if (value.type != static_cast<std::uint32_t>(RegistryValueType::Dword) || value.data.size() != 4)
        return platform::win32_error(win32_code::kUnsupportedType);
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(value.data[static_cast<size_t>(i)]);
    return n;
}

Status RegistryKey::delete_value(std::string_view name) {
    return change_value(*impl_, [&](StoredKey& key) -> Status {
        if (!key.remove_value(name)) return platform::win32_error(win32_code::kFileNotFound);
        return {};
    });
}

Result<RegistryKey> RegistryKey::open_subkey(std::string_view path, RegistryAccess access) const {
    return registry_open_key(impl_->hive, impl_->path + "\\" + std::string(path), access);
}

Result<RegistryKey> registry_create_key(RegistryHive hive, std::string_view path) {
    if (!valid_key_path(path)) return platform::win32_error(win32_code::kInvalidParameter);
    // Keys created through the merged classes view go to the user's part.
    const std::string relative = user_relative(hive, path);
    if (is_denied(relative)) return platform::win32_error(win32_code::kAccessDenied);
    const std::string stored = user_stored(relative);
    PEL_TRY_STATUS(modify_store([&](RegistryStore& store) -> Status {
        store.create(stored);
        return {};
    }));
    return make_key(hive, path, stored, false, RegistryAccess::AllAccess);
}

Result<RegistryKey> registry_open_key(RegistryHive hive, std::string_view path, RegistryAccess access) {
    if (!valid_key_path(path)) return platform::win32_error(win32_code::kFileNotFound);
    const std::string relative = user_relative(hive, path);
    if (is_denied(relative)) return platform::win32_error(win32_code::kAccessDenied);
    PEL_TRY(RegistryStore store, load_store(registry_file()));
    const std::string user = user_stored(relative);
    if (store.find(user) != nullptr) return make_key(hive, path, user, false, access);
    if (hive == RegistryHive::ClassesRoot) {
        const std::string machine = machine_classes_stored(path);
        if (store.find(machine) != nullptr) {
            if (may_write(access)) return platform::win32_error(win32_code::kAccessDenied);
            return make_key(hive, path, machine, true, access);
        }
    }
    return platform::win32_error(win32_code::kFileNotFound);
}

Status registry_delete_tree(RegistryHive hive, std::string_view path) {
    if (!valid_key_path(path)) return platform::win32_error(win32_code::kFileNotFound);
    const std::string relative = user_relative(hive, path);
    return modify_store([&](RegistryStore& store) -> Status {
        if (is_denied_inside(store, relative)) return platform::win32_error(win32_code::kAccessDenied);
        if (store.remove_tree(user_stored(relative))) return {};
        // The machine-wide classes need rights this user does not have.
        if (hive == RegistryHive::ClassesRoot && store.find(machine_classes_stored(path)) != nullptr)
            return platform::win32_error(win32_code::kAccessDenied);
        return platform::win32_error(win32_code::kFileNotFound);
    });
}

Status registry_restrict_to_reading(RegistryHive, std::string_view) {
    return platform::win32_error(win32_code::kCallNotImplemented);
}

}  // namespace pelmarin::platform
