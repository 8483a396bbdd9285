#include "bench_store.h"

#include <sqlite3.h>

#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "messages/message_decoding.h"
#include "messages/testing/chat_db_builder.h"

namespace olvex::bench {

using fixtures::ChatDbBuilder;
using fixtures::ChatDbGeneration;

namespace {

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("bench store: " + message);
    }
}

// Drops the store's own indexes and gives the statements that make them again.
std::vector<std::string> dropIndexes(sqlite3* db) {
    std::vector<std::pair<std::string, std::string>> found;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql NOT NULL;",
                       -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        found.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                           reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
    }
    sqlite3_finalize(stmt);
    std::vector<std::string> create;
    for (const auto& [name, sql] : found) {
        exec(db, "DROP INDEX \"" + name + "\";");
        create.push_back(sql + ";");
    }
    return create;
}

}  // namespace

BenchStore writeBenchStore(const std::string& home, int64_t messages) {
    constexpr int kChats = 2000;
    static const char* words[] = {"lunch",  "tomorrow", "meeting", "call",  "later",
                                  "thanks", "running",  "late",    "see",   "you",
                                  "soon",   "great",    "idea",    "photo", "weekend",
                                  "train",  "coffee",   "home",    "work",  "ok"};
    ChatDbBuilder db(fixtures::chatDbPathIn(home), ChatDbGeneration::current);
    // A scratch file written once: no journal, no syncing, a large page cache.
    sqlite3_exec(db.handle(),
                 "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
                 "PRAGMA cache_size = -262144;",
                 nullptr, nullptr, nullptr);
    // The indexes are built once at the end, by sorting, rather than kept up row by row.
    const std::vector<std::string> indexes = dropIndexes(db.handle());
    db.begin();
    std::mt19937 random(42);
    std::vector<int64_t> chats;
    for (int i = 0; i < kChats; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "+1415%07d", i);
        const int64_t handle = db.addHandle(number);
        if (i % 10 == 0) {
            const int64_t second = db.addHandle("friend" + std::to_string(i) + "@example.com");
            chats.push_back(db.addChat({.guid = "iMessage;+;chat" + std::to_string(i),
                                        .chatIdentifier = "chat" + std::to_string(i),
                                        .style = 43,
                                        .handles = {handle, second}}));
        } else {
            chats.push_back(db.addChat({.guid = std::string("iMessage;-;") + number,
                                        .chatIdentifier = std::string(number),
                                        .handles = {handle}}));
        }
    }
    const int64_t start = fixtures::referenceNs(2025, 1, 1);
    const int64_t step = 300'000'000'000;  // five minutes apart on average
    std::string text;
    for (int64_t i = 0; i < messages; ++i) {
        text.clear();
        const int count = 3 + static_cast<int>(random() % 12);
        for (int w = 0; w < count; ++w) {
            if (w) text += ' ';
            text += words[random() % 20];
        }
        if (i % 33'333 == 7) text += " quokka";
        fixtures::MessageRow message;
        if (i % 3 == 0) {
            message.bodyText = text;  // newer Macs keep the text only in the body
        } else {
            message.text = text;
        }
        message.dateNs = start + i * step + static_cast<int64_t>(random() % 1000);
        message.isFromMe = i % 2 == 0;
        // Five in sixteen go to the long conversation, the rest anywhere else.
        const size_t chat = i % 16 < 5 ? 0 : 1 + static_cast<size_t>(random() % (kChats - 1));
        message.handleId = static_cast<int64_t>(chat) + 1;
        message.chats = {chats[chat]};
        db.addMessage(message);
    }
    for (const std::string& index : indexes) exec(db.handle(), index);
    db.commit();
    BenchStore store;
    store.messages = messages;
    store.chats = kChats;
    store.headRowId = messages;
    store.longChatRef = "iMessage;+;chat0";
    return store;
}

uint64_t searchFloorKernel(const std::string& dbPath) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(("file:" + dbPath + "?mode=ro").c_str(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot open the store");
    }
    const std::string expr = MESSAGE_DATE_NS_EXPR;
    const std::string sql =
        "SELECT\n  m.ROWID,\n  m.guid,\n  m.text,\n  m.attributedBody,\n  m.date,\n"
        "  m.is_from_me,\n  h.id,\n  c.ROWID,\n  c.guid,\n  c.chat_identifier,\n"
        "  c.display_name,\n  c.style,\n"
        "  (SELECT COUNT(*) FROM message_attachment_join maj WHERE maj.message_id = m.ROWID) "
        "AS attachments_count\n"
        "FROM message m\n"
        "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
        "LEFT JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
        "LEFT JOIN chat c ON c.ROWID = cmj.chat_id\n"
        "WHERE m.item_type = 0 AND COALESCE(m.associated_message_type, 0) = 0\n"
        "ORDER BY " +
        expr + " DESC, m.ROWID DESC;";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    uint64_t bytes = 0;
    for (int examined = 0; examined < 50'000 && sqlite3_step(stmt) == SQLITE_ROW; ++examined) {
        std::optional<std::string> text;
        if (sqlite3_column_type(stmt, 2) != SQLITE_NULL) {
            text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
        }
        std::optional<std::vector<uint8_t>> body;
        if (sqlite3_column_type(stmt, 3) == SQLITE_BLOB && sqlite3_column_bytes(stmt, 3) > 0) {
            const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, 3));
            body.emplace(data, data + sqlite3_column_bytes(stmt, 3));
        }
        bytes += resolveMessageText(text, body).size();
        // The other columns are read as the command reads them.
        (void)sqlite3_column_int64(stmt, 0);
        (void)sqlite3_column_text(stmt, 1);
        (void)sqlite3_column_int64(stmt, 4);
        (void)sqlite3_column_int64(stmt, 5);
        (void)sqlite3_column_text(stmt, 6);
        (void)sqlite3_column_int64(stmt, 7);
        (void)sqlite3_column_text(stmt, 8);
        (void)sqlite3_column_text(stmt, 9);
        (void)sqlite3_column_text(stmt, 10);
        (void)sqlite3_column_int64(stmt, 11);
        (void)sqlite3_column_int64(stmt, 12);
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return bytes;
}

}  // namespace olvex::bench
