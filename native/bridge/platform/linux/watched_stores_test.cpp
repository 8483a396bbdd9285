// The stores of a long-running process, which watch their folders, answer after every kind of
// change exactly as stores made afresh for the call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/linux/address_book/vcard_contact_store.h"
#include "platform/linux/calendar_store/testing/reminder_text.h"
#include "platform/linux/calendar_store/testing/todo_files.h"
#include "platform/linux/calendar_store/vdir_event_store.h"
#include "platform/profile.h"
#include "platform/testing/file_text.h"
#include "platform/testing/file_times.h"
#include "platform/testing/scoped_home.h"
#include "time/testing/scoped_time_zone.h"
#include "time/testing/utc.h"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;
using olvex::testing::utc;

// `day` is the bare date, YYYYMMDD: event("linked", "20261115", "Linked") runs from
// 20261115T090000Z to 20261115T100000Z. The lines end in CRLF, as iCalendar asks.
std::string event(const std::string& uid, const std::string& day, const std::string& title) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTART:" + day + "T090000Z\r\nDTEND:" + day + "T100000Z\r\nSUMMARY:" + title +
           "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The whole name goes into the family part of N as well as into FN, since `answers` prints
// familyName: a card with a changed name then shows in the compared text.
std::string card(const std::string& uid, const std::string& name) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nN:" + name + ";;;;\r\nFN:" + name +
           "\r\nEMAIL:" + uid + "@example.com\r\nEND:VCARD\r\n";
}

// An existing file is truncated and written in place, so it stays the same inode and links to it
// still lead to it. The stream is a temporary, closed at the end of the statement, so the text is
// in the file before the next call reads it.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// One home folder with two stores that follow its changes for the whole test. Each check compares
// them with stores made on the spot from the same files, so no expected answer has to be written
// out in full.
class WatchedStoresTest : public ::testing::Test {
  public:
    // The members are built before this body runs, so the watched stores already exist while the
    // tree is written; they are told to follow changes only once it is complete.
    WatchedStoresTest() {
        for (const char* account : {"iCloud", "Work"}) {
            for (const char* c : {"one", "two"}) {
                // The folder name carries its account, as in "iCloud-one", so a title or uid found
                // in the answers tells which account and collection it was written to.
                const std::string id = std::string(account) + "-" + c;
                write(calendars() / account / id / "displayname", id + " title");
                write(lists() / account / id / "displayname", id + " list");
                for (int i = 0; i < 4; ++i) {
                    // For i from 0 to 3 the uids run from "iCloud-one-0" to "iCloud-one-3" and the
                    // days from 20261110 to 20261113.
                    const std::string uid = id + "-" + std::to_string(i);
                    write(calendars() / account / id / (uid + ".ics"),
                          event(uid, "2026111" + std::to_string(i), "Event " + uid));
                    write(lists() / account / id / (uid + ".ics"),
                          testing::todoFile(uid, "2026111" + std::to_string(i), "Todo " + uid));
                    // Cards lie both directly in the account's folder and in a collection below
                    // it; the "-c" keeps the uids of the two apart.
                    write(book() / account / (uid + ".vcf"), card(uid, "Ann " + uid));
                    write(book() / account / id / (uid + "-c.vcf"),
                          card(uid + "-c", "Ann C" + uid));
                }
            }
        }
        // The real-world exports, in a calendar, a list and an address book of their own.
        fs::create_directories(calendars() / "Local/exports");
        // copy_file makes no folders, so the targets of both copies must exist first. The exports
        // get no displayname, which leaves "exports", the folder's name, as the title the test
        // looks for.
        fs::create_directories(book() / "Local");
        for (const auto& seed : fs::directory_iterator(fs::path(OLVEX_ICAL_SEEDS)))
            fs::copy_file(seed.path(), calendars() / "Local/exports" / seed.path().filename());
        for (const auto& [name, text] : testing::realWorldTodos())
            write(lists() / "Local/exports" / name, text);
        for (const auto& seed : fs::directory_iterator(fs::path(OLVEX_VCARD_SEEDS)))
            fs::copy_file(seed.path(), book() / "Local" / seed.path().filename());
        // Items reached through links, to files and to folders outside the store.
        write(shared() / "linked.ics", event("linked", "20261115", "Linked"));
        write(shared() / "linked.vcf", card("linked", "Ann Linked"));
        write(shared() / "todo" / "linked.ics", testing::todoFile("linked", "20261115", "Linked"));
        // Absolute links to regular files, then a list whose folder is itself a link: there the
        // items are plain files, and it is the folder that lies outside the store.
        fs::create_symlink(shared() / "linked.ics", calendars() / "iCloud/iCloud-one/linked.ics");
        fs::create_symlink(shared() / "linked.vcf", book() / "iCloud/linked.vcf");
        fs::create_directory_symlink(shared() / "todo", lists() / "Work/Work-linked");
        // A relative link, and a link to a link.
        write(shared() / "relative.ics", event("relative", "20261115", "Relative"));
        // The link is resolved from the folder that holds it: four steps up from Work-one pass
        // Work, the calendars folder and its parent, and end at the home folder. This needs
        // calendars() to lie exactly two levels below home.
        fs::create_symlink("../../../../shared/relative.ics",
                           calendars() / "Work/Work-one/relative.ics");
        write(shared() / "chained.vcf", card("chained", "Ann Chained"));
        write(shared() / "chained.ics", event("chained", "20261115", "Chained"));
        // The store's entry leads to chain.ics, which is a link too. WatchedListings covers a link
        // only when it leads straight to a regular file; linkTarget gives nothing for this one, so
        // a look that meets it is not kept.
        fs::create_symlink(shared() / "chained.ics", shared() / "chain.ics");
        fs::create_symlink(shared() / "chain.ics", calendars() / "Work/Work-two/chained.ics");
        fs::create_symlink(shared() / "chained.vcf", shared() / "chain.vcf");
        fs::create_symlink(shared() / "chain.vcf", book() / "Work/Work-one/chained.vcf");
        // This call is what sets the watched stores apart from those made in expectFreshAnswers,
        // which never get it.
        watchedEvents_.followChanges();
        watchedContacts_.followChanges();
    }

