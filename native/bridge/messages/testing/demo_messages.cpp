#include "messages/testing/demo_messages.h"

#include "messages/testing/chat_db_builder.h"

namespace olvex::fixtures {

void writeDemoMessages(const std::string& home) {
    ChatDbBuilder db(chatDbPathIn(home), ChatDbGeneration::current);
    db.begin();
    const int64_t maya = db.addHandle("+14155550100");
    const int64_t jonas = db.addHandle("jonas.berg@example.com");
    const int64_t priya = db.addHandle("+14155550142");
    const int64_t pharmacy = db.addHandle("+14155550199", "SMS");

    const int64_t mayaChat = db.addChat(
        {.guid = "iMessage;-;+14155550100", .chatIdentifier = "+14155550100", .handles = {maya}});
    const int64_t hike = db.addChat({.guid = "iMessage;+;chat584021963",
                                     .chatIdentifier = "chat584021963",
                                     .displayName = "Weekend hike",
                                     .style = 43,
                                     .handles = {maya, jonas, priya}});
    const int64_t pharmacyChat = db.addChat({.guid = "SMS;-;+14155550199",
                                             .chatIdentifier = "+14155550199",
                                             .serviceName = "SMS",
                                             .handles = {pharmacy}});

    auto at = [](int day, int hour, int minute) {
        return referenceNs(2026, 11, day, hour, minute);
    };

    db.addMessage({.guid = "DEMO-1",
                   .text = "Are we still on for dinner on Thursday?",
                   .dateNs = at(16, 17, 2),
                   .handleId = maya,
                   .chats = {mayaChat}});
    db.addMessage({.guid = "DEMO-2",
                   .text = "Yes! 7pm at the Italian place on Valencia.",
                   .dateNs = at(16, 17, 5),
                   .isFromMe = true,
                   .chats = {mayaChat}});
    db.addMessage({.guid = "DEMO-3",
                   .text = "Loved \u201cYes! 7pm at the Italian place on Valencia.\u201d",
                   .dateNs = at(16, 17, 6),
                   .handleId = maya,
                   .associatedType = 2000,
                   .associatedGuid = "p:0/DEMO-2",
                   .chats = {mayaChat}});
    // Newer Macs keep the text only inside the attributed body.
    db.addMessage({.guid = "DEMO-4",
                   .bodyText = "Can you bring the board game? The one with the trains.",
                   .dateNs = at(17, 9, 41),
                   .handleId = maya,
                   .chats = {mayaChat}});
    db.addMessage({.guid = "DEMO-5",
                   .bodyText = "Ticket to Ride it is \U0001F682",
                   .dateNs = at(17, 9, 44),
                   .isFromMe = true,
                   .chats = {mayaChat}});

    db.addMessage({.guid = "DEMO-6",
                   .text = "Saturday: Mount Tam, meet at the trailhead at 8?",
                   .dateNs = at(17, 20, 15),
                   .handleId = jonas,
                   .chats = {hike}});
    db.addMessage({.guid = "DEMO-7",
                   .bodyText = "I'm in. Bringing snacks.",
                   .dateNs = at(17, 20, 18),
                   .handleId = priya,
                   .chats = {hike}});
    db.addMessage({.guid = "DEMO-8",
                   .dateNs = at(17, 20, 19),
                   .handleId = priya,
                   .itemType = 1,
                   .chats = {hike}});  // a system item: Priya named the conversation
    const int64_t photo = db.addMessage({.guid = "DEMO-9",
                                         .text = "\uFFFC",
                                         .bodyText = "\uFFFC",
                                         .dateNs = at(17, 20, 30),
                                         .handleId = maya,
                                         .chats = {hike}});
    db.addAttachment(photo, {.transferName = "trail-map.jpeg",
                             .filename = "~/Library/Messages/Attachments/4f/15/trail-map.jpeg",
                             .mimeType = "image/jpeg",
                             .totalBytes = 482113});
    db.addMessage({.guid = "DEMO-10",
                   .text = "Reacted \u26F0\uFE0F to \u201cSaturday: Mount Tam\u201d",
                   .dateNs = at(17, 20, 31),
                   .isFromMe = true,
                   .associatedType = 2006,
                   .associatedGuid = "p:0/DEMO-6",
                   .emoji = "\u26F0\uFE0F",
                   .chats = {hike}});
    db.addMessage({.guid = "DEMO-11",
                   .text = "See you all at 8. Caf\u00E9 afterwards?",
                   .dateNs = at(18, 7, 55),
                   .isFromMe = true,
                   .chats = {hike}});

    db.addMessage({.guid = "DEMO-12",
                   .text = "Your prescription is ready for pickup.",
                   .dateNs = at(18, 10, 12),
                   .handleId = pharmacy,
                   .chats = {pharmacyChat}});
    db.commit();
}

}  // namespace olvex::fixtures
