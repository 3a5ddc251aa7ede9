#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace pelmarin::platform {

// Where a key path starts. ClassesRoot is the merged view: the user's
// HKEY_CURRENT_USER\Software\Classes over the machine-wide classes.
enum class RegistryHive { CurrentUser, ClassesRoot };

// The rights a key is opened with: KEY_READ, KEY_SET_VALUE or KEY_ALL_ACCESS.
enum class RegistryAccess { Read, SetValue, AllAccess };

// Value types as the registry numbers them.
enum class RegistryValueType : std::uint32_t {
    String = 1,        // REG_SZ
    ExpandString = 2,  // REG_EXPAND_SZ
    Binary = 3,        // REG_BINARY
    Dword = 4,         // REG_DWORD
    MultiString = 7,   // REG_MULTI_SZ
};

// An open registry key, closed when the object goes. Every failure of its operations and
// of the functions below has a Windows error code as its root (platform/win32_error.hpp):
// 2 for a missing key or value, 5 for refused access. Names are UTF-8 and compared
// without regard to letter case; the empty value name is the key's default value.
class RegistryKey {
public:
    struct Impl;
    explicit RegistryKey(std::unique_ptr<Impl> impl);
    RegistryKey(RegistryKey&&) noexcept;
    RegistryKey& operator=(RegistryKey&&) noexcept;
    ~RegistryKey();

    // Writes a REG_SZ value, stored with its terminating NUL.
    Status set_string(std::string_view name, std::string_view text);
    Status set_dword(std::string_view name, std::uint32_t value);

    // A REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ value as text (the strings of a REG_MULTI_SZ
    // joined by line breaks; no environment expansion). A value of another type fails with
    // error 1630.
    Result<std::string> query_text(std::string_view name) const;
    // A REG_DWORD value; another type fails with error 1630.
    Result<std::uint32_t> query_dword(std::string_view name) const;

    Status delete_value(std::string_view name);

    // A key below this one, opened for reading or writing.
    Result<RegistryKey> open_subkey(std::string_view path, RegistryAccess access) const;

private:
    std::unique_ptr<Impl> impl_;
};

// Opens the key, creating it and any missing parent first (RegCreateKeyExW with
// KEY_ALL_ACCESS: an existing key is opened).
Result<RegistryKey> registry_create_key(RegistryHive hive, std::string_view path);

// Opens an existing key (RegOpenKeyExW).
Result<RegistryKey> registry_open_key(RegistryHive hive, std::string_view path, RegistryAccess access);

// Deletes the key with every key and value below it (RegDeleteTreeW).
Status registry_delete_tree(RegistryHive hive, std::string_view path);

// Leaves an existing key readable and removable by everyone, but its values and the keys
// below it changeable by no one, as a locked-down profile has it, so that tests can meet
// refused access through the system itself and still clean up. The file-backed stand-in keeps
// no rights (its tests use PELMARIN_REGISTRY_DENY) and fails with error 120.
Status registry_restrict_to_reading(RegistryHive hive, std::string_view path);

}  // namespace pelmarin::platform
