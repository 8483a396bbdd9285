/*
 * Sends a message through the Messages app, either to a recipient on a chosen service or to an
 * existing chat. The options are checked first, so a bad combination fails before any script runs.
 * One of two fixed AppleScript handlers is then called with the user's text as arguments, and the
 * reply is built from the options and the current time, not from the script's answer.
 */
#include <string>

#include "messages/messages_handlers.h"
#include "stores/applescript_runner.h"
#include "time/moment.h"

namespace olvex {
namespace {

// The handle and body arrive as handler parameters and are not pasted into the source, so quotes
// in them cannot change the script. Any serviceKind other than "sms" selects iMessage.
const std::string& recipientScript() {
    static const std::string source =
        "on olvex_run(recipientHandle, bodyText, serviceKind)\n"
        "  tell application id \"com.apple.MobileSMS\"\n"
        "    if serviceKind is \"sms\" then\n"
        "      set targetService to 1st account whose service type = SMS\n"
        "    else\n"
        "      set targetService to 1st account whose service type = iMessage\n"
        "    end if\n"
        "    set targetBuddy to participant recipientHandle of targetService\n"
        "    send bodyText to targetBuddy\n"
        "    return recipientHandle\n"
        "  end tell\n"
        "end olvex_run";
    return source;
}

// Looks the chat up by its id, so no service has to be chosen.
const std::string& chatScript() {
    static const std::string source =
        "on olvex_run(chatId, bodyText)\n"
        "  tell application id \"com.apple.MobileSMS\"\n"
        "    set targetChat to text chat id chatId\n"
        "    send bodyText to targetChat\n"
        "    return id of targetChat\n"
        "  end tell\n"
        "end olvex_run";
    return source;
}

// `arguments` must follow the parameter order of the handler in `source`, as they are passed by
// position.
SubroutineCall messagesCall(const std::string& source, std::vector<std::string> arguments,
                            std::string notFoundMessage) {
    SubroutineCall call;
    call.source = source;
    call.handler = "olvex_run";
    call.args = std::move(arguments);
    call.appName = "Messages";
    call.bundleId = "com.apple.MobileSMS";
    call.notFoundMessage = std::move(notFoundMessage);
    call.retryOnNotRunning = true;
    return call;
}

// An empty option counts as absent, so an empty --to beside a real --chat is accepted as a chat
// send.
bool supplied(const std::optional<std::string>& value) {
    return value && !value->empty();
}

}  // namespace

Json messagesSend(PlatformContext& context, const Arguments& args) {
    const std::string body = args.required("body");
    const auto to = args.value("to");
    const auto chat = args.value("chat");
    // The two are equal when both or neither are given, and both cases are refused.
    if (supplied(to) == supplied(chat))
        throw usageFailure("Provide exactly one of --to or --chat.");
    const auto service = args.value("service");
    if (service && *service != "imessage" && *service != "sms") {
        throw usageFailure("--service is imessage or sms.");
    }
    // A chat already has its service, and chatScript takes no such parameter.
    if (service && supplied(chat)) throw usageFailure("Use --service only with --to, not --chat.");

    if (supplied(chat)) {
        // The script's answer (the chat's id) is not needed: success is what counts.
        runAppleScriptSubroutine(context.automation,
                                 messagesCall(chatScript(), {*chat, body}, UNKNOWN_CHAT_MESSAGE),
                                 context.clock);
        return Json{{"sent", true}, {"chat_ref", *chat}, {"sent_at", stamp(now())}};
    }
    // Without --service the message goes by iMessage, and the reply reports that choice.
    const std::string kind = service.value_or("imessage");
    const std::string notFound = "Could not find an active " +
                                 std::string(kind == "sms" ? "SMS" : "iMessage") +
                                 " account or recipient \"" + *to + "\" in Messages.";
    runAppleScriptSubroutine(context.automation,
                             messagesCall(recipientScript(), {*to, body, kind}, notFound),
                             context.clock);
    return Json{{"sent", true}, {"to", *to}, {"service", kind}, {"sent_at", stamp(now())}};
}

}  // namespace olvex
