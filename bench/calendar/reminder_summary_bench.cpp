// The reminder summaries' codec on 10,000 to-dos shaped as account_store writes them: making
// the summaries, decoding them (what a warm listing does for every file), and, for scale,
// splitting as many summaries of as many fields with the cache's generic field form.
//   reminder_summary_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/linux/calendar_store/reminder_summary.h"
#include "platform/linux/item_cache/summary_cache.h"

namespace {

using namespace olvex::platform;

constexpr int kTodos = 10000;

std::string todoText(int i) {
    std::string body =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VTODO\r\n"
        "UID:todo-" +
        std::to_string(i) + "\r\nSUMMARY:Task " + std::to_string(i) + "\r\n";
    if (i % 3 != 0) {
        body +=
            i % 2 ? "DUE;VALUE=DATE:20261118\r\n" : "DUE;TZID=Europe/Berlin:20261118T093000\r\n";
    }
    if (i % 5 == 0) body += "PRIORITY:" + std::to_string(1 + i % 9) + "\r\n";
    body += i % 10 < 3 ? "STATUS:COMPLETED\r\nCOMPLETED:20260301T100000Z\r\n"
                       : "STATUS:NEEDS-ACTION\r\n";
    return body + "END:VTODO\r\nEND:VCALENDAR\r\n";
}

const std::vector<ical::FileReminders>& files() {
    static const std::vector<ical::FileReminders> all = [] {
        std::vector<ical::FileReminders> out;
        for (int i = 0; i < kTodos; ++i) out.push_back(ical::remindersOfFile(todoText(i)));
        return out;
    }();
    return all;
}

void encode(benchmark::State& state) {
    const std::string zone = ical::localZoneKey();
    for (auto _ : state) {
        for (const auto& file : files())
            benchmark::DoNotOptimize(ical::reminderSummary(file, zone));
    }
}
BENCHMARK(encode)->Unit(benchmark::kMillisecond);

void decode(benchmark::State& state) {
    const std::string zone = ical::localZoneKey();
    std::vector<std::string> summaries;
    for (const auto& file : files()) summaries.push_back(ical::reminderSummary(file, zone));
    for (auto _ : state) {
        for (const auto& summary : summaries)
            benchmark::DoNotOptimize(ical::remindersOfSummary(summary, zone));
    }
}
BENCHMARK(decode)->Unit(benchmark::kMillisecond);

// A to-do's fields as texts (id, flags, title, due parts, zone, priority, counts): the splitting
// alone, before any text is turned into a number.
void genericFields(benchmark::State& state) {
    std::vector<std::string> summaries;
    for (int i = 0; i < kTodos; ++i) {
        std::string s;
        for (const std::string& field :
             {"todo-" + std::to_string(i), std::string("37"), "Task " + std::to_string(i),
              std::string("2026"), std::string("11"), std::string("18"), std::string("9"),
              std::string("30"), std::string("0"), std::string("Europe/Berlin"), std::string("0"),
              std::string("0"), std::string("0")})
            appendField(s, field);
        summaries.push_back(std::move(s));
    }
    for (auto _ : state) {
        for (const auto& summary : summaries) benchmark::DoNotOptimize(fieldsOf(summary));
    }
}
BENCHMARK(genericFields)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