    fs::path calendars() const { return calendarsFolder(home_.path()); }
    fs::path lists() const { return remindersFolder(home_.path()); }
    fs::path book() const { return addressBookFolder(home_.path()); }
    fs::path shared() const { return home_.path() / "shared"; }

    // Puts the results of the different reading calls into one text, so a single comparison covers
    // calendars, events, reminders and contacts, and their order too. An absent value prints as
    // "-", which tells it from an empty one.
    static std::string answers(EventStore& events, ContactStore& contacts) {
        std::ostringstream out;
        // A line reads identifier, title, whether it may be modified as 1 or 0, and source:
        // "Work/Work-two|Work-two title|0|Work" is a read-only calendar.
        for (auto type : {EntityType::event, EntityType::reminder}) {
            for (const auto& c : events.calendars(type))
                out << c.identifier << '|' << c.title << '|' << c.allowsContentModifications << '|'
                    << c.sourceTitle.value_or("-") << '\n';
        }
        // The calendar's identifier and title are printed with each event, so an event still tied
        // to an old displayname or folder differs even if the list of calendars is right.
        auto print = [&](const Event& e) {
            out << e.eventIdentifier << '|' << e.calendar->identifier << '|' << e.calendar->title
                << '|' << e.title.value_or("-") << '|' << e.startDate << '\n';
        };
        for (const auto& e : events.events(utc(2020, 1, 1), utc(2030, 1, 1), std::nullopt))
            print(e);
        // A limited listing that keeps some, as a search does.
        out << "earliest\n";
        // "Event Work-one-2" falls into the range but is refused by the predicate, so the store
        // has to look past refused events to fill the three places.
        for (const auto& e : events.earliestEvents(
                 utc(2026, 11, 12), utc(2026, 12, 1), std::nullopt, 3, [](const Event& e) {
                     return e.title.value_or("").find("Work") == std::string::npos;
                 }))
            print(e);
        for (bool completed : {false, true}) {
            // `out` is read when this function returns, so the callback has to run before that.
            events.fetchReminders({completed, {}, {}}, [&](FetchedReminders found) {
                if (!found) return;
                for (const auto& r : *found)
                    out << r.calendar->identifier << '|' << r.calendar->title << '|'
                        << testing::describe(r);
            });
        }
        // The queries go from single letters to a whole name. "Ann C" is aimed at the cards in
        // collections, named like "Ann CiCloud-one-0".
        for (const char* query : {"Ann", "Ann C", "Ann Linked", "a", "e", "o"}) {
            for (const auto& c : contacts.unifiedContactsMatching(
                     {ContactPredicateKind::matchingName, query},
                     {ContactKey::fullNameFormatter, ContactKey::emailAddresses}))
                out << c.identifier << '|' << c.familyName << '\n';
        }
        return out.str();
    }

