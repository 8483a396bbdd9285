/*
 * Builds a Messages database on disk for tests, in either the current layout or the older one that
 * stores dates in seconds. The constructor creates the file and its schema and prepares one insert
 * per table; the add methods bind a row, run its insert and return the new row id, which later
 * calls use to link handles, chats, messages and attachments. A message's text can also be wrapped
 * in the typedstream form of an attributed string. The statements are shared by all calls and live
 * until close, after which nothing more can be added.
 */
#include "messages/testing/chat_db_builder.h"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

namespace olvex::fixtures {
namespace {

// The tables the Messages app keeps in macOS 14 and 15, with their real columns and types.
constexpr const char* kCurrentSchema = R"SQL(
CREATE TABLE _SqliteDatabaseProperties (key TEXT, value TEXT, UNIQUE(key));
CREATE TABLE deleted_messages (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL);
CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT, service TEXT NOT NULL, uncanonicalized_id TEXT, person_centric_id TEXT, UNIQUE (id, service) );
CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER, state INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT, service_name TEXT, room_name TEXT, account_login TEXT, is_archived INTEGER DEFAULT 0, last_addressed_handle TEXT, display_name TEXT, group_id TEXT, is_filtered INTEGER DEFAULT 0, successful_query INTEGER, engram_id TEXT, server_change_token TEXT, ck_sync_state INTEGER DEFAULT 0, original_group_id TEXT, last_read_message_timestamp INTEGER DEFAULT 0, cloudkit_record_id TEXT, last_addressed_sim_id TEXT, is_blackholed INTEGER DEFAULT 0, syndication_date INTEGER DEFAULT 0, syndication_type INTEGER DEFAULT 0, is_recovered INTEGER DEFAULT 0, is_deleting_incoming_messages INTEGER DEFAULT 0);
CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT, replace INTEGER DEFAULT 0, service_center TEXT, handle_id INTEGER DEFAULT 0, subject TEXT, country TEXT, attributedBody BLOB, version INTEGER DEFAULT 0, type INTEGER DEFAULT 0, service TEXT, account TEXT, account_guid TEXT, error INTEGER DEFAULT 0, date INTEGER, date_read INTEGER, date_delivered INTEGER, is_delivered INTEGER DEFAULT 0, is_finished INTEGER DEFAULT 0, is_emote INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0, is_empty INTEGER DEFAULT 0, is_delayed INTEGER DEFAULT 0, is_auto_reply INTEGER DEFAULT 0, is_prepared INTEGER DEFAULT 0, is_read INTEGER DEFAULT 0, is_system_message INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0, has_dd_results INTEGER DEFAULT 0, is_service_message INTEGER DEFAULT 0, is_forward INTEGER DEFAULT 0, was_downgraded INTEGER DEFAULT 0, is_archive INTEGER DEFAULT 0, cache_has_attachments INTEGER DEFAULT 0, cache_roomnames TEXT, was_data_detected INTEGER DEFAULT 0, was_deduplicated INTEGER DEFAULT 0, is_audio_message INTEGER DEFAULT 0, is_played INTEGER DEFAULT 0, date_played INTEGER, item_type INTEGER DEFAULT 0, other_handle INTEGER DEFAULT 0, group_title TEXT, group_action_type INTEGER DEFAULT 0, share_status INTEGER DEFAULT 0, share_direction INTEGER DEFAULT 0, is_expirable INTEGER DEFAULT 0, expire_state INTEGER DEFAULT 0, message_action_type INTEGER DEFAULT 0, message_source INTEGER DEFAULT 0, associated_message_guid TEXT, associated_message_type INTEGER DEFAULT 0, balloon_bundle_id TEXT, payload_data BLOB, expressive_send_style_id TEXT, associated_message_range_location INTEGER DEFAULT 0, associated_message_range_length INTEGER DEFAULT 0, time_expressive_send_played INTEGER, message_summary_info BLOB, ck_sync_state INTEGER DEFAULT 0, ck_record_id TEXT, ck_record_change_tag TEXT, destination_caller_id TEXT, is_corrupt INTEGER DEFAULT 0, reply_to_guid TEXT, sort_id INTEGER, is_spam INTEGER DEFAULT 0, has_unseen_mention INTEGER DEFAULT 0, thread_originator_guid TEXT, thread_originator_part TEXT, syndication_ranges TEXT, synced_syndication_ranges TEXT, was_delivered_quietly INTEGER DEFAULT 0, did_notify_recipient INTEGER DEFAULT 0, date_retracted INTEGER, date_edited INTEGER, was_detonated INTEGER DEFAULT 0, part_count INTEGER, is_stewie INTEGER DEFAULT 0, is_kt_verified INTEGER DEFAULT 0, is_sos INTEGER DEFAULT 0, is_critical INTEGER DEFAULT 0, bia_reference_id TEXT DEFAULT NULL, fallback_hash TEXT DEFAULT NULL, associated_message_emoji TEXT DEFAULT NULL, is_pending_satellite_send INTEGER DEFAULT 0, needs_relay INTEGER DEFAULT 0, schedule_type INTEGER DEFAULT 0, schedule_state INTEGER DEFAULT 0, sent_or_received_off_grid INTEGER DEFAULT 0);
CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, created_date INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti TEXT, mime_type TEXT, transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0, user_info BLOB, transfer_name TEXT, total_bytes INTEGER DEFAULT 0, is_sticker INTEGER DEFAULT 0, sticker_user_info BLOB, attribution_info BLOB, hide_attachment INTEGER DEFAULT 0, ck_sync_state INTEGER DEFAULT 0, ck_server_change_token_blob BLOB, ck_record_id TEXT, original_guid TEXT UNIQUE NOT NULL, is_commsafety_sensitive INTEGER DEFAULT 0, emoji_image_content_identifier TEXT DEFAULT NULL, emoji_image_short_description TEXT DEFAULT NULL, preview_generation_state INTEGER DEFAULT 0);
CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE(chat_id, handle_id));
CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, message_date INTEGER DEFAULT 0, PRIMARY KEY (chat_id, message_id));
CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, UNIQUE(message_id, attachment_id));
CREATE INDEX chat_handle_join_idx_handle_id ON chat_handle_join(handle_id);
CREATE INDEX chat_message_join_idx_message_id_only ON chat_message_join(message_id);
CREATE INDEX chat_message_join_idx_chat_id ON chat_message_join(chat_id);
CREATE INDEX chat_message_join_idx_message_date_id_chat_id ON chat_message_join(chat_id, message_date, message_id);
CREATE INDEX message_attachment_join_idx_message_id ON message_attachment_join(message_id);
CREATE INDEX message_attachment_join_idx_attachment_id ON message_attachment_join(attachment_id);
CREATE INDEX message_idx_handle ON message(handle_id, date);
CREATE INDEX message_idx_date ON message(date);
CREATE INDEX message_idx_associated_message2 ON message(associated_message_guid) WHERE associated_message_guid IS NOT NULL;
CREATE INDEX chat_idx_chat_identifier ON chat(chat_identifier);
)SQL";

