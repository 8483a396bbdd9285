#include "platform/linux/vdir/writing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "platform/fake/file_text.h"
#include "platform/linux/vdir/collections.h"

namespace olvex::platform::vdir {
namespace {

namespace fs = std::filesystem;

using fake::readAll;

void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The system's calls, but for the one a test makes fail or act.
struct Faults : FileCalls {
    std::function<int(const char*)> onWrite, onFsync, onRename, onLink;
    int opens = 0;
    int open(const char* path, int flags, mode_t mode) override {
        ++opens;
        return FileCalls::open(path, flags, mode);
    }
    ssize_t write(int fd, const void* data, size_t size) override {
        if (onWrite) return onWrite(nullptr);
        return FileCalls::write(fd, data, size);
    }
    int fsync(int fd) override { return onFsync ? onFsync(nullptr) : FileCalls::fsync(fd); }
    int rename(const char* from, const char* to) override {
        return onRename ? onRename(to) : FileCalls::rename(from, to);
    }
    int link(const char* from, const char* to) override {
        if (onLink && onLink(to) != 0) return -1;
        return FileCalls::link(from, to);
    }
};

int failWith(int error) {
    errno = error;
    return -1;
}

class WritingTest : public ::testing::Test {
  protected:
    WritingTest() {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~WritingTest() override { fs::remove_all(dir_.parent_path()); }
    fs::path dir_ =
        fs::temp_directory_path() / ("vdir-writing-" + std::to_string(::getpid())) / "c";
};

TEST_F(WritingTest, ReplacingKeepsTheModeAndWritesThroughALink) {
    put(dir_ / "a.ics", "old");
    ::chmod((dir_ / "a.ics").c_str(), 0600);
    writeFileAtomically(dir_ / "a.ics", "new");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "a.ics").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(readAll(dir_ / "a.ics"), "new");

