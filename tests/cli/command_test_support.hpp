/*
 * Gives command tests a private app-data folder, ways to fill its queue, and a way to run the
 * built program on it. AppFolder loads its context once, while its queue helpers open a new
 * connection for each call, so a test can seed rows, run a command in a child process and then
 * read back what that process stored. The child shares only the folder with the test, so a change
 * of configuration has to reach config.toml before it counts there.
 */
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.hpp"
#include "db/app_context.hpp"
#include "platform/process.hpp"
#include "queue/repository/queue_repository.hpp"
#include "queue/repository/records.hpp"
#include "support/temp_folder.hpp"

namespace pelmarin::testing {

namespace fs = std::filesystem;

// Gives the digest as lower-case hex, 64 characters for its 32 bytes. The high half of a byte
// comes first: 0xa7 gives 10, "a", then 7, "7". Zero bytes in the input count, since the length is
// passed along.
inline std::string sha256_text(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// Replaces a file that is already there. The stream is a temporary, so the file is closed when the
// statement ends and can be read or hashed straight away.
inline void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, so a test that expects emptiness should
// check separately that the file exists.
inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the built console program on a private app-data folder, with log records switched off
// so that standard output holds only what the command prints.
inline platform::ProcessOutput run_pelmarin(const fs::path& app_dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(PELMARIN_BINARY_DIR) + "/pelmarin", "--app-data-dir", app_dir.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    Result<platform::ProcessOutput> run =
        platform::run_process_capture(argv, {{"PELMARIN_LOG", std::string()}, {"NO_COLOR", std::string("1")}});
    EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error().full_message());
    // When the program could not be run, -1 stands in for its exit code, so a test expecting 0
    // fails too.
    return run.ok() ? *run : platform::ProcessOutput{-1, "", ""};
}

// An app-data folder with its configuration and database, and a way to put batches into the
// queue as if they had been imported.
class AppFolder {
public:
    AppFolder() {
        Result<AppContext> loaded = load_app_context_in(folder_.path());
        EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().full_message());
        context_ = *loaded;
    }

    const fs::path& path() const { return folder_.path(); }
    fs::path vault() const { return folder_ / "vault"; }
    const AppContext& context() const { return context_; }
    fs::path config_file() const { return folder_ / "config.toml"; }

    platform::ProcessOutput run(const std::vector<std::string>& args) const { return run_pelmarin(path(), args); }

    SqliteConnection connect() const {
        Result<SqliteConnection> conn = open_queue_db(context_);
        EXPECT_TRUE(conn.ok());
        return std::move(*conn);
    }

    // The batch is inserted first and then moved to the wanted status, so a test can start from
    // any status without running an import.
    std::string add_batch(std::string_view status, const std::string& target_id = "default") {
        SqliteConnection conn = connect();
        QueueRepository repo(conn);
        Batch batch = new_batch("cli", target_id, 0);
        EXPECT_TRUE(repo.insert_batch(batch).ok());
        EXPECT_TRUE(repo.set_batch_status(batch.batch_id, status).ok());
        return batch.batch_id;
    }

    // "queued" is taken as the state of a new item and needs no update. "failed" goes through the
    // repository, so the row also gets an error code and message. Other statuses change the status
    // column alone: an item made "success" here has no manifest record, for which add_stored_item
    // is the way.
    QueueItem add_item(const std::string& batch_id, std::string_view status, const std::string& target_id = "default") {
        SqliteConnection conn = connect();
        QueueRepository repo(conn);
        // The source file is only named here, not created.
        QueueItem item = new_queue_item(batch_id, target_id, folder_ / "source" / "file.txt");
        EXPECT_TRUE(repo.insert_item(item).ok());
        if (status == "failed") {
            EXPECT_TRUE(repo.mark_item_failed(item.item_id, "E_HASH_FAILED", "boom").ok());
        } else if (status != "queued") {
            EXPECT_TRUE(conn.execute("UPDATE items SET status = '" + std::string(status) + "' WHERE item_id = '" +
                                     item.item_id + "'")
                            .ok());
        }
        // Only the status is brought up to date in the returned item; the error fields of a failed
        // one are to be read back with item().
        item.status = status;
        return item;
    }