// The layout of macOS 10.12: dates in seconds, tapbacks without an emoji column.
constexpr const char* kSecondsSchema = R"SQL(
CREATE TABLE _SqliteDatabaseProperties (key TEXT, value TEXT, UNIQUE(key));
CREATE TABLE deleted_messages (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL);
CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT, service TEXT NOT NULL, uncanonicalized_id TEXT, UNIQUE (id, service) );
CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER, state INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT, service_name TEXT, room_name TEXT, account_login TEXT, is_archived INTEGER DEFAULT 0, last_addressed_handle TEXT, display_name TEXT, group_id TEXT, is_filtered INTEGER DEFAULT 0, successful_query INTEGER, engram_id TEXT, server_change_token TEXT, ck_sync_state INTEGER DEFAULT 0, last_read_message_timestamp INTEGER DEFAULT 0);
CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT, replace INTEGER DEFAULT 0, service_center TEXT, handle_id INTEGER DEFAULT 0, subject TEXT, country TEXT, attributedBody BLOB, version INTEGER DEFAULT 0, type INTEGER DEFAULT 0, service TEXT, account TEXT, account_guid TEXT, error INTEGER DEFAULT 0, date INTEGER, date_read INTEGER, date_delivered INTEGER, is_delivered INTEGER DEFAULT 0, is_finished INTEGER DEFAULT 0, is_emote INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0, is_empty INTEGER DEFAULT 0, is_delayed INTEGER DEFAULT 0, is_auto_reply INTEGER DEFAULT 0, is_prepared INTEGER DEFAULT 0, is_read INTEGER DEFAULT 0, is_system_message INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0, has_dd_results INTEGER DEFAULT 0, is_service_message INTEGER DEFAULT 0, is_forward INTEGER DEFAULT 0, was_downgraded INTEGER DEFAULT 0, is_archive INTEGER DEFAULT 0, cache_has_attachments INTEGER DEFAULT 0, cache_roomnames TEXT, was_data_detected INTEGER DEFAULT 0, was_deduplicated INTEGER DEFAULT 0, is_audio_message INTEGER DEFAULT 0, is_played INTEGER DEFAULT 0, date_played INTEGER, item_type INTEGER DEFAULT 0, other_handle INTEGER DEFAULT 0, group_title TEXT, group_action_type INTEGER DEFAULT 0, share_status INTEGER DEFAULT 0, share_direction INTEGER DEFAULT 0, is_expirable INTEGER DEFAULT 0, expire_state INTEGER DEFAULT 0, message_action_type INTEGER DEFAULT 0, message_source INTEGER DEFAULT 0, associated_message_guid TEXT, associated_message_type INTEGER DEFAULT 0, balloon_bundle_id TEXT, payload_data BLOB, expressive_send_style_id TEXT, associated_message_range_location INTEGER DEFAULT 0, associated_message_range_length INTEGER DEFAULT 0, time_expressive_send_played INTEGER, message_summary_info BLOB);
CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, created_date INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti TEXT, mime_type TEXT, transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0, user_info BLOB, transfer_name TEXT, total_bytes INTEGER DEFAULT 0, is_sticker INTEGER DEFAULT 0, sticker_user_info BLOB, attribution_info BLOB, hide_attachment INTEGER DEFAULT 0);
CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE(chat_id, handle_id));
CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, PRIMARY KEY (chat_id, message_id));
CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, UNIQUE(message_id, attachment_id));
CREATE INDEX chat_message_join_idx_message_id_only ON chat_message_join(message_id);
CREATE INDEX message_attachment_join_idx_message_id ON message_attachment_join(message_id);
CREATE INDEX message_idx_handle ON message(handle_id, date);
CREATE INDEX message_idx_date ON message(date);
)SQL";

