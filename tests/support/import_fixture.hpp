/*
 * Runs files through the import queue against a real database in a scratch folder and reads the
 * outcome back. A test writes its files, may adjust config, queues them with enqueue and calls
 * drain, then inspects batch, item and event records, single query values or the bytes on disk.
 * Database access goes through context(), which sets the database up on first use and again once
 * config has changed. A separate helper lets Python split and parse a note's frontmatter.
 */
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/scheduler/drain.hpp"
#include "db/app_context.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "queue/enqueue/input_paths.hpp"
#include "queue/repository/queue_repository.hpp"
#include "queue/repository/records.hpp"
#include "support/scratch_dir.hpp"

namespace pelmarin::testing {

// A configuration with one target "Main" (id "default") in a scratch folder, a real database,
// and helpers to queue files and read back what the import did.
class ImportFixture : public ::testing::Test {
protected:
    ImportFixture() {
        std::filesystem::create_directories(dir / "vault");
        std::filesystem::create_directories(dir / "in");
        config.app_data_dir = dir / "app";
        Target main;
        main.target_id = "default";
        main.name = "Main";
        main.root_path = dir / "vault";
        config.targets.push_back(main);
        config.import.max_file_size_mb = 512;
        config.import.inject_frontmatter = true;
    }

    // Prepares the database for the configuration as it stands.
    AppContext& context() {
        // The context is compared with the current config, so a test can change config between two
        // helper calls and the next call initialises again. The new context replaces the old one
        // in place, and a reference kept from an earlier call then refers to the new one.
        if (!ctx_ || ctx_->config != config) {
            auto loaded = init_database(config);
            // The ASSERT_ macros need a function returning void, so the helpers here that return a
            // value record a failure with EXPECT_ and carry on.
            EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().full_message());
            ctx_ = std::move(loaded).value();
        }
        return *ctx_;
    }

    SqliteConnection connect() {
        auto conn = open_queue_db(context());
        EXPECT_TRUE(conn.ok());
        return std::move(conn).value();
    }

    struct QueueOptions {
        std::string target_id = "default";
        std::optional<std::string> cli_tags;
        std::optional<std::string> import_subfolder;
        std::optional<std::string> template_name;
    };

    // One batch with one item per file, as a producer writes them. Returns the batch id.
    std::string enqueue(const std::vector<std::filesystem::path>& files, const QueueOptions& options) {
        auto conn = connect();
        QueueRepository repo(conn);
        // The batch goes in before its items and carries the number of files: three paths give a
        // count of 3, an empty list a count of 0 and no items.
        const auto batch = new_batch("cli", options.target_id, static_cast<int64_t>(files.size()));
        EXPECT_TRUE(repo.insert_batch(batch).ok());
        for (const auto& file : files) {
            auto item = new_queue_item(batch.batch_id, options.target_id, file);
            item.cli_tags = options.cli_tags;
            item.import_subfolder = options.import_subfolder;
            item.template_name = options.template_name;
            auto inserted = repo.insert_item(item);
            EXPECT_TRUE(inserted.ok()) << (inserted.ok() ? "" : inserted.error().full_message());
        }
        return batch.batch_id;
    }
    // An overload rather than a default argument, because QueueOptions{} needs the struct's member
    // initialisers, which are not usable there until the enclosing class is complete.
    std::string enqueue(const std::vector<std::filesystem::path>& files) { return enqueue(files, QueueOptions{}); }

