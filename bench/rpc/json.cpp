// Parsing and compact writing of a 1 MB JSON document (a long transaction listing, as a wallet
// command replies) through json::Value, against nlohmann-json's own DOM parse and dump of the same
// text in the same run. Each benchmark reports "x_nlohmann": the median time of its iterations
// divided by the median time of the matching nlohmann work, run between them.
#include "rpc/json.h"

#include "../benchutil.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

// About 1 MB: transaction records with hashes, amounts, counts, a comment and a nested array.
const std::string& SampleText()
{
    static const std::string text = [] {
        json::Array txs;
        for (int i = 0;; i++) {
            char hash[65];
            for (int j = 0; j < 64; j++)
                hash[j] = "0123456789abcdef"[(i * 7 + j * 13) % 16];
            hash[64] = 0;
            json::Object tx;
            tx.push_back(json::Pair("account", i % 3 ? "" : "savings"));
            tx.push_back(json::Pair("address", "mZ4ttdWmFE8AeYyGS5mbfvq5qUozN8P1Yx"));
            tx.push_back(json::Pair("category", i % 2 ? "receive" : "send"));
            tx.push_back(json::Pair("amount", (i % 2 ? 1 : -1) * (i * 0.00731 + 0.5)));
            tx.push_back(json::Pair("confirmations", 1000 + i));
            tx.push_back(json::Pair("blockhash", std::string(hash)));
            tx.push_back(json::Pair("blockindex", i % 40));
            tx.push_back(json::Pair("txid", std::string(hash, 32) + std::string(hash + 32, 32)));
            tx.push_back(json::Pair("time", 1400000000 + i * 600));
            tx.push_back(json::Pair("comment", "payment \"" + std::to_string(i) + "\"\tfor goods"));
            tx.push_back(json::Pair("walletconflicts", json::Array{json::Value(i), json::Value(true)}));
            txs.push_back(tx);
            if (i % 256 == 255 && json::write(txs).size() >= 1000000)
                break;
        }
        return json::write(txs);
    }();
    return text;
}

// The baseline runs after each timed iteration (outside the timing), so both medians see the
// same load on a shared machine.
template <typename Baseline, typename Body>
void RunAgainst(benchmark::State& state, Baseline baseline, Body body)
{
    const std::string& text = SampleText();
    std::vector<double> vBody, vBaseline;
    for (auto _ : state) {
        const BenchClock::time_point start = BenchClock::now();
        body();
        vBody.push_back(SecondsSince(start));
        state.PauseTiming();
        vBaseline.push_back(MedianSeconds(1, baseline));
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
    state.counters["x_nlohmann"] = Median(vBody) / Median(vBaseline);
}

void NlohmannParse()
{
    nlohmann::json doc = nlohmann::json::parse(SampleText());
    benchmark::DoNotOptimize(doc);
}

void NlohmannParseDump()
{
    const std::string out = nlohmann::json::parse(SampleText()).dump();
    benchmark::DoNotOptimize(out.data());
}

void Json_Parse(benchmark::State& state)
{
    RunAgainst(state, NlohmannParse, [] {
        json::Value value;
        json::read(SampleText(), value);
        benchmark::DoNotOptimize(value);
    });
}

void Json_Write(benchmark::State& state)
{
    json::Value value;
    json::read(SampleText(), value);
    const nlohmann::json doc = nlohmann::json::parse(SampleText());
    RunAgainst(state, [&] {
        const std::string out = doc.dump();
        benchmark::DoNotOptimize(out.data());
    }, [&] {
        const std::string out = json::write(value);
        benchmark::DoNotOptimize(out.data());
    });
}

// The reply path of a request that carries a document: parse it, then write it back.
void Json_ParseAndWrite(benchmark::State& state)
{
    RunAgainst(state, NlohmannParseDump, [] {
        json::Value value;
        json::read(SampleText(), value);
        const std::string out = json::write(value);
        benchmark::DoNotOptimize(out.data());
    });
}

} // namespace

BENCHMARK(Json_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(Json_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(Json_ParseAndWrite)->Unit(benchmark::kMillisecond);