// typedstream's integer: one byte below 0x80, else a 0x81 (16-bit) or 0x82 (32-bit) tag.
void appendLength(std::vector<uint8_t>& out, uint64_t value) {
    // 5 becomes the single byte 05. Values from 0x80 up need a tag, because bytes in that range
    // have other meanings in the stream.
    if (value < 0x80) {
        out.push_back(static_cast<uint8_t>(value));
    } else if (value <= 0xFFFF) {
        // Low byte first: 300 is 0x012C and becomes 81 2C 01.
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(value));
        out.push_back(static_cast<uint8_t>(value >> 8));
    } else {
        // Four bytes, again low byte first: 70000 is 0x00011170 and becomes 82 70 11 01 00. The
        // value must fit in 32 bits.
        out.push_back(0x82);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A plain literal passed here ends at its first zero byte, so a zero has to be pushed on its own
// or the view given an explicit length.
void appendBytes(std::vector<uint8_t>& out, std::string_view bytes) {
    for (char c : bytes) out.push_back(static_cast<uint8_t>(c));
}

// A class reference as typedstream writes a new one: 0x84 0x84, its name, its version.
void appendClass(std::vector<uint8_t>& out, std::string_view name, uint8_t version) {
    // "NSString" with version 1 becomes 84 84 08, the eight letters, then 01.
    out.push_back(0x84);
    out.push_back(0x84);
    appendLength(out, name.size());
    appendBytes(out, name);
    out.push_back(version);
}

// Counts the UTF-16 units that valid UTF-8 text would take, without converting it: "é" is two
// bytes but one unit, an emoji such as U+1F600 is four bytes and two units.
size_t utf16Length(const std::string& text) {
    size_t units = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        // Bytes of the form 10xxxxxx continue a character whose first byte was already counted.
        if ((byte & 0xC0) == 0x80) continue;
        // A first byte of 0xF0 or more starts a character beyond U+FFFF, which UTF-16 writes as a
        // surrogate pair.
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Binds null for an absent value, which SQLite keeps distinct from an empty string.
void bindOptionalText(sqlite3_stmt* stmt, int index, const std::optional<std::string>& value) {
    if (value) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once. This is needed because callers
        // pass plain strings, which become temporary optionals that are gone before the statement
        // is stepped.
        sqlite3_bind_text(stmt, index, value->data(), static_cast<int>(value->size()),
                          SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(stmt, index);
    }
}

}  // namespace

// Writes the stream in order: header, attributed string classes, string class, the text, then one
// attribute run covering all of it. `stringClass` changes only the class chains; the text and the
// attributes are written the same way for each choice.
std::vector<uint8_t> typedstreamBody(const std::string& text, BodyStringClass stringClass) {
    std::vector<uint8_t> out;
    // The explicit length is the two leading bytes plus the eleven letters of "streamtyped".
    appendBytes(out, std::string_view("\x04\x0B"
                                      "streamtyped",
                                      13));
    appendBytes(out, "\x81\xE8\x03\x84\x01\x40");  // system version 1000, then an object
    out.push_back(0x84);
    // The plain form starts its chain at NSAttributedString; both other forms put the mutable
    // subclass before it. Each chain then ends in NSObject.
    if (stringClass == BodyStringClass::string) {
        appendClass(out, "NSAttributedString", 0);
    } else {
        appendClass(out, "NSMutableAttributedString", 0);
        appendClass(out, "NSAttributedString", 0);
    }
    appendClass(out, "NSObject", 0);
    out.push_back(0x85);  // end of the class chain
    appendBytes(out, "\x92\x84");
    // The three cases give a reader different class names before the text: NSString alone,
    // NSMutableString followed by its superclass NSString, or NSMutableString alone. The byte that
    // follows is 0x95 after two newly written classes and 0x94 after one, so it must change along
    // with the chain.
    switch (stringClass) {
        case BodyStringClass::string:
            appendClass(out, "NSString", 1);
            appendBytes(out, "\x94");
            break;
        case BodyStringClass::mutableString:
            appendClass(out, "NSMutableString", 1);
            appendClass(out, "NSString", 1);
            appendBytes(out, "\x95");
            break;
        case BodyStringClass::mutableOnly:
            appendClass(out, "NSMutableString", 1);
            appendBytes(out, "\x94");
            break;
    }
    appendBytes(out, "\x84\x01\x2B");  // the string's type "+" (UTF-8 bytes with a length)
    // This length is in UTF-8 bytes, unlike the run length below: "é!" gives 3 here and 2 there.
    appendLength(out, text.size());
    appendBytes(out, text);
    // One attribute run over the whole text: the message-part dictionary.
    appendBytes(out, "\x86\x84\x02iI\x01");
    // Attributed string ranges count UTF-16 units, so the byte length would make the run too long
    // for any text beyond ASCII.
    appendLength(out, utf16Length(text));
    appendBytes(out, "\x92\x84");
    appendClass(out, "NSDictionary", 0);
    appendBytes(out, "\x94\x84\x01i\x01\x92\x84\x96\x96");
    // 29 is the number of characters in the attribute name on the next line and must change with
    // it.
    appendLength(out, 29);
    appendBytes(out, "__kIMMessagePartAttributeName");
    appendBytes(out, "\x86\x92\x84");
    appendClass(out, "NSNumber", 0);
    appendClass(out, "NSValue", 0);
    appendBytes(out, "\x94\x84\x01*\x84\x99\x99");
    // Pushed by itself because a zero byte inside the literals around it would end them early.
    out.push_back(0x00);
    appendBytes(out, "\x86\x86\x86");
    return out;
}

// Converts a date and time, taken as UTC, to nanoseconds since 2001-01-01. For that date itself, y
// is 2000, era 5, yoe 0 and doy 306, so unixDays is 730485 + 306 - 719468 = 11323. That is
// 978307200 seconds, and the result is 0. Earlier dates give negative values.
int64_t referenceNs(int year, int month, int day, int hour, int minute, int second, int64_t nanos) {
    // Days from the civil date (H. Hinnant), then seconds from 2001-01-01.
    int64_t y = year - (month <= 2);
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end. The 399 makes the division round down for negative years, since
    // C++ rounds towards zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    // The year within its 400-year era, from 0 to 399.
    const int64_t yoe = y - era * 400;
    // Days since 1 March: month + 9 or month - 3 makes March 0 and February 11, and the 153/5
    // factor reproduces the alternating month lengths. 1 March gives 0 and 1 January 306.
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    // Adds a day for every fourth year and takes one back for every hundredth. The 400-year leap
    // day needs no term, because it is the last day of the era.
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era always has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
    const int64_t unixDays = era * 146097 + doe - 719468;
    // 978307200 is the Unix time of 2001-01-01 00:00 UTC, which moves the result to Apple's
    // reference date.
    const int64_t seconds = unixDays * 86400 + hour * 3600 + minute * 60 + second - 978307200;
    return seconds * 1'000'000'000 + nanos;
}

// Creates the Library/Messages folder below `home` if it is not there yet and returns the path
// within it. The database file itself is left to ChatDbBuilder.
std::string chatDbPathIn(const std::string& home) {
    const std::filesystem::path folder = std::filesystem::path(home) / "Library" / "Messages";
    std::filesystem::create_directories(folder);
    return (folder / "chat.db").string();
}

// The schema has to be created before the inserts are prepared, because SQLite checks table and
// column names when it compiles a statement.
ChatDbBuilder::ChatDbBuilder(const std::string& path, ChatDbGeneration generation)
    : generation_(generation) {
    // An earlier file would make the CREATE TABLE statements fail. Removing a path that does not
    // exist is not an error.
    std::filesystem::remove(path);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        throw std::runtime_error("cannot create " + path);
    }
    exec(generation == ChatDbGeneration::current ? kCurrentSchema : kSecondsSchema);
    // ?1 fills both the id and its uncanonicalized form, so one binding serves two columns.
    insertHandle_ = prepare(
        "INSERT INTO handle (id, country, service, uncanonicalized_id) "
        "VALUES (?1, 'us', ?2, ?1);");
    // The five placeholders follow the bind order in addChat; state and account are the same for
    // every chat.
    insertChat_ = prepare(
        "INSERT INTO chat (guid, style, state, account_id, chat_identifier, service_name, "
        "display_name) VALUES (?1, ?2, 3, 'E:me@example.com', ?3, ?4, ?5);");
    insertChatHandle_ =
        prepare("INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?1, ?2);");
    const bool current = generation == ChatDbGeneration::current;
    // ?6 sets both is_from_me and is_sent, and every message is marked as delivered. The emoji
    // column and its ?10 are added only for the current layout, as the older table lacks that
    // column and preparing the statement would fail.
    insertMessage_ = prepare(
        std::string("INSERT INTO message (guid, text, handle_id, attributedBody, service, date, "
                    "is_from_me, is_sent, is_delivered, item_type, associated_message_guid, "
                    "associated_message_type") +
        (current ? ", associated_message_emoji" : "") +
        ") VALUES (?1, ?2, ?3, ?4, 'iMessage', ?5, ?6, ?6, 1, ?7, ?8, ?9" +
        (current ? ", ?10" : "") + ");");
    // Only the current layout keeps a copy of the message date in the join table, so only there
    // does the statement take a third value.
    insertChatMessage_ =
        prepare(current ? "INSERT INTO chat_message_join (chat_id, message_id, message_date) "
                          "VALUES (?1, ?2, ?3);"
                        : "INSERT INTO chat_message_join (chat_id, message_id) VALUES (?1, ?2);");
    // original_guid exists only in the current layout, where it must be unique and not null;
    // reusing ?1 meets both rules.
    insertAttachment_ =
        prepare(std::string("INSERT INTO attachment (guid, filename, mime_type, transfer_name, "
                            "total_bytes") +
                (current ? ", original_guid" : "") + ") VALUES (?1, ?2, ?3, ?4, ?5" +
                (current ? ", ?1" : "") + ");");
    insertMessageAttachment_ =
        prepare("INSERT INTO message_attachment_join (message_id, attachment_id) VALUES (?1, ?2);");
}

