// The JSON reader against nlohmann-json on the same 1 MB text, and the rejection of a
// nesting far deeper than the limit, which must stay linear in the length of the text.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/json/Json.h"

namespace {

// About 1 MB of the shapes the reader meets: objects of strings, numbers, literals, nesting.
const std::string& Document() {
    static const std::string text = [] {
        std::string s = "[";
        for (int i = 0; s.size() < 1'000'000; ++i) {
            if (i) s += ',';
            s += R"({"status-text":"Session )" + std::to_string(i) +
                 R"( dropped \u00e4\n","code":)" + std::to_string(i * 7) +
                 R"(.25e1,"ok":true,"none":null,"list":[1,2,3,{"vpn":"10.20.)" +
                 std::to_string(i % 256) + R"(.7"}],"user":"jdoe@example.org"})";
        }
        s += "]";
        return s;
    }();
    return text;
}

void BM_Zandrel_FromUtf8AndParse(benchmark::State& state) {
    const QByteArray bytes = QByteArray::fromStdString(Document());
    for (auto _ : state) {
        auto value = zandrel::json::Parse(QString::fromUtf8(bytes));
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Zandrel_FromUtf8AndParse)->Unit(benchmark::kMillisecond);

void BM_Zandrel_Parse(benchmark::State& state) {
    const QString text = QString::fromStdString(Document());
    for (auto _ : state) {
        auto value = zandrel::json::Parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Document().size()));
}
BENCHMARK(BM_Zandrel_Parse)->Unit(benchmark::kMillisecond);

void BM_Nlohmann_Parse(benchmark::State& state) {
    for (auto _ : state) {
        auto value = nlohmann::json::parse(Document());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Document().size()));
}
BENCHMARK(BM_Nlohmann_Parse)->Unit(benchmark::kMillisecond);

// "[[[[...": rejected once the nesting passes the limit, however long the text goes on.
void BM_Zandrel_DeepNestingRejected(benchmark::State& state) {
    const QString text(state.range(0), u'[');
    for (auto _ : state) {
        auto value = zandrel::json::Parse(text);
        if (value) state.SkipWithError("a nesting this deep must be rejected");
        benchmark::DoNotOptimize(value);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Zandrel_DeepNestingRejected)
    ->RangeMultiplier(10)
    ->Range(1'000, 1'000'000)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