    // What stores made for the call answer, which the watched ones must answer too, twice (the
    // second time on a store that did not change), showing `shown`.
    void expectFreshAnswers(const std::string& step, const std::string& shown) {
        // Made anew at each step, after the change, so nothing they answer can stem from an
        // earlier state of the files.
        VdirEventStore events(home_.path(), clock_);
        VCardContactStore contacts(home_.path(), clock_);
        const std::string expected = answers(events, contacts);
        // Guards the comparison itself: without it, two sides that both miss the change would
        // agree and pass.
        EXPECT_NE(expected.find(shown), std::string::npos) << step << ": " << shown;
        EXPECT_EQ(answers(watchedEvents_, watchedContacts_), expected) << step;
        EXPECT_EQ(answers(watchedEvents_, watchedContacts_), expected) << step;
    }

    // Must stay ahead of the stores: members are initialised in the order of declaration, and the
    // stores take home_.path() and clock_. They are also destroyed first, while the home is still
    // there.
    platform::testing::ScopedHome home_;
    olvex::testing::ScopedTimeZone zone_{"Europe/Berlin"};
    // Files count as settled at once: summaries are kept of every file the tests write.
    SummaryCache::WallClock clock_ = [] {
        // The clock runs ten settling times ahead, so a file written this instant already looks
        // that old. Watched and fresh stores share it.
        return platform::testing::wallClockNow() + 10 * SummaryCache::kSettleNanoseconds;
    };
    VdirEventStore watchedEvents_{home_.path(), clock_};
    VCardContactStore watchedContacts_{home_.path(), clock_};
};

// `shown` is looked for in the fresh answers. A row that only removes something names a neighbour
// that stays; the removal itself is checked by comparing the two texts.
struct Change {
    const char* what;
    std::function<void(WatchedStoresTest&)> make;
    const char* shown;  // a line the answers show after the change
};