// A test may have called close already to let other code open the file; the second call then finds
// only null pointers.
ChatDbBuilder::~ChatDbBuilder() {
    close();
}

// Finalizes the statements before closing the connection they belong to. Everything is then set to
// null, so calling it again does nothing.
void ChatDbBuilder::close() {
    for (sqlite3_stmt* stmt : {insertHandle_, insertChat_, insertChatHandle_, insertMessage_,
                               insertChatMessage_, insertAttachment_, insertMessageAttachment_}) {
        // sqlite3_finalize ignores a null pointer, so statements that are already gone need no
        // check.
        sqlite3_finalize(stmt);
    }
    insertHandle_ = insertChat_ = insertChatHandle_ = insertMessage_ = insertChatMessage_ =
        insertAttachment_ = insertMessageAttachment_ = nullptr;
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

// Runs one or more statements separated by semicolons, which lets the constructor pass a whole
// schema at once.
void ChatDbBuilder::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The text is copied first because the buffer belongs to SQLite and is freed before the
        // throw.
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("fixture SQL failed: " + message);
    }
}

// The caller takes over the returned statement; the constructor stores each one in a member that
// close finalizes.
sqlite3_stmt* ChatDbBuilder::prepare(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("fixture prepare failed: ") + sqlite3_errmsg(db_));
    }
    return stmt;
}