    // A "success" item whose copy holds `content` at `stored`, with its manifest record and
    // its "item.success" event.
    QueueItem add_stored_item(const std::string& batch_id, const fs::path& stored, std::string_view content,
                              const std::string& target_id = "default") {
        write_file(stored, content);
        SqliteConnection conn = connect();
        QueueRepository repo(conn);
        QueueItem item = new_queue_item(batch_id, target_id, folder_ / "source" / stored.filename());
        EXPECT_TRUE(repo.insert_item(item).ok());
        // One hash serves as both the source's and the stored copy's, as for content stored
        // without any change.
        const std::string hash = sha256_text(content);
        EXPECT_TRUE(repo.set_item_hash(item.item_id, hash, static_cast<int64_t>(content.size())).ok());
        EXPECT_TRUE(repo.mark_item_success(item.item_id, stored.string(), hash).ok());
        EXPECT_TRUE(repo.insert_manifest_record(new_manifest_record(item.item_id, target_id, item.source_path,
                                                                    stored.string(), item.source_name, item.file_ext,
                                                                    static_cast<int64_t>(content.size()), hash))
                        .ok());
        EXPECT_TRUE(repo.insert_event(new_event("item", item.item_id, "item.success", nlohmann::json::object())).ok());
        // Read back from the database, because the local item lacks what the calls above wrote to
        // its row, such as the hash and the stored path.
        Result<std::vector<QueueItem>> items = repo.items_of_batch(batch_id);
        for (const QueueItem& stored_item : *items) {
            if (stored_item.item_id == item.item_id) return stored_item;
        }
        ADD_FAILURE() << "item not stored";
        return item;
    }

    // Reads the row as it is now, so it shows what a command run since has changed. An unknown id
    // fails the test and gives an empty item.
    QueueItem item(const std::string& batch_id, const std::string& item_id) {
        SqliteConnection conn = connect();
        QueueRepository repo(conn);
        Result<std::vector<QueueItem>> items = repo.items_of_batch(batch_id);
        EXPECT_TRUE(items.ok());
        for (const QueueItem& i : *items) {
            if (i.item_id == item_id) return i;
        }
        ADD_FAILURE() << "no item " << item_id;
        return {};
    }

    std::string batch_status(const std::string& batch_id) {
        SqliteConnection conn = connect();
        QueueRepository repo(conn);
        Result<Batch> batch = repo.get_batch(batch_id);
        EXPECT_TRUE(batch.ok());
        return batch.ok() ? batch->status : "";
    }

    std::vector<QueueEvent> events(std::string_view entity_type, const std::string& id) {
        SqliteConnection conn = connect();
        QueueRepository repo(conn);
        Result<std::vector<QueueEvent>> events = repo.events_of_entity(std::string(entity_type), id);
        EXPECT_TRUE(events.ok());
        return events.ok() ? *events : std::vector<QueueEvent>{};
    }

    int64_t manifest_count(const std::string& target_id = "default") {
        SqliteConnection conn = connect();
        QueueRepository repo(conn);
        Result<std::vector<ManifestEntry>> records = repo.manifest_records_of_target(target_id);
        EXPECT_TRUE(records.ok());
        // -1 sets a failed query apart from a target with no records, which gives 0.
        return records.ok() ? static_cast<int64_t>(records->size()) : -1;
    }

    // Rewrites config.toml with a change applied to the configuration as loaded now.
    template <class F>
    void edit_config(F&& change) {
        // Starts from the file rather than from context_, so changes a command has saved there are
        // kept.
        Result<AppConfig> config = load_or_create_config(path());
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(config.ok());
        change(*config);
        ASSERT_TRUE(save_config(*config).ok());
        // Done after the save has succeeded, so that helpers in this process and programs run
        // later work from the same configuration.
        context_.config = *config;
    }

private:
    // Declared before the context, so it is destroyed after it.
    TempFolder folder_;
    AppContext context_;
};

}  // namespace pelmarin::testing