    fs::create_directories(dir_.parent_path() / "elsewhere");
    put(dir_.parent_path() / "elsewhere/real.ics", "old");
    fs::create_symlink("../elsewhere/real.ics", dir_ / "link.ics");
    writeFileAtomically(dir_ / "link.ics", "through");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.ics"));
    EXPECT_EQ(readAll(dir_.parent_path() / "elsewhere/real.ics"), "through");
    EXPECT_EQ(names(dir_.parent_path() / "elsewhere"), std::vector<std::string>{"real.ics"});
}

TEST_F(WritingTest, AFailingCallLeavesTheOldFileWholeAndNoTemporaryFile) {
    struct Case {
        const char* what;
        std::function<void(Faults&)> arm;
        const char* reason;
        bool createFails = true;  // a new file is linked into place, never renamed
    };
    const Case cases[] = {
        {"write", [](Faults& f) { f.onWrite = [](const char*) { return failWith(EIO); }; },
         "Input/output error"},
        {"full disk", [](Faults& f) { f.onWrite = [](const char*) { return failWith(ENOSPC); }; },
         "No space left on device"},
        {"disk that takes nothing", [](Faults& f) { f.onWrite = [](const char*) { return 0; }; },
         "No space left on device"},
        {"fsync", [](Faults& f) { f.onFsync = [](const char*) { return failWith(EIO); }; },
         "Input/output error"},
        {"rename", [](Faults& f) { f.onRename = [](const char*) { return failWith(EXDEV); }; },
         "Invalid cross-device link", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(dir_ / "a.ics", "old text");
        Faults faults;
        c.arm(faults);
        ScopedFileCalls scoped(faults);
        try {
            writeFileAtomically(dir_ / "a.ics", "new text");
            ADD_FAILURE() << "no failure reported";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(readAll(dir_ / "a.ics"), "old text");
        EXPECT_EQ(names(dir_), std::vector<std::string>{"a.ics"});
        if (c.createFails) {
            EXPECT_THROW(createFileExclusively(dir_, "b", ".ics", "new"), std::runtime_error);
            EXPECT_EQ(names(dir_), std::vector<std::string>{"a.ics"});
        }
    }
}

TEST_F(WritingTest, TextPastTheSizeBoundIsRefusedBeforeAnythingIsWritten) {
    put(dir_ / "a.ics", "old");
    Faults faults;
    ScopedFileCalls scoped(faults);
    std::string big(kMaxItemFileSize + 1, 'x');
    try {
        writeFileAtomically(dir_ / "a.ics", big);
        ADD_FAILURE() << "no failure reported";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("64 MiB"), std::string::npos) << e.what();
    }
    EXPECT_THROW(createFileExclusively(dir_, "b", ".ics", big), std::runtime_error);
    EXPECT_EQ(faults.opens, 0);
    EXPECT_EQ(readAll(dir_ / "a.ics"), "old");
    big.pop_back();
    writeFileAtomically(dir_ / "a.ics", big);  // exactly the bound is fine
    EXPECT_EQ(fs::file_size(dir_ / "a.ics"), kMaxItemFileSize);
}

TEST_F(WritingTest, ExclusiveCreatesNeverTakeANameThatExists) {
    put(dir_ / "a.ics", "someone else's");
    EXPECT_EQ(createFileExclusively(dir_, "a", ".ics", "mine"), dir_ / "a-2.ics");
    EXPECT_EQ(createFileExclusively(dir_, "b", ".ics", "mine"), dir_ / "b.ics");
    // A file that appears between the look and the write keeps its name and its text.
    Faults faults;
    faults.onLink = [&](const char* to) {
        if (fs::path(to) == dir_ / "c.ics") put(to, "arrived meanwhile");
        return 0;
    };
    ScopedFileCalls scoped(faults);
    EXPECT_EQ(createFileExclusively(dir_, "c", ".ics", "mine"), dir_ / "c-2.ics");
    EXPECT_EQ(readAll(dir_ / "a.ics"), "someone else's");
    EXPECT_EQ(readAll(dir_ / "c.ics"), "arrived meanwhile");
    EXPECT_EQ(readAll(dir_ / "c-2.ics"), "mine");
    EXPECT_EQ(names(dir_),
              (std::vector<std::string>{"a-2.ics", "a.ics", "b.ics", "c-2.ics", "c.ics"}));
}

TEST_F(WritingTest, TheLockRemovesWhatAKilledWriterLeftBehind) {
    put(dir_ / "a.ics", "a");
    put(dir_ / ".a.ics.tmp-123456", "half");
    put(dir_ / ".___atomicwrite-abc", "another program's");
    put(dir_ / ".a.ics.tmp-", "not ours");
    put(dir_ / "b.ics.tmp-1", "visible, not ours");
    { CollectionLock lock(dir_); }
    EXPECT_EQ(names(dir_), (std::vector<std::string>{".___atomicwrite-abc", ".a.ics.tmp-", "a.ics",
                                                     "b.ics.tmp-1"}));
}

TEST_F(WritingTest, RemovingAFileThatIsGoneIsNoFailure) {
    put(dir_ / "a.ics", "a");
    removeFile(dir_ / "a.ics");
    EXPECT_FALSE(fs::exists(dir_ / "a.ics"));
    EXPECT_NO_THROW(removeFile(dir_ / "a.ics"));
}

// Counts the calls of each kind and fails the nth of one kind: with an errno, or by throwing
// Killed past every handler, as a process killed there would stop.
struct Killed {};
struct NthCall : FileCalls {
    std::string kind;
    int n = 0, error = 0;
    std::map<std::string, int> seen;
    bool hit(const std::string& k) {
        if (++seen[k] != n || k != kind) return false;
        if (!error) throw Killed{};
        errno = error;
        return true;
    }
    int open(const char* p, int f, mode_t m) override {
        return hit("open") ? -1 : FileCalls::open(p, f, m);
    }
    ssize_t write(int fd, const void* d, size_t size) override {
        return hit("write") ? -1 : FileCalls::write(fd, d, size);
    }
    int fsync(int fd) override { return hit("fsync") ? -1 : FileCalls::fsync(fd); }
    int fchmod(int fd, mode_t m) override { return hit("fchmod") ? -1 : FileCalls::fchmod(fd, m); }
    int rename(const char* a, const char* b) override {
        return hit("rename") ? -1 : FileCalls::rename(a, b);
    }
    int link(const char* a, const char* b) override {
        return hit("link") ? -1 : FileCalls::link(a, b);
    }
    int unlink(const char* p) override { return hit("unlink") ? -1 : FileCalls::unlink(p); }
};

class TwoFileStepTest : public WritingTest {
  protected:
    TwoFileStepTest() { fs::create_directories(target_); }
    // A move of one item: the new file in the target, the old one rewritten without it or gone.
    void step(bool removes) {
        put(dir_ / "a.ics", "item and its sibling");
        std::optional<std::string_view> after;
        if (!removes) after = "its sibling";
        writeTwoFiles(dir_ / "a.ics", "item and its sibling", after, target_, "a", ".ics",
                      "the item");
    }
    void reset() {
        for (const auto& d : {dir_, target_}) {
            fs::remove_all(d);
            fs::create_directories(d);
        }
    }
    // The files as the next lock holders find them (which sweeps what a killed writer left):
    // as they were, or as the step leaves them; never anything else.
    enum class State { before, after, other };
    State state(bool removes) {
        { CollectionLock a(dir_), b(target_); }
        auto here = names(dir_), there = names(target_);
        if (here == std::vector<std::string>{"a.ics"} &&
            readAll(dir_ / "a.ics") == "item and its sibling" && there.empty())
            return State::before;
        bool left = removes ? here.empty()
                            : here == std::vector<std::string>{"a.ics"} &&
                                  readAll(dir_ / "a.ics") == "its sibling";
        if (left && there == std::vector<std::string>{"a.ics"} &&
            readAll(target_ / "a.ics") == "the item")
            return State::after;
        return State::other;
    }
    std::map<std::string, int> callsOfAStep(bool removes) {
        NthCall counting;
        ScopedFileCalls scoped(counting);
        step(removes);
        reset();
        return counting.seen;
    }
    fs::path target_ = dir_.parent_path() / "d";
};

TEST_F(TwoFileStepTest, AFailureAtAnyCallLeavesBothFilesAsTheyWere) {
    for (bool removes : {false, true}) {
        for (const auto& [kind, count] : callsOfAStep(removes)) {
            for (int n = 1; n <= count; ++n) {
                for (int error : {ENOSPC, EROFS}) {
                    SCOPED_TRACE(kind + " " + std::to_string(n) + (removes ? ", removing" : ""));
                    NthCall faults;
                    faults.kind = kind;
                    faults.n = n;
                    faults.error = error;
                    bool threw = false;
                    {
                        ScopedFileCalls scoped(faults);
                        try {
                            step(removes);
                        } catch (const std::runtime_error&) {
                            threw = true;
                        }
                    }
                    // Reported as failed: as it was; reported as done: done.
                    EXPECT_EQ(state(removes), threw ? State::before : State::after);
                    reset();
                }
            }
        }
    }
}

TEST_F(TwoFileStepTest, AfterAKillAtAnyCallTheNextLockHolderFinishesOrUndoesTheStep) {
    for (bool removes : {false, true}) {
        std::set<State> seen;
        for (const auto& [kind, count] : callsOfAStep(removes)) {
            for (int n = 1; n <= count; ++n) {
                SCOPED_TRACE(kind + " " + std::to_string(n) + (removes ? ", removing" : ""));
                NthCall kill;
                kill.kind = kind;
                kill.n = n;
                {
                    ScopedFileCalls scoped(kill);
                    EXPECT_THROW(step(removes), Killed);
                }
                // A listing meets the record, or a writer takes the lock.
                if (n % 2) {
                    settleInterruptedStep(dir_);
                } else {
                    CollectionLock lock(dir_);
                }
                seen.insert(state(removes));
                EXPECT_NE(state(removes), State::other)
                    << ::testing::PrintToString(names(dir_)) << " "
                    << ::testing::PrintToString(names(target_));
                EXPECT_FALSE(fs::exists(dir_ / kIntentRecordName));
                reset();
            }
        }
        // Kills both before and after the point of no return.
        EXPECT_EQ(seen, (std::set<State>{State::before, State::after}));
    }
}

TEST_F(TwoFileStepTest, ARecordNeverUndoesWhatOthersChangedSinceAndADamagedOneGoes) {
    // Killed before the old file changed, and then another program rewrote the new file: the
    // step is undone but for that file, which stays as they left it.
    NthCall kill;
    kill.kind = "rename";
    kill.n = 2;  // the old file's replace (the first puts the record in place)
    {
        ScopedFileCalls scoped(kill);
        EXPECT_THROW(step(false), Killed);
    }
    ASSERT_TRUE(fs::exists(dir_ / kIntentRecordName));
    put(target_ / "a.ics", "the item, changed by a sync");
    { CollectionLock lock(target_); }  // the record is not the target's to settle
    EXPECT_TRUE(fs::exists(dir_ / kIntentRecordName));
    { CollectionLock lock(dir_); }
    EXPECT_EQ(readAll(target_ / "a.ics"), "the item, changed by a sync");
    EXPECT_EQ(readAll(dir_ / "a.ics"), "item and its sibling");
    EXPECT_FALSE(fs::exists(dir_ / kIntentRecordName));

    put(dir_ / kIntentRecordName, "olvex-apple intent 1\nsource 12:zz /x\n");
    { CollectionLock lock(dir_); }
    EXPECT_EQ(names(dir_), std::vector<std::string>{"a.ics"});
    EXPECT_EQ(names(target_), std::vector<std::string>{"a.ics"});
}

}  // namespace
}  // namespace olvex::platform::vdir