namespace {
// Runs a bound insert and leaves the statement ready for the next row. Any failure, such as a
// duplicate guid, is thrown, so a test cannot go on with a row missing.
int64_t stepInsert(sqlite3* db, sqlite3_stmt* stmt) {
    const int result = sqlite3_step(stmt);
    // Reset and clearing come before the result is checked, so the statement is reusable after a
    // failure too, and no value from this row can slip into the next.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (result != SQLITE_DONE) {
        throw std::runtime_error(std::string("fixture insert failed: ") + sqlite3_errmsg(db));
    }
    // This is the last insert on the whole connection, so it has to be read before another one
    // runs.
    return sqlite3_last_insert_rowid(db);
}
}  // namespace

// The table allows each pair of id and service once, so adding the same pair again throws; the
// same id under another service is a new handle.
int64_t ChatDbBuilder::addHandle(const std::string& id, const std::string& service) {
    bindOptionalText(insertHandle_, 1, id);
    bindOptionalText(insertHandle_, 2, service);
    return stepInsert(db_, insertHandle_);
}

// Inserts the chat, then links the handles listed in it. They must have been added first, since
// their row ids are what the list holds.
int64_t ChatDbBuilder::addChat(const ChatRow& chat) {
    bindOptionalText(insertChat_, 1, chat.guid);
    sqlite3_bind_int64(insertChat_, 2, chat.style);
    bindOptionalText(insertChat_, 3, chat.chatIdentifier);
    bindOptionalText(insertChat_, 4, chat.serviceName);
    bindOptionalText(insertChat_, 5, chat.displayName);
    const int64_t id = stepInsert(db_, insertChat_);
    for (int64_t handle : chat.handles) joinChatHandle(id, handle);
    return id;
}

