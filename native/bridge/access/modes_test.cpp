#include "access/modes.h"

#include <gtest/gtest.h>

#include "frame/failure.h"
#include "frame/testing/failure_of.h"

namespace olvex {
namespace {

using testing::failureOf;
using testing::usageMessage;

AppModes modes(AppMode calendar, AppMode reminders, AppMode contacts, AppMode notes,
               AppMode messages) {
    return {{"calendar", calendar}, {"reminders", reminders}, {"contacts", contacts},
            {"notes", notes},       {"messages", messages}};
}

using enum AppMode;

TEST(ModesSpec, BothFormsStartFromTheDefaults) {
    const AppModes notesRead = modes(act, act, read, read, off);
    EXPECT_EQ(parseModesSpec("notes=read"), notesRead);
    EXPECT_EQ(parseModesSpec(R"({"notes":"read"})"), notesRead);
    EXPECT_EQ(parseModesSpec("  Notes = READ ,, messages=act,"), modes(act, act, read, read, act));
    EXPECT_EQ(parseModesSpec(",,,"), DEFAULT_APP_MODES);
    EXPECT_EQ(parseModesSpec("notes=off,notes=act"), modes(act, act, read, act, off));
    EXPECT_EQ(parseModesSpec("calendar=off\n"), modes(off, act, read, off, off));
    // Unicode white space counts too: a no-break space and an ideographic space.
    EXPECT_EQ(parseModesSpec("\u00A0notes\u3000=read"), modes(act, act, read, read, off));
}

TEST(ModesSpec, ContactsNeverHoldAct) {
    EXPECT_EQ(parseModesSpec("contacts=act").at("contacts"), read);
    EXPECT_EQ(parseModesSpec(R"({"contacts":"ACT"})").at("contacts"), read);
    EXPECT_EQ(applyModesUpdate(Json{{"contacts", "act"}}, DEFAULT_APP_MODES).at("contacts"), read);
}

TEST(ModesSpec, RejectsWithTheRightMessage) {
    struct Case {
        const char* spec;
        const char* message;
    };
    const Case cases[] = {
        {"", "--modes cannot be empty."},
        {" \n\t", "--modes cannot be empty."},
        {"notes", "--modes expects JSON or comma-separated app=mode pairs (for example "
                  "notes=read,messages=off)."},
        {"=read", "Unknown app \"\" in modes."},
        {"notes=read, Mail =read", "Unknown app \" Mail \" in modes."},
        {"notes=", "Mode for notes must be off, read or act."},
        {"notes=write", "Mode for notes must be off, read or act."},
        {"{notes", "--modes JSON must be an object mapping app names to off, read or act."},
        {"[1]", "--modes expects JSON or comma-separated app=mode pairs (for example "
                "notes=read,messages=off)."},
        {R"({"modes":{"notes":"read"}})", "Unknown app \"modes\" in modes."},
        {R"({"notes":true})", "Mode for notes must be off, read or act."},
        {R"({" NOTES ":1})", "Mode for notes must be off, read or act."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(usageMessage([&] { parseModesSpec(c.spec); }), c.message) << c.spec;
    }
}

TEST(ModesUpdate, AFailureLeavesTheCallersMapAlone) {
    AppModes current = modes(off, off, off, read, read);
    const AppModes before = current;
    EXPECT_EQ(usageMessage([&] {
                  current = applyModesUpdate(Json{{"calendar", "act"}, {"notes", "bogus"}}, current);
              }),
              "Mode for notes must be off, read or act.");
    EXPECT_EQ(current, before);
    EXPECT_EQ(applyModesUpdate(Json::object(), current), current);
}

TEST(ModesArgument, RemovesEveryModesWordAndKeepsOptionValues) {
    ModesSplit split = extractModesArg({"notes", "--modes", "notes=read", "list", "--limit", "3"});
    EXPECT_EQ(split.modes, parseModesSpec("notes=read"));
    EXPECT_EQ(split.remaining, (std::vector<std::string>{"notes", "list", "--limit", "3"}));

    split = extractModesArg({"notes", "create", "--title", "--modes", "--body", "x"});
    EXPECT_FALSE(split.modes.has_value());
    EXPECT_EQ(split.remaining,
              (std::vector<std::string>{"notes", "create", "--title", "--modes", "--body", "x"}));

    split = extractModesArg({"--modes=notes=act", "--head", "--modes", "messages=read"});
    EXPECT_EQ(split.modes, parseModesSpec("messages=read"));  // the last one wins
    EXPECT_EQ(split.remaining, (std::vector<std::string>{"--head"}));

    EXPECT_EQ(usageMessage([] { extractModesArg({"notes", "list", "--modes"}); }),
              "--modes needs a value.");
    EXPECT_EQ(usageMessage([] { extractModesArg({"--modes", "bad", "--modes", "notes=read"}); }),
              "--modes expects JSON or comma-separated app=mode pairs (for example "
              "notes=read,messages=off).");
    EXPECT_FALSE(extractModesArg({"notes", "list"}).modes.has_value());
}

TEST(ModeCheck, AllowsWhatTheModeAllows) {
    const AppModes notesRead = parseModesSpec("notes=read");
    EXPECT_NO_THROW(enforceMode("notes", true, std::nullopt));
    EXPECT_NO_THROW(enforceMode("notes", false, std::nullopt));
    EXPECT_NO_THROW(enforceMode("notes", true, notesRead));
    Failure refused = failureOf([&] { enforceMode("notes", false, notesRead); });
    EXPECT_EQ(refused.code, "disabled");
    EXPECT_EQ(refused.message, "Apple Notes is set to read in Settings > Connections.");
    EXPECT_EQ(failureOf([&] { enforceMode("messages", true, notesRead); }).message,
              "Apple Messages is set to off in Settings > Connections.");
    EXPECT_EQ(failureOf([&] { enforceMode("mail", true, notesRead); }).message,
              "Apple mail is set to off in Settings > Connections.");

    EXPECT_FALSE(allowsOperation("notes", true, AppModes{}));
    EXPECT_TRUE(allowsOperation("calendar", false, DEFAULT_APP_MODES));
    EXPECT_FALSE(allowsOperation("contacts", false, DEFAULT_APP_MODES));
    EXPECT_TRUE(allowsOperation("contacts", true, DEFAULT_APP_MODES));
}

TEST(ModesDictionary, WritesTheTextForms) {
    EXPECT_EQ(modesDictionary(DEFAULT_APP_MODES),
              (std::map<std::string, std::string>{{"calendar", "act"},
                                                  {"contacts", "read"},
                                                  {"messages", "off"},
                                                  {"notes", "off"},
                                                  {"reminders", "act"}}));
}

}  // namespace
}  // namespace olvex
