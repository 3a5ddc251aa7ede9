#include "db/joined_log_file.hpp"

#include <cstring>
#include <type_traits>

#include "db/page_cache.hpp"

namespace pelmarin {
namespace {

constexpr int frame_header_size = 24;

struct JoinedLogFile {
    sqlite3_file file;   // what SQLite holds: its methods are the ones below
    sqlite3_file* real;  // the underlying VFS's file, in the bytes after this one
    sqlite3_int64 held_offset;
    bool holding;
    unsigned char held[frame_header_size];
    unsigned char* joined;  // a held header and the page after it, for their one write
    int joined_capacity;
};

constexpr int real_file_offset = static_cast<int>((sizeof(JoinedLogFile) + 15) & ~std::size_t{15});

JoinedLogFile* joined(sqlite3_file* file) { return reinterpret_cast<JoinedLogFile*>(file); }
sqlite3_file* real(sqlite3_file* file) { return joined(file)->real; }
const sqlite3_io_methods* real_methods(sqlite3_file* file) { return real(file)->pMethods; }

int write_held(JoinedLogFile* file) {
    if (!file->holding) return SQLITE_OK;
    file->holding = false;
    return file->real->pMethods->xWrite(file->real, file->held, frame_header_size, file->held_offset);
}

// Every call but a write that continues the held header writes the header first.
int write_held(sqlite3_file* file) { return write_held(joined(file)); }

int close_log(sqlite3_file* file) {
    JoinedLogFile* self = joined(file);
    const int written = write_held(self);
    const int closed = self->real->pMethods->xClose(self->real);
    sqlite3_free(self->joined);
    self->joined = nullptr;
    self->joined_capacity = 0;
    return written != SQLITE_OK ? written : closed;
}

bool make_room(JoinedLogFile* self, int size) {
    if (size <= self->joined_capacity) return true;
    auto* grown = static_cast<unsigned char*>(sqlite3_realloc(self->joined, size));
    if (grown == nullptr) return false;
    self->joined = grown;
    self->joined_capacity = size;
    return true;
}

int write_log(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    JoinedLogFile* self = joined(file);
    if (self->holding && offset == self->held_offset + frame_header_size &&
        make_room(self, frame_header_size + amount)) {
        std::memcpy(self->joined, self->held, frame_header_size);
        std::memcpy(self->joined + frame_header_size, data, static_cast<std::size_t>(amount));
        self->holding = false;
        return self->real->pMethods->xWrite(self->real, self->joined, frame_header_size + amount, self->held_offset);
    }
    if (const int rc = write_held(self); rc != SQLITE_OK) return rc;
    if (amount == frame_header_size) {
        std::memcpy(self->held, data, frame_header_size);
        self->held_offset = offset;
        self->holding = true;
        return SQLITE_OK;
    }
    return self->real->pMethods->xWrite(self->real, data, amount, offset);
}

// The underlying file's method, called with the same arguments; with `header_first`, once a
// held header has been written (a failure to write it is the call's outcome).
template <auto method, bool header_first>
struct Forward;

template <typename R, typename... Args, R (*sqlite3_io_methods::*method)(sqlite3_file*, Args...), bool header_first>
struct Forward<method, header_first> {
    static R call(sqlite3_file* file, Args... args) {
        if constexpr (header_first) {
            const int written = write_held(file);
            if constexpr (std::is_same_v<R, int>) {
                if (written != SQLITE_OK) return written;
            }
        }
        return (real_methods(file)->*method)(real(file), args...);
    }
};

template <auto method>
constexpr auto after_held = &Forward<method, true>::call;
template <auto method>
constexpr auto as_is = &Forward<method, false>::call;

// SQLite calls a method only when the table's version has it, so each file gets the table of
// the version its underlying file has.
constexpr sqlite3_io_methods methods_of_version(int version) {
    using M = sqlite3_io_methods;
    return {version,
            close_log,
            after_held<&M::xRead>,
            write_log,
            after_held<&M::xTruncate>,
            after_held<&M::xSync>,
            after_held<&M::xFileSize>,
            after_held<&M::xLock>,
            after_held<&M::xUnlock>,
            after_held<&M::xCheckReservedLock>,
            after_held<&M::xFileControl>,
            as_is<&M::xSectorSize>,
            as_is<&M::xDeviceCharacteristics>,
            after_held<&M::xShmMap>,
            after_held<&M::xShmLock>,
            after_held<&M::xShmBarrier>,
            after_held<&M::xShmUnmap>,
            after_held<&M::xFetch>,
            as_is<&M::xUnfetch>};
}

const sqlite3_io_methods methods_by_version[] = {methods_of_version(1), methods_of_version(2),
                                                 methods_of_version(3)};

}  // namespace

int joined_log_file_size(const sqlite3_vfs* base) { return real_file_offset + base->szOsFile; }

int open_joined_log_file(sqlite3_vfs* base, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    // The joined writes' buffer comes from SQLite's allocator, which starts SQLite.
    install_page_cache();
    JoinedLogFile* self = joined(file);
    self->file.pMethods = nullptr;
    self->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + real_file_offset);
    self->held_offset = 0;
    self->holding = false;
    self->joined = nullptr;
    self->joined_capacity = 0;
    const int rc = base->xOpen(base, name, self->real, flags, out_flags);
    if (rc != SQLITE_OK || self->real->pMethods == nullptr) {
        // An underlying file that failed half-way may still want closing.
        if (self->real->pMethods != nullptr) self->real->pMethods->xClose(self->real);
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    int version = self->real->pMethods->iVersion;
    if (version < 1) version = 1;
    if (version > 3) version = 3;
    self->file.pMethods = &methods_by_version[version - 1];
    return SQLITE_OK;
}

}  // namespace pelmarin