// The rows run in order on one tree and one pair of watched stores, and later rows build on
// earlier ones: "Chanted" needs the "Changed" files, and the renamed displayname needs the added
// collection. Moving a row can break those after it.
TEST_F(WatchedStoresTest, EveryKindOfChangeIsSeenByTheNextCall) {
    expectFreshAnswers("first", "Event iCloud-one-0");
    expectFreshAnswers("the exports", "/exports|exports|Standup moved|");
    using T = WatchedStoresTest;
    const std::vector<Change> changes = {
        {"content",
         [](T& t) {
             // The day moves too, from 10 to 20 November, which brings the event into the range of
             // the limited listing that starts on the 12th.
             write(t.calendars() / "iCloud/iCloud-one/iCloud-one-0.ics",
                   event("iCloud-one-0", "20261120", "Changed"));
             write(t.lists() / "iCloud/iCloud-one/iCloud-one-0.ics",
                   testing::todoFile("iCloud-one-0", "20261120", "Changed"));
             write(t.book() / "iCloud/iCloud-one-0.vcf", card("iCloud-one-0", "Ann Changed"));
         },
         "|Changed|"},
        {"same size, the modification time put back",
         [](T& t) {
             // "Changed" and "Chanted" both have seven letters and the file is rewritten in place,
             // so size, inode and modification time all end as they were. A store that compared
             // just these would miss the change.
             for (const fs::path& f : {t.calendars() / "iCloud/iCloud-one/iCloud-one-0.ics",
                                       t.lists() / "iCloud/iCloud-one/iCloud-one-0.ics",
                                       t.book() / "iCloud/iCloud-one-0.vcf"}) {
                 const timespec before = platform::testing::modifiedOf(f);
                 std::string text = platform::testing::readAll(f);
                 // Relies on the row before having written "Changed" into all three files; replace
                 // throws if the word is not found.
                 text.replace(text.find("Changed"), 7, "Chanted");
                 write(f, text);
                 // A failed assertion leaves only this lambda; the loop still goes on to compare
                 // the answers.
                 ASSERT_TRUE(platform::testing::setModified(f, before));
             }
         },
         "|Chanted|"},
        {"renamed",
         [](T& t) {
             // A rename leaves the file's content and modification time alone, so the two folders
             // are what tells of it. The card also gets a new file name and goes from the
             // account's folder into a collection.
             fs::rename(t.calendars() / "Work/Work-one/Work-one-1.ics",
                        t.calendars() / "Work/Work-two/Work-one-1.ics");
             fs::rename(t.lists() / "Work/Work-one/Work-one-1.ics",
                        t.lists() / "Work/Work-two/Work-one-1.ics");
             fs::rename(t.book() / "Work/Work-one-1.vcf", t.book() / "Work/Work-two/moved.vcf");
         },
         "Work-one-1|Work/Work-two|Work-two title|"},
        {"removed",
         [](T& t) {
             fs::remove(t.calendars() / "Work/Work-two/Work-two-2.ics");
             fs::remove(t.lists() / "Work/Work-two/Work-two-2.ics");
             fs::remove(t.book() / "Work/Work-two-2.vcf");
         },
         "Work-two-3|"},
        {"added",
         [](T& t) {
             write(t.calendars() / "Work/Work-two/added.ics", event("added", "20261121", "Added"));
             write(t.lists() / "Work/Work-two/added.ics",
                   testing::todoFile("added", "20261121", "Added"));
             write(t.book() / "Work/added.vcf", card("added", "Ann Added"));
         },
         "added|Work/Work-two|Work-two title|Added|"},
        {"changed through a symbolic link",
         [](T& t) {
             // Only the targets in shared() are written: neither the links nor the folders that
             // hold them change.
             write(t.shared() / "linked.ics", event("linked", "20261116", "Linked again"));
             write(t.shared() / "todo/linked.ics",
                   testing::todoFile("linked", "20261116", "Linked again"));
             write(t.shared() / "linked.vcf", card("linked", "Ann Linked again"));
         },
         "|Linked again|"},
        {"changed through a relative link and a link to a link",
         [](T& t) {
             write(t.shared() / "relative.ics", event("relative", "20261116", "Relative again"));
             write(t.shared() / "chained.ics", event("chained", "20261116", "Chained again"));
             write(t.shared() / "chained.vcf", card("chained", "Ann Chained again"));
         },
         "|Chained again|"},
        {"a link's target removed",
         [](T& t) {
             // The links stay behind and now lead nowhere, so their entries are still listed in
             // the store's folders but cannot be read.
             fs::remove(t.shared() / "relative.ics");
             fs::remove(t.shared() / "chained.vcf");
         },
         "Work-one-0|"},
        {"a link's target back",
         [](T& t) {
             // The targets return as new files under their old names, and the links work again
             // without having been touched.
             write(t.shared() / "relative.ics", event("relative", "20261117", "Relative back"));
             write(t.shared() / "chained.vcf", card("chained", "Ann Chained back"));
         },
         "|Relative back|"},
        {"a link turned to another file",
         [](T& t) {
             // The entry keeps its name in the collection and the old target stays unchanged; what
             // differs is where the link leads.
             write(t.shared() / "other.ics", event("other", "20261117", "Other"));
             fs::remove(t.calendars() / "iCloud/iCloud-one/linked.ics");
             fs::create_symlink(t.shared() / "other.ics",
                                t.calendars() / "iCloud/iCloud-one/linked.ics");
         },
         "|Other|"},
        {"a collection added",
         [](T& t) {
             // Only the calendar gets a displayname; the list and the address book folder do
             // without.
             write(t.calendars() / "Work/Work-new/displayname", "New title");
             write(t.calendars() / "Work/Work-new/new.ics", event("new", "20261122", "New"));
             write(t.lists() / "Work/Work-new/new.ics",
                   testing::todoFile("new", "20261122", "New"));
             write(t.book() / "Work/Work-new/new.vcf", card("new", "Ann New"));
         },
         "new|Work/Work-new|New title|New|"},
        {"a displayname changed",
         [](T& t) { write(t.calendars() / "Work/Work-new/displayname", "Renamed title"); },
         "new|Work/Work-new|Renamed title|"},
        {"a collection renamed",
         [](T& t) {
             // The displayname and items move along with the folder, while the identifier, made of
             // account and folder name, changes for each item in it.
             for (const fs::path& root : {t.calendars(), t.lists(), t.book()})
                 fs::rename(root / "Work/Work-new", root / "Work/Work-newer");
         },
         "new|Work/Work-newer|"},
        {"two collections swapped",
         [](T& t) {
             // Goes through a third name, as a rename onto a folder that is not empty fails.
             // Afterwards the account holds the same two names as before with their contents
             // exchanged: iCloud-one now has the title "iCloud-two title".
             for (const fs::path& root : {t.calendars(), t.lists()}) {
                 fs::rename(root / "iCloud/iCloud-one", root / "iCloud/swap");
                 fs::rename(root / "iCloud/iCloud-two", root / "iCloud/iCloud-one");
                 fs::rename(root / "iCloud/swap", root / "iCloud/iCloud-two");
             }
         },
         "iCloud-two-0|iCloud/iCloud-one|iCloud-two title|"},
        {"a collection removed",
         [](T& t) {
             for (const fs::path& root : {t.calendars(), t.lists(), t.book()})
                 fs::remove_all(root / "Work/Work-newer");
         },
         "Work-two|"},
        {"a linked list's folder changed",
         [](T& t) {
             // Adds a file in the folder that the Work-linked link leads to; nothing below lists()
             // itself changes.
             write(t.shared() / "todo/more.ics", testing::todoFile("more", "20261123", "More"));
         },
         "/more]"},
        {"the store settings changed",
         [](T& t) { write(t.calendars() / "store.json", R"({"read_only":["Work-two"]})"); },
         "Work-two|Work-two title|0|Work"},
        {"an account renamed",
         [](T& t) {
             // Comes last because the rows above use paths under Work. The setting names the
             // collection without its account, so Work-two is still expected to be read-only under
             // Office. The relative link still resolves, as the depth is the same.
             for (const fs::path& root : {t.calendars(), t.lists(), t.book()})
                 fs::rename(root / "Work", root / "Office");
         },
         "Work-two|Work-two title|0|Office"},
    };
    for (const auto& change : changes) {
        change.make(*this);
        expectFreshAnswers(change.what, change.shown);
    }
}

