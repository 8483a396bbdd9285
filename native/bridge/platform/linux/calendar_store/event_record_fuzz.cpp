// Feeds arbitrary bytes to the reader of event records, as a damaged cache file would: it must
// refuse or read them, never crash. The same bytes as a file's text, when their every event is
// a single one, give a record that reads back to what parsing the text lists.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/linux/calendar_store/event_record.h"
#include "platform/linux/calendar_store/testing/event_text.h"

namespace {

using namespace olvex::platform;

std::string listed(const ical::FileContent& file) {
    constexpr StoreInstant kAll = std::numeric_limits<StoreInstant>::infinity();
    std::string out;
    ical::ReadContext context;
    context.calendar.identifier = "a/b";
    context.me = {"mailto:me@example.com"};
    ical::forEachItemOf(file, context, -kAll, kAll, nullptr,
                        [&](const std::string& uid, const ical::OfferOccurrences& offer) {
                            out += uid + '\n';
                            offer([](StoreInstant) { return true; },
                                  [&](Event&& e) { out += testing::describe(e); });
                            return true;
                        });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ical::ZoneKeys keys = ical::zoneKeysNow();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (auto items = ical::recordedItems(bytes, keys)) listed({nullptr, &*items});
    auto object = ical::parseObject(bytes);
    if (auto record = ical::eventRecordOf(object.get(), keys)) {
        auto items = ical::recordedItems(*record, keys);
        if (!items || listed({nullptr, &*items}) != listed({object.get(), nullptr}))
            __builtin_trap();
    }
    return 0;
}