// Can also add a participant to a chat that already exists. Linking the same pair twice throws,
// because the table keeps pairs unique.
void ChatDbBuilder::joinChatHandle(int64_t chatId, int64_t handleId) {
    sqlite3_bind_int64(insertChatHandle_, 1, chatId);
    sqlite3_bind_int64(insertChatHandle_, 2, handleId);
    stepInsert(db_, insertChatHandle_);
}

// Inserts the message, then one join row for each chat listed. A message with no chats is stored
// but linked to none, which is how a test can make an orphan.
int64_t ChatDbBuilder::addMessage(const MessageRow& message) {
    // The counter is shared with the attachments. It advances even when a guid is given, because
    // the argument of value_or is evaluated either way, so generated numbers may have gaps.
    const std::string guid = message.guid.value_or("F1X7URE-" + std::to_string(++generatedGuids_));
    // rawDate wins and is stored untouched in both layouts, which allows dates in an unusual unit.
    // Otherwise dateNs is used, cut to whole seconds in the older layout: 1,500,000,000 becomes 1.
    // With neither, the column stays null.
    std::optional<int64_t> date = message.rawDate;
    if (!date && message.dateNs) {
        date = generation_ == ChatDbGeneration::current ? *message.dateNs
                                                        : *message.dateNs / 1'000'000'000;
    }
    // rawBody is taken as it is and wins over bodyText, which is encoded first. With neither,
    // hasBody makes the column null.
    const bool hasBody = message.rawBody || message.bodyText;
    const std::vector<uint8_t> body = message.rawBody ? *message.rawBody
                                      : message.bodyText
                                          ? typedstreamBody(*message.bodyText, message.bodyClass)
                                          : std::vector<uint8_t>{};

    bindOptionalText(insertMessage_, 1, guid);
    bindOptionalText(insertMessage_, 2, message.text);
    sqlite3_bind_int64(insertMessage_, 3, message.handleId);
    if (hasBody) {
        sqlite3_bind_blob(insertMessage_, 4, body.data(), static_cast<int>(body.size()),
                          SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(insertMessage_, 4);
    }
    if (date) {
        sqlite3_bind_int64(insertMessage_, 5, *date);
    } else {
        sqlite3_bind_null(insertMessage_, 5);
    }
    sqlite3_bind_int64(insertMessage_, 6, message.isFromMe ? 1 : 0);
    sqlite3_bind_int64(insertMessage_, 7, message.itemType);
    bindOptionalText(insertMessage_, 8, message.associatedGuid);
    sqlite3_bind_int64(insertMessage_, 9, message.associatedType);
    // The older statement has no tenth placeholder, so the emoji is bound only for the current
    // layout.
    if (generation_ == ChatDbGeneration::current)
        bindOptionalText(insertMessage_, 10, message.emoji);
    // The id is kept here because the join inserts below change the connection's last row id.
    const int64_t id = stepInsert(db_, insertMessage_);
    // The join statement is cleared after every insert, so all its values are bound again for each
    // chat.
    for (int64_t chat : message.chats) {
        sqlite3_bind_int64(insertChatMessage_, 1, chat);
        sqlite3_bind_int64(insertChatMessage_, 2, id);
        if (generation_ == ChatDbGeneration::current) {
            // Repeats exactly what was stored in the message's date column, with 0, the column's
            // own default, for a message without a date.
            sqlite3_bind_int64(insertChatMessage_, 3, date.value_or(0));
        }
        stepInsert(db_, insertChatMessage_);
    }
    return id;
}

// The message must already exist, as its row id is needed for the link. Calling this several times
// for one message gives it several attachments.
int64_t ChatDbBuilder::addAttachment(int64_t messageId, const AttachmentRow& attachment) {
    // A fresh number for every attachment keeps the guid unique, which the table requires.
    bindOptionalText(insertAttachment_, 1, "AT7ACHMENT-" + std::to_string(++generatedGuids_));
    bindOptionalText(insertAttachment_, 2, attachment.filename);
    bindOptionalText(insertAttachment_, 3, attachment.mimeType);
    bindOptionalText(insertAttachment_, 4, attachment.transferName);
    sqlite3_bind_int64(insertAttachment_, 5, attachment.totalBytes);
    const int64_t id = stepInsert(db_, insertAttachment_);
    // The attachment becomes visible to queries by message only through this second row.
    sqlite3_bind_int64(insertMessageAttachment_, 1, messageId);
    sqlite3_bind_int64(insertMessageAttachment_, 2, id);
    stepInsert(db_, insertMessageAttachment_);
    return id;
}

// Groups the inserts that follow into one transaction, which is much faster than letting SQLite
// commit each one. It must be paired with commit, and a second begin before that throws.
void ChatDbBuilder::begin() {
    exec("BEGIN;");
}
// Makes the rows added since begin visible to other connections.
void ChatDbBuilder::commit() {
    exec("COMMIT;");
}
// Call this outside begin and commit, since SQLite refuses to switch to the write-ahead log within
// a transaction.
void ChatDbBuilder::useWriteAheadLog() {
    // Writes stay in the log: the app checkpoints on its own schedule, not ours.
    exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
}

}  // namespace olvex::fixtures
