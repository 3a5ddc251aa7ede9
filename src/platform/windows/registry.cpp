/*
 * Reads, writes, creates and deletes Windows registry keys and values, taking UTF-8 text and
 * converting it to UTF-16 for the system calls. Free functions open or create a key under a hive
 * and wrap the handle in a RegistryKey, whose Impl closes it when destroyed; subkeys are opened
 * from such a key and own a handle of their own. Value reads share one routine that fetches raw
 * bytes and their type, which the typed readers then check. The status codes the registry calls
 * return pass through one helper that turns them into a Status.
 */
#include "platform/registry.hpp"

#include <windows.h>

#include <sddl.h>

#include <cstring>
#include <vector>

#include "platform/win32_error.hpp"

namespace pelmarin::platform {

// Sole owner of the open handle. Copying is disabled because two copies would close the same
// handle twice.
struct RegistryKey::Impl {
    HKEY key = nullptr;
    RegistryHive hive;
    std::string path;  // relative to the hive, as opened

    Impl(HKEY k, RegistryHive h, std::string p) : key(k), hive(h), path(std::move(p)) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (key != nullptr) RegCloseKey(key);
    }
};

namespace {

// The first conversion measures, the second fills. Empty text returns early because the API treats
// a zero length as an error. With no flags set, malformed UTF-8 becomes replacement characters
// instead of failing.
std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int in_len = static_cast<int>(text.size());
    const int len = MultiByteToWideChar(CP_UTF8, 0, text.data(), in_len, nullptr, 0);
    std::wstring out(static_cast<size_t>(len), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), in_len, out.data(), len);
    return out;
}

// Takes an explicit length, so no terminator is needed and NULs inside the text are kept.
std::string utf8(const wchar_t* text, size_t length) {
    if (length == 0) return {};
    const int in_len = static_cast<int>(length);
    const int len = WideCharToMultiByte(CP_UTF8, 0, text, in_len, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, in_len, out.data(), len, nullptr, nullptr);
    return out;
}

// Any hive other than CurrentUser maps to HKEY_CLASSES_ROOT, so a new enumerator needs its own
// case here.
HKEY root_of(RegistryHive hive) { return hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT; }

REGSAM sam_of(RegistryAccess access) {
    switch (access) {
        case RegistryAccess::Read:
            return KEY_READ;
        case RegistryAccess::SetValue:
            return KEY_SET_VALUE;
        case RegistryAccess::AllAccess:
            break;
    }
    return KEY_ALL_ACCESS;
}

// Registry functions return their error code directly, so it must come from the return value and
// not from GetLastError.
Status check(LSTATUS status) {
    if (status != ERROR_SUCCESS) return platform::win32_error(static_cast<unsigned long>(status));
    return {};
}

// Takes over the handle: the caller must not close it afterwards.
RegistryKey make_key(HKEY key, RegistryHive hive, std::string_view path) {
    return RegistryKey(std::make_unique<RegistryKey::Impl>(key, hive, std::string(path)));
}

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Asks for the size first, then for the bytes, and repeats if the value grew in between. A 10-byte
// value succeeds without a buffer and reports 10; since 0 < 10 the buffer grows and the second
// pass fills it. An empty value returns after the first pass.
Result<RawValue> query_raw(HKEY key, std::string_view name) {
    const std::wstring wname = wide(name);
    RawValue value;
    DWORD size = 0;
    for (;;) {
        LSTATUS status = RegQueryValueExW(key, wname.c_str(), nullptr, &value.type,
                                          value.data.empty() ? nullptr : value.data.data(), &size);
        if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && value.data.size() < size)) {
            value.data.resize(size);
            continue;
        }
        PEL_TRY_STATUS(check(status));
        // The value may have shrunk since it was measured, so the buffer is cut to the bytes
        // really read.
        value.data.resize(size);
        return value;
    }
}

}  // namespace

// These members are defined here, where Impl is complete, because unique_ptr needs the full type
// to delete it. A moved-from key holds no Impl and may only be assigned to or destroyed.
RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
RegistryKey::~RegistryKey() = default;

Status RegistryKey::set_string(std::string_view name, std::string_view text) {
    const std::wstring wname = wide(name);
    const std::wstring data = wide(text);
    // The stored size counts the terminating NUL.
    const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    return check(RegSetValueExW(impl_->key, wname.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes));
}

