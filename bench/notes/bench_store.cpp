#include "bench_store.h"

#include <sqlite3.h>
#include <zlib.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "notes/note_store_queries.h"
#include "notes/testing/note_store_builder.h"
#include "platform/privacy.h"

namespace olvex::bench {
namespace {

const char* const kWords[] = {
    "meeting", "budget",   "plan",     "coffee",  "garden",  "travel",  "report", "draft",
    "review",  "kitchen",  "recipe",   "market",  "project", "weekend", "notes",  "idea",
    "call",    "email",    "schedule", "Monday",  "Friday",  "office",  "team",   "client",
    "invoice", "delivery", "school",   "holiday", "train",   "ticket",  "book",   "library",
    "café",    "über",     "naïve",    "déjà",    "piano",   "lesson",  "doctor", "appointment"};

std::string bodyText(std::mt19937& random, int index, bool rare) {
    std::string text = "Note " + std::to_string(index) + "\n";
    std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
    int words = 0;
    while (text.size() < 2048) {
        text += kWords[pick(random)];
        text += (++words % 12 == 0) ? ".\n" : " ";
        if (rare && words == 150) text += std::string(kRareWord) + " ";
    }
    return text;
}

}  // namespace

BenchStore writeBenchStore(const std::string& home, int notes) {
    BenchStore store;
    store.path = home + "/Library/Group Containers/group.com.apple.notes/NoteStore.sqlite";
    fixtures::NoteStoreBuilder b(store.path, fixtures::currentLayout());
    const int64_t account = b.addAccount({"iCloud"});
    std::vector<int64_t> folders;
    for (const char* name : {"Notes", "Work", "Home", "Recipes", "Travel"}) {
        folders.push_back(b.addFolder({.name = name, .account = account}));
    }
    std::mt19937 random(42);
    const double start = 800000000;
    for (int i = 0; i < notes; ++i) {
        const bool rare = i % 2000 == 1234;  // five in 10,000
        b.addNote({.title = "Note " + std::to_string(i),
                   .snippet = "Snippet of note " + std::to_string(i),
                   .folder = folders[static_cast<size_t>(i) % folders.size()],
                   .account = account,
                   .created = start + i * 600.0,
                   .modified = start + i * 600.0 + 60,
                   .text = bodyText(random, i, rare)});
    }
    std::string huge;
    while (huge.size() < 600000) huge += bodyText(random, -1, false);
    huge.resize(600000);
    store.hugeNotePK = b.addNote({.title = "Huge",
                                  .snippet = "a very long note",
                                  .folder = folders[0],
                                  .account = account,
                                  .created = start,
                                  .modified = start,
                                  .text = huge});
    b.finish();
    return store;
}

uint64_t floorKernel(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(("file:" + path + "?mode=ro").c_str(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot open the benchmark store");
    }
    // The same statement the list runs on this store's layout.
    notes::NoteStoreSchema schema = notes::NoteStoreSchema::fromColumns(
        {"ZTITLE1", "ZTITLE2", "ZNAME", "ZSNIPPET", "ZFOLDER", "ZACCOUNT4", "ZACCOUNT5",
         "ZACCOUNT7", "ZACCOUNT8", "ZCREATIONDATE3", "ZMODIFICATIONDATE1", "ZISPASSWORDPROTECTED",
         "ZMARKEDFORDELETION", "ZFOLDERTYPE", "ZNOTEDATA", "ZIDENTIFIER"},
        {"ZDATA"});
    const std::string sql = notes::listSql(schema, false);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, fixtures::currentLayout().entities.at("ICNote"));
    std::vector<unsigned char> out(65536);
    uint64_t total = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const void* blob = sqlite3_column_blob(stmt, 9);
        const int size = sqlite3_column_bytes(stmt, 9);
        if (!blob || size < 18) continue;
        // Raw DEFLATE after the plain 10-byte gzip header these bodies have; no checksum.
        z_stream zs{};
        inflateInit2(&zs, -MAX_WBITS);
        zs.next_in = static_cast<Bytef*>(const_cast<void*>(blob)) + 10;
        zs.avail_in = static_cast<uInt>(size - 18);
        int rc;
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            rc = inflate(&zs, Z_NO_FLUSH);
            total += out.size() - zs.avail_out;
        } while (rc == Z_OK);
        inflateEnd(&zs);
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return total;
}

}  // namespace olvex::bench
