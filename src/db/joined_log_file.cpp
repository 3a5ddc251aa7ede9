#include "db/joined_log_file.hpp"

#include <cstring>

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

int read_log(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
    return real_methods(file)->xRead(real(file), out, amount, offset);
}

int truncate_log(sqlite3_file* file, sqlite3_int64 size) {
    if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
    return real_methods(file)->xTruncate(real(file), size);
}

int sync_log(sqlite3_file* file, int flags) {
    if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
    return real_methods(file)->xSync(real(file), flags);
}

int log_size(sqlite3_file* file, sqlite3_int64* size) {
    if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
    return real_methods(file)->xFileSize(real(file), size);
}

int lock_log(sqlite3_file* file, int level) {
    if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
    return real_methods(file)->xLock(real(file), level);
}

int unlock_log(sqlite3_file* file, int level) {
    if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
    return real_methods(file)->xUnlock(real(file), level);
}

int check_reserved_lock_log(sqlite3_file* file, int* reserved) {
    if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
    return real_methods(file)->xCheckReservedLock(real(file), reserved);
}

int control_log(sqlite3_file* file, int op, void* arg) {
    if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
    return real_methods(file)->xFileControl(real(file), op, arg);
}

int sector_size_of_log(sqlite3_file* file) { return real_methods(file)->xSectorSize(real(file)); }

int device_characteristics_of_log(sqlite3_file* file) { return real_methods(file)->xDeviceCharacteristics(real(file)); }

int map_shm(sqlite3_file* file, int region, int size, int extend, void volatile** mapped) {
    if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
    return real_methods(file)->xShmMap(real(file), region, size, extend, mapped);
}

int lock_shm(sqlite3_file* file, int offset, int count, int flags) {
    if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
    return real_methods(file)->xShmLock(real(file), offset, count, flags);
}

void shm_barrier_log(sqlite3_file* file) {
    (void)write_held(file);
    real_methods(file)->xShmBarrier(real(file));
}

int unmap_shm(sqlite3_file* file, int remove) {
    if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
    return real_methods(file)->xShmUnmap(real(file), remove);
}

int fetch_log(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pages) {
    if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
    return real_methods(file)->xFetch(real(file), offset, amount, pages);
}

int unfetch_log(sqlite3_file* file, sqlite3_int64 offset, void* pages) {
    return real_methods(file)->xUnfetch(real(file), offset, pages);
}

// SQLite calls a method only when the table's version has it, so each file gets the table of
// the version its underlying file has.
constexpr sqlite3_io_methods methods_of_version(int version) {
    return {version,       close_log,     read_log,     write_log,     truncate_log,
            sync_log,      log_size,      lock_log,     unlock_log,    check_reserved_lock_log,
            control_log,   sector_size_of_log,          device_characteristics_of_log,
            map_shm,       lock_shm,      shm_barrier_log,             unmap_shm,
            fetch_log,     unfetch_log};
}

const sqlite3_io_methods methods_by_version[] = {methods_of_version(1), methods_of_version(2),
                                                 methods_of_version(3)};

}  // namespace

int joined_log_file_size(const sqlite3_vfs* base) { return real_file_offset + base->szOsFile; }

int open_joined_log_file(sqlite3_vfs* base, const char* name, sqlite3_file* file, int flags, int* out_flags) {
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