Status RegistryKey::set_dword(std::string_view name, std::uint32_t value) {
    const std::wstring wname = wide(name);
    const DWORD data = value;
    return check(RegSetValueExW(impl_->key, wname.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                                sizeof data));
}

// Returns text types as stored, without expanding variables in REG_EXPAND_SZ. Trailing NULs are
// dropped before the inner ones become line breaks, so the multi-string "a\0b\0\0" gives "a\nb".
Result<std::string> RegistryKey::query_text(std::string_view name) const {
    PEL_TRY(RawValue value, query_raw(impl_->key, name));
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ && value.type != REG_MULTI_SZ)
        return platform::win32_error(win32_code::kUnsupportedType);
    std::wstring text(reinterpret_cast<const wchar_t*>(value.data.data()), value.data.size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    for (wchar_t& c : text)
        if (c == L'\0') c = L'\n';
    return utf8(text.data(), text.size());
}

Result<std::uint32_t> RegistryKey::query_dword(std::string_view name) const {
    PEL_TRY(RawValue value, query_raw(impl_->key, name));
    // The size is checked as well as the type, since the registry does not enforce that a
    // REG_DWORD holds four bytes; the copy below relies on it.
    if (value.type != REG_DWORD || value.data.size() != sizeof(DWORD))
        return platform::win32_error(win32_code::kUnsupportedType);
    DWORD n = 0;
    std::memcpy(&n, value.data.data(), sizeof n);
    return static_cast<std::uint32_t>(n);
}

// Deleting a value that does not exist is reported as an error, not as success.
Status RegistryKey::delete_value(std::string_view name) {
    const std::wstring wname = wide(name);
    return check(RegDeleteValueW(impl_->key, wname.c_str()));
}

Result<RegistryKey> RegistryKey::open_subkey(std::string_view path, RegistryAccess access) const {
    const std::wstring wpath = wide(path);
    HKEY key = nullptr;
    PEL_TRY_STATUS(check(RegOpenKeyExW(impl_->key, wpath.c_str(), 0, sam_of(access), &key)));
    // The recorded path grows with each step down: "Software" opened with "Classes" becomes
    // "Software\Classes".
    return make_key(key, impl_->hive, impl_->path + "\\" + std::string(path));
}

// Opens the key if it already exists, and otherwise creates it along with any missing parents. It
// asks for full access either way, so an existing key that grants less makes the call fail.
Result<RegistryKey> registry_create_key(RegistryHive hive, std::string_view path) {
    const std::wstring wpath = wide(path);
    HKEY key = nullptr;
    PEL_TRY_STATUS(check(RegCreateKeyExW(root_of(hive), wpath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_ALL_ACCESS, nullptr, &key, nullptr)));
    return make_key(key, hive, path);
}

Result<RegistryKey> registry_open_key(RegistryHive hive, std::string_view path, RegistryAccess access) {
    const std::wstring wpath = wide(path);
    HKEY key = nullptr;
    PEL_TRY_STATUS(check(RegOpenKeyExW(root_of(hive), wpath.c_str(), 0, sam_of(access), &key)));
    return make_key(key, hive, path);
}

// Removes the named key itself together with its values and everything below it.
Status registry_delete_tree(RegistryHive hive, std::string_view path) {
    const std::wstring wpath = wide(path);
    return check(RegDeleteTreeW(root_of(hive), wpath.c_str()));
}

Status registry_restrict_to_reading(RegistryHive hive, std::string_view path) {
    const std::wstring wpath = wide(path);
    HKEY key = nullptr;
    // Only the rights to read the security descriptor and replace its DACL are requested; no value
    // is touched.
    PEL_TRY_STATUS(check(RegOpenKeyExW(root_of(hive), wpath.c_str(), 0, READ_CONTROL | WRITE_DAC, &key)));
    const RegistryKey opened = make_key(key, hive, path);  // closes it on every path
    // A protected DACL with one entry: everyone may read (KR) and delete (SD) the key, nothing
    // is inherited.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // This call reports failure through GetLastError, unlike the registry functions. On success it
    // allocates the descriptor, which LocalFree must release.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KRSD;;;WD)", SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return platform::win32_error(GetLastError());
    // Replaces the DACL alone, leaving the owner as it was. Later opens that ask for SetValue or
    // AllAccess are refused, while handles already open keep their rights. The status is held
    // until the descriptor is freed, so failure does not leak it.
    const LSTATUS status = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    return check(status);
}

}  // namespace pelmarin::platform