// A repeated call on an unchanged store asks its `keep` again: what it keeps may differ from the
// last call's while the files do not.
TEST_F(WatchedStoresTest, ARepeatedLimitedListingAsksItsKeepAgain) {
    // One store without followChanges serves the whole loop, since no file is written during it.
    VdirEventStore fresh(home_.path(), clock_);
    // The same word twice checks a true repeat. The change to "Work-two" keeps range and limit but
    // not the predicate, so an answer kept by range and limit alone would bring back the iCloud
    // titles. The empty word accepts every title.
    for (const char* wanted : {"iCloud-one", "iCloud-one", "Work-two", "", "Work-two"}) {
        SCOPED_TRACE(wanted);
        auto titles = [&](EventStore& store) {
            std::string out;
            // With a limit of 2, "iCloud-one" gives "Event iCloud-one-0;Event iCloud-one-1;", the
            // events of 10 and 11 November.
            for (const auto& e : store.earliestEvents(
                     utc(2026, 11, 1), utc(2026, 12, 1), std::nullopt, 2, [&](const Event& e) {
                         return e.title.value_or("").find(wanted) != std::string::npos;
                     }))
                out += e.title.value_or("-") + ";";
            return out;
        };
        const std::string expected = titles(fresh);
        EXPECT_NE(expected.find(wanted), std::string::npos);
        EXPECT_EQ(titles(watchedEvents_), expected);
    }
}

}  // namespace
}  // namespace olvex::platform