    // Everything below a folder, in a stable order.
    std::vector<std::filesystem::path> expand_sorted(const std::filesystem::path& folder) {
        auto files = expand_input_path(folder);
        EXPECT_TRUE(files.ok());
        auto sorted = std::move(files).value();
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

    // Drains the queue; returns what it printed.
    std::string drain() {
        std::ostringstream out;
        auto drained = drain_queue(context(), out);
        EXPECT_TRUE(drained.ok()) << (drained.ok() ? "" : drained.error().full_message());
        return out.str();
    }

    std::vector<QueueItem> items(const std::string& batch_id) {
        auto conn = connect();
        QueueRepository repo(conn);
        auto list = repo.items_of_batch(batch_id);
        EXPECT_TRUE(list.ok());
        return std::move(list).value();
    }

    // With several items the test fails but the first is still returned; with none, at(0) throws
    // instead of reading past the end.
    QueueItem only_item(const std::string& batch_id) {
        auto list = items(batch_id);
        EXPECT_EQ(list.size(), 1u);
        return list.at(0);
    }

    Batch batch(const std::string& batch_id) {
        auto conn = connect();
        QueueRepository repo(conn);
        auto b = repo.get_batch(batch_id);
        EXPECT_TRUE(b.ok());
        return std::move(b).value();
    }

    std::vector<QueueEvent> events(const std::string& item_id) {
        auto conn = connect();
        QueueRepository repo(conn);
        auto list = repo.events_of_entity("item", item_id);
        EXPECT_TRUE(list.ok());
        return std::move(list).value();
    }

    // The text of one value of a query's first row, or nothing.
    std::optional<std::string> query_text(const std::string& sql) {
        auto conn = connect();
        auto stmt = conn.prepare(sql);
        EXPECT_TRUE(stmt.ok()) << sql;
        auto row = stmt->step();
        // A failed step and an empty result both give nullopt, so a caller cannot tell them apart.
        if (!row.ok() || !*row) return std::nullopt;
        auto text = stmt->column_optional_text(0);
        if (text.ok()) return *text;
        // Reached only when the value could not be read as text; an integer 3 then comes back as
        // "3".
        auto number = stmt->column_int64(0);
        return number.ok() ? std::optional<std::string>(std::to_string(*number)) : std::nullopt;
    }
    // COUNT(*) yields a row even for an empty table, so 0 means empty and -1 means that no value
    // was read.
    int64_t count_rows(const std::string& table) {
        return std::stoll(query_text("SELECT COUNT(*) FROM " + table).value_or("-1"));
    }

    // Every file below a folder with its bytes, to show that nothing was replaced or lost.
    static std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
        std::map<std::string, std::string> files;
        if (!std::filesystem::exists(folder)) return files;
        // Keys are relative to the folder with forward slashes, so snapshots of two folders can be
        // compared directly. Empty subfolders leave no trace, and a missing folder equals an empty
        // one.
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            if (e.is_regular_file()) files[e.path().lexically_relative(folder).generic_string()] = read_file(e.path());
        return files;
    }

    // Declared before ctx_, so it is destroyed after it: the context is gone before the folder
    // holding its data is removed.
    ScratchDir dir;
    AppConfig config;

private:
    std::optional<AppContext> ctx_;
};

// The frontmatter block of a note as a real YAML parser reads it, as JSON.
inline nlohmann::json parse_frontmatter_with_python(const ScratchDir& dir, const std::filesystem::path& note) {
    const auto script = dir / "fm.py";
    const auto out = dir / "fm.json";
    // The search starts at 3, the newline ending the opening line, so an empty block is found too.
    // For "---\na: 1\n---\nBody" end is 8: the YAML is text[4:9], "a: 1\n", and the body starts at
    // 13. Text mode turns CRLF into LF, so the body cannot show which line endings the note had.
    write_file(script,
               "import sys, json, yaml\n"
               "text = open(sys.argv[1], encoding='utf-8').read()\n"
               "assert text.startswith('---\\n'), 'no block'\n"
               "end = text.index('\\n---\\n', 3)\n"
               "data = yaml.safe_load(text[4:end + 1])\n"
               "json.dump({'fields': data, 'body': text[end + 5:]}, open(sys.argv[2], 'w'), default=str)\n");
    auto run = platform::run_process_capture({"/usr/bin/python3", script.string(), note.string(), out.string()});
    EXPECT_TRUE(run.ok() && run->exit_code == 0) << (run.ok() ? run->err : run.error().full_message());
    // A JSON null tells the caller that parsing failed; the expectation above has already failed
    // the test.
    if (!run.ok() || run->exit_code != 0) return nullptr;
    return nlohmann::json::parse(read_file(out));
}

}  // namespace pelmarin::testing
