// The JSON writer and the --query match on texts of the kinds the stores hold: English, accented
// Latin, Greek and Cyrillic, CJK, emoji; a few with quotes and line breaks. Bytes per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "frame/json.h"
#include "frame/text.h"

namespace {

using namespace olvex;

const std::vector<std::string>& samples() {
    static const std::vector<std::string> texts = {
        "Lunch with the design team at the usual place, then the quarterly review.",
        "Caf\u00E9 cr\u00E8me et cro\u00EEssant \u00E0 la gare, d\u00E9j\u00E0 pay\u00E9",
        "\u0394\u03B5\u03AF\u03C0\u03BD\u03BF \u03C3\u03C4\u03B9\u03C2 \u03BF\u03BA\u03C4\u03CE",
        "\u0412\u0441\u0442\u0440\u0435\u0447\u0430 \u0432 \u043F\u044F\u0442\u044C "
        "\u0447\u0430\u0441\u043E\u0432",
        "\u4ECA\u65E5\u306F\u4F1A\u8B70\u304C\u3042\u308A\u307E\u3059\u3002",
        "On my way \U0001F697\U0001F4A8 see you soon \U0001F44B\U0001F3FD",
        "She said \"call me\"\nat C:\\home\tafter five.",
        "https://example.com/agenda/2026/q4?ref=mail&id=1234567890",
    };
    return texts;
}

// About 4 MB of records, as a long listing prints them.
Json document(bool illFormed) {
    Json rows = Json::array();
    for (int i = 0; i < 20000; ++i) {
        std::string text = samples()[static_cast<size_t>(i) % samples().size()];
        if (illFormed && i % 100 == 0) text += "\xC3(\xED\xA0\x80";
        rows.push_back({{"id", i},
                        {"text", text},
                        {"title", samples()[static_cast<size_t>(i * 7) % samples().size()]},
                        {"sender", "+1415555" + std::to_string(1000 + i % 9000)}});
    }
    return Json{{"messages", rows}};
}

void writeDocument(benchmark::State& state, bool illFormed) {
    const Json value = document(illFormed);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = toJsonText(value);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_JsonWriter(benchmark::State& state) {
    writeDocument(state, false);
}
BENCHMARK(BM_JsonWriter)->Unit(benchmark::kMillisecond);

// One text in a hundred ill-formed, so the repair path runs too.
void BM_JsonWriterSomeIllFormed(benchmark::State& state) {
    writeDocument(state, true);
}
BENCHMARK(BM_JsonWriterSomeIllFormed)->Unit(benchmark::kMillisecond);

// The query looked for in every sample, as --query does in every field.
void BM_QueryMatch(benchmark::State& state) {
    const FoldedQuery query("quokka");
    const std::string& text = samples()[static_cast<size_t>(state.range(0))];
    for (auto _ : state) benchmark::DoNotOptimize(query.foundIn(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_QueryMatch)->DenseRange(0, 7);

}  // namespace

BENCHMARK_MAIN();
