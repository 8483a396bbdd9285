#include "frame/validators.h"

#include <gtest/gtest.h>

#include "frame/failure.h"
#include "frame/testing/failure_of.h"

namespace olvex {
namespace {

using testing::usageMessage;

TEST(Validators, AlertMinutesReadsTheWholeTextAsADecimalInRange) {
    EXPECT_EQ(alertMinutes("0"), 0);
    EXPECT_EQ(alertMinutes("40320"), 40320);
    EXPECT_EQ(alertMinutes("15.5"), 15.5);
    EXPECT_EQ(alertMinutes("+1e1"), 10);
    EXPECT_EQ(alertMinutes("5."), 5);
    EXPECT_EQ(alertMinutes(".5"), 0.5);
    EXPECT_EQ(alertMinutes("1E+2"), 100);
    for (const char* bad : {"-1", "40321", " 15", "15 ", "fifteen", "", "nan", "inf", "0x10", ".",
                            "+", "1e", "1e+", "1.2.3", "e5", "+-1", "1,5"}) {
        EXPECT_EQ(usageMessage([&] { alertMinutes(bad); }),
                  "--alert is minutes before the start, from 0 to 40320 (4 weeks).")
            << bad;
    }
}

TEST(Validators, PriorityRepeatAndSpanTakeOnlyTheirLowerCaseWords) {
    EXPECT_EQ(priority("none"), 0);
    EXPECT_EQ(priority("high"), 1);
    EXPECT_EQ(priority("medium"), 5);
    EXPECT_EQ(priority("low"), 9);
    EXPECT_EQ(usageMessage([] { priority("High"); }), "--priority is none, low, medium or high.");

    EXPECT_EQ(repeatRule("daily").frequency, RepeatFrequency::daily);
    EXPECT_EQ(repeatRule("yearly").frequency, RepeatFrequency::yearly);
    RepeatRule weekly = repeatRule("weekly");
    EXPECT_EQ(weekly.frequency, RepeatFrequency::weekly);
    EXPECT_EQ(weekly.interval, 1);
    for (const char* bad : {"Weekly", "fortnightly", ""}) {
        EXPECT_EQ(usageMessage([&] { repeatRule(bad); }),
                  "--repeat is daily, weekly, monthly or yearly.");
    }

    EXPECT_EQ(span(Arguments::parse({})), Span::thisEvent);
    EXPECT_EQ(span(Arguments::parse({"--span", "this"})), Span::thisEvent);
    EXPECT_EQ(span(Arguments::parse({"--span", "future"})), Span::futureEvents);
    EXPECT_EQ(usageMessage([] {
                  span(Arguments::parse({"--span", "This"}));
              }),
              "--span is this or future.");
}

TEST(Validators, NotesFormatDefaultsToPlain) {
    EXPECT_EQ(notesFormat(Arguments::parse({})), "plain");
    EXPECT_EQ(notesFormat(Arguments::parse({"--format", "html"})), "html");
    EXPECT_EQ(usageMessage([] {
                  notesFormat(Arguments::parse({"--format", "HTML"}));
              }),
              "--format is plain or html.");
    EXPECT_EQ(usageMessage([] {
                  notesFormat(Arguments::parse({"--format", ""}));
              }),
              "--format is plain or html.");
}

TEST(Validators, FullLinkNeedsAScheme) {
    for (const char* good : {"https://example.com/a?b=c", "mailto:ann@example.com",
                             "x-apple-reminderkit://REMCDReminder/1", "tel:+15550100"}) {
        EXPECT_EQ(fullLink(good), good);
    }
    for (const char* bad : {"example.com", "/agenda/today", "://nothing", "https://a b", "1http:x",
                            "ht tp://x", "a_b:c", "https"}) {
        EXPECT_EQ(usageMessage([&] { fullLink(bad); }),
                  "--url needs a full link, such as https://example.com/agenda.")
            << bad;
    }
}

}  // namespace
}  // namespace olvex
