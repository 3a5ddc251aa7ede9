#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace pelmarin::platform {

// The Linux stand-in for the Windows registry: keys and values held in one text file in
// the form of a ".reg" export, so a person can read and edit it. This part is the model and
// its text form; linux/registry.cpp adds the file, the lock and the Win32 semantics.

inline constexpr std::string_view kRegistryFileHeader = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kCurrentUserRoot = "HKEY_CURRENT_USER";
inline constexpr std::string_view kLocalMachineRoot = "HKEY_LOCAL_MACHINE";

struct StoredValue {
    std::string name;    // "" is the default value
    std::uint32_t type;  // the registry's type number
    std::string data;    // REG_SZ: UTF-8 text without the NUL; any other type: the raw bytes
};

struct StoredKey {
    std::string path;  // full path as first created, starting with its hive root
    std::vector<StoredValue> values;

    const StoredValue* find_value(std::string_view name) const;
    void set_value(StoredValue value);
    bool remove_value(std::string_view name);
};

// The components of a key path split at "\"; an empty component (doubled, leading or
// trailing separator) gives an empty list, which no key has.
std::vector<std::string> split_key_path(std::string_view path);

class RegistryStore {
public:
    // What a new user profile holds: the per-user Run key and the classes key, so that the
    // autostart entry, which never creates its key, can be written on a fresh system.
    static RegistryStore fresh_profile();

    const StoredKey* find(std::string_view path) const;
    StoredKey* find(std::string_view path);
    // Opens the key, creating it and its missing parents; an existing key keeps its spelling.
    StoredKey& create(std::string_view path);
    // Removes the key and everything below it; false when there was no such key.
    bool remove_tree(std::string_view path);
    // Whether a key exists at or below the path.
    bool any_at_or_below(std::string_view path) const;

    // Keys in tree order (parents first, siblings sorted without regard to letter case).
    std::vector<const StoredKey*> keys() const;

private:
    // Keyed by the case-folded components, which sorts a tree parents first.
    std::map<std::vector<std::string>, StoredKey> keys_;
};

// Reads the text of a registry file. A line that cannot be read fails with a message that
// names the line and what is wrong with it.
Result<RegistryStore> parse_registry_text(std::string_view text);

// The text form: the header line, then each key as "[path]" followed by its values, with
// a blank line before every key.
std::string format_registry_text(const RegistryStore& store);

// UTF-16LE bytes of UTF-8 text, and back (invalid units become U+FFFD).
std::string utf8_to_utf16le(std::string_view text);
std::string utf16le_to_utf8(std::string_view bytes);

}  // namespace pelmarin::platform
