#include "messages/message_rows.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace olvex {
namespace {

constexpr const char* kAttachmentsCount =
    "  (SELECT COUNT(*) FROM message_attachment_join maj WHERE maj.message_id = m.ROWID) AS "
    "attachments_count";

std::string lines(const std::vector<std::string>& columns) {
    std::string sql = "SELECT\n";
    for (const auto& column : columns) sql += column + "\n";
    return sql;
}

// The position of the column whose line starts with `text`, counted from 0 after "SELECT".
int placeOf(const std::string& sql, const std::string& text) {
    std::istringstream in(sql);
    std::string line;
    std::getline(in, line);  // SELECT
    for (int place = 0; std::getline(in, line); ++place) {
        if (line.rfind("  " + text, 0) == 0) return place;
    }
    return -1;
}

TEST(MessageColumns, EachReaderSelectsItsColumnsInTheSharedOrder) {
    const MessageColumns search{.chat = true};
    EXPECT_EQ(
        search.selectSql(),
        lines({"  m.ROWID,", "  m.guid,", "  m.text,", "  m.attributedBody,", "  m.date,",
               "  m.is_from_me,", "  h.id,", "  c.ROWID,", "  c.guid,", "  c.chat_identifier,",
               "  c.display_name,", "  c.style,", kAttachmentsCount}));

    const MessageColumns page{.reaction = true, .emoji = "NULL"};
    EXPECT_EQ(page.selectSql(),
              lines({"  m.ROWID,", "  m.guid,", "  m.text,", "  m.attributedBody,", "  m.date,",
                     "  m.is_from_me,", "  m.associated_message_type,",
                     "  m.associated_message_guid,", "  NULL,", "  h.id,", kAttachmentsCount}));

    const MessageColumns since{
        .reaction = true, .chat = true, .named = true, .emoji = "m.associated_message_emoji"};
    EXPECT_EQ(
        since.selectSql(),
        lines({"  m.ROWID,", "  m.guid,", "  m.text,", "  m.attributedBody,", "  m.date,",
               "  m.is_from_me,", "  m.associated_message_type,", "  m.associated_message_guid,",
               "  m.associated_message_emoji,", "  h.id AS handle_id,", "  c.ROWID AS chat_rowid,",
               "  c.guid AS chat_guid,", "  c.chat_identifier,", "  c.display_name,", "  c.style,",
               kAttachmentsCount}));
}

TEST(MessageColumns, TheColumnNumbersNameTheSelectedColumns) {
    for (const MessageColumns& columns :
         {MessageColumns{}, MessageColumns{.chat = true}, MessageColumns{.reaction = true},
          MessageColumns{.reaction = true, .chat = true, .named = true}}) {
        const std::string sql = columns.selectSql();
        SCOPED_TRACE(sql);
        EXPECT_EQ(placeOf(sql, "m.date"), MessageColumns::date);
        EXPECT_EQ(placeOf(sql, "m.is_from_me"), MessageColumns::fromMe);
        EXPECT_EQ(placeOf(sql, "h.id"), columns.handle());
        EXPECT_EQ(placeOf(sql, "(SELECT COUNT(*)"), columns.attachmentsCount());
        if (columns.reaction) {
            EXPECT_EQ(placeOf(sql, "m.associated_message_guid"), MessageColumns::reactionTarget);
            EXPECT_EQ(placeOf(sql, "NULL"), MessageColumns::reactionEmoji);
        }
        if (columns.chat) {
            EXPECT_EQ(placeOf(sql, "c.guid"), columns.chatGuid());
            EXPECT_EQ(placeOf(sql, "c.display_name"), columns.chatDisplayName());
            EXPECT_EQ(placeOf(sql, "c.style"), columns.chatStyle());
        }
    }
}

}  // namespace
}  // namespace olvex
