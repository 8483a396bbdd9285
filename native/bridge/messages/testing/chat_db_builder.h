#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace olvex::fixtures {

// Which store layout to write. Old stores kept dates in seconds and had no reaction emoji
// column; current ones count nanoseconds and have message.associated_message_emoji.
enum class ChatDbGeneration { secondsDates, current };

// The archived class of the message string inside attributedBody.
enum class BodyStringClass {
    string,         // NSAttributedString over NSString, as plain messages are stored
    mutableString,  // NSMutableAttributedString over NSMutableString (then NSString)
    mutableOnly,    // a chain naming NSMutableString and never NSString
};

// An attributedBody blob in the typedstream archive layout the Messages app writes.
std::vector<uint8_t> typedstreamBody(const std::string& text,
                                     BodyStringClass stringClass = BodyStringClass::string);

struct ChatRow {
    std::string guid{};  // e.g. iMessage;-;+14155550100 or iMessage;+;chat1234
    std::optional<std::string> chatIdentifier{};
    std::optional<std::string> displayName{};
    std::optional<std::string> serviceName = std::string("iMessage");
    int64_t style = 45;              // 43 = group, 45 = one-to-one
    std::vector<int64_t> handles{};  // handle row ids, joined in this order
};

struct MessageRow {
    std::optional<std::string> guid{};      // generated when absent
    std::optional<std::string> text{};      // the text column
    std::optional<std::string> bodyText{};  // written into attributedBody as typedstream
    BodyStringClass bodyClass = BodyStringClass::string;
    std::optional<std::vector<uint8_t>> rawBody{};  // attributedBody bytes as given
    // Nanoseconds since 2001-01-01Z; written in the generation's unit. Absent = NULL date.
    std::optional<int64_t> dateNs{};
    std::optional<int64_t> rawDate{};  // the date column exactly (overrides dateNs)
    bool isFromMe = false;
    int64_t handleId = 0;                         // 0 = none, as the app stores it
    int64_t itemType = 0;                         // 0 = ordinary message
    int64_t associatedType = 0;                   // reaction kind
    std::optional<std::string> associatedGuid{};  // e.g. p:0/<target guid>
    std::optional<std::string> emoji{};           // ignored by the seconds generation
    std::vector<int64_t> chats{};                 // chat row ids to join the message to
};

struct AttachmentRow {
    std::optional<std::string> transferName{};
    std::optional<std::string> filename{};  // a path, as the app keeps it
    std::optional<std::string> mimeType{};
    int64_t totalBytes = 0;
};

// Writes a chat.db in the Messages app's own layout. Rows are written as they are added; the
// file is complete when the builder is destroyed (or `close` is called).
class ChatDbBuilder {
  public:
    ChatDbBuilder(const std::string& path, ChatDbGeneration generation);
    ~ChatDbBuilder();
    ChatDbBuilder(const ChatDbBuilder&) = delete;
    ChatDbBuilder& operator=(const ChatDbBuilder&) = delete;

    int64_t addHandle(const std::string& id, const std::string& service = "iMessage");
    int64_t addChat(const ChatRow& chat);
    void joinChatHandle(int64_t chatId, int64_t handleId);
    int64_t addMessage(const MessageRow& message);
    int64_t addAttachment(int64_t messageId, const AttachmentRow& attachment);

    // Groups many inserts into one transaction (for large stores).
    void begin();
    void commit();
    // Switches the store to write-ahead logging, as the Messages app keeps it.
    void useWriteAheadLog();
    void close();

    ChatDbGeneration generation() const { return generation_; }
    sqlite3* handle() const { return db_; }

  private:
    void exec(const std::string& sql);
    sqlite3_stmt* prepare(const std::string& sql);

    ChatDbGeneration generation_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insertHandle_ = nullptr;
    sqlite3_stmt* insertChat_ = nullptr;
    sqlite3_stmt* insertChatHandle_ = nullptr;
    sqlite3_stmt* insertMessage_ = nullptr;
    sqlite3_stmt* insertChatMessage_ = nullptr;
    sqlite3_stmt* insertAttachment_ = nullptr;
    sqlite3_stmt* insertMessageAttachment_ = nullptr;
    int64_t generatedGuids_ = 0;
};

// <home>/Library/Messages/chat.db, with its folders made.
std::string chatDbPathIn(const std::string& home);

// Nanoseconds since 2001-01-01Z of a UTC date and time.
int64_t referenceNs(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                    int64_t nanos = 0);

}  // namespace olvex::fixtures
