// Reading an uploaded PDF beside the other commands, in the real program: while a PDF of 1,500
// pages that takes its reader some seconds is read (read_document_text), list_sites is called again
// and again; "list_sites_max_ms" is the slowest of those calls (goal: under 50 ms; when documents
// were read on the command thread every call waited for the whole read, "read_s"). Then a
// 1.4 MB file whose one content stream unpacks to 400 MB: "bomb_s" is how long it takes to be
// refused, and the refusal is printed; "chain_bomb_s" the same for that content packed as
// [/ASCII85Decode /FlateDecode] (1.8 MB). Last, "quit_during_read_s": how long a SIGTERM takes
// to end the program while it reads the slow PDF.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fakes/gzip.h"
#include "library/pdf_fixture.h"
#include "platform/crypto.h"
#include "platform/json.h"

#include "program_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string upload_body(const std::string& name, const std::string& pdf) {
    return qv::json_dump(
        qv::Json{{"name", name}, {"dataBase64", qv::base64_encode(pdf)}, {"text", nullptr}});
}

void ImmediateCommandsWhileAPdfIsRead(benchmark::State& state) {
    namespace fs = std::filesystem;
    using qv::testing::flate_pdf;
    using qv::testing::zlib_repeated;
    fs::path data = fs::temp_directory_path() / ("qv-bench-documents-" + std::to_string(getpid()));
    fs::remove_all(data);
    std::string error;
    auto program = qv::bench::start_program(data, error);
    if (!program) return state.SkipWithError(error.c_str());
    const httplib::Headers headers = {{"Authorization", "Bearer " + program->token}};

    // 1,500 pages of 200 words: some seconds of reading.
    const std::vector<qv::testing::PdfPage> pages(1500, {qv::testing::word_lines(200), 0});
    const std::string slow = qv::testing::pages_pdf(pages);
    // 400 MB of page content in one stream. zlib packs it into less than the 1.4 MB file that
    // was seen, so a comment after the end pads the file to that size.
    std::string bomb = flate_pdf(zlib_repeated("0 0 1 rg 1 1 1 1 re f\n", 400u * 1024 * 1024 / 22));
    if (bomb.size() < 1400 * 1024) bomb += "%" + std::string(1400 * 1024 - bomb.size(), 'p') + "\n";
    const std::string chain_bomb = qv::testing::filtered_pdf(
        "/Filter [/ASCII85Decode /FlateDecode]",
        qv::testing::ascii85(zlib_repeated("0 0 1 rg 1 1 1 1 re f\n", 400u * 1024 * 1024 / 22)));

    double read_s = 0, max_ms = 0, median_ms = 0, idle_median_ms = 0, bomb_s = 0;
    double chain_bomb_s = 0, quit_s = 0;
    size_t calls = 0;
    std::string read_outcome, bomb_outcome, chain_bomb_outcome;
    for (auto _ : state) {
        httplib::Client client("127.0.0.1", program->port);
        // A new connection per call: a kept-alive one adds the loopback's delayed
        // acknowledgement (about 40 ms) to every answer of the bridge.
        client.set_tcp_nodelay(true);
        // The same calls with nothing else running, for comparison on this machine.
        std::vector<double> idle;
        for (int i = 0; i < 50; ++i) {
            const auto start = Clock::now();
            auto res = client.Post("/api/invoke/list_sites", headers, "{}", "application/json");
            if (res && res->status == 200) idle.push_back(ms_since(start));
        }
        std::sort(idle.begin(), idle.end());
        idle_median_ms = idle.empty() ? 0 : idle[idle.size() / 2];

        std::atomic<bool> reading{true};
        std::thread reader([&] {
            httplib::Client uploader("127.0.0.1", program->port);
            uploader.set_read_timeout(300, 0);
            const auto start = Clock::now();
            auto res = uploader.Post("/api/invoke/read_document_text?wait=1", headers,
                                     upload_body("slow.pdf", slow), "application/json");
            read_s = ms_since(start) / 1000;
            read_outcome = res ? std::to_string(res->status) + " " + res->body.substr(0, 120)
                               : std::string("no answer");
            reading = false;
        });
        std::vector<double> waits;
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the read has begun
        while (reading) {
            const auto start = Clock::now();
            auto res = client.Post("/api/invoke/list_sites", headers, "{}", "application/json");
            const double took = ms_since(start);
            if (!res || res->status != 200) break;
            if (reading) waits.push_back(took);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        reader.join();
        if (waits.empty()) {
            program->stop();
            return state.SkipWithError("no list_sites call ran while the PDF was read");
        }
        std::sort(waits.begin(), waits.end());
        calls = waits.size();
        max_ms = waits.back();
        median_ms = waits[waits.size() / 2];

        const auto start = Clock::now();
        auto res = client.Post("/api/invoke/read_document_text?wait=1", headers,
                               upload_body("bomb.pdf", bomb), "application/json");
        bomb_s = ms_since(start) / 1000;
        bomb_outcome = res ? std::to_string(res->status) + " " + res->body : "no answer";

        const auto chain_start = Clock::now();
        res = client.Post("/api/invoke/read_document_text?wait=1", headers,
                          upload_body("chain.pdf", chain_bomb), "application/json");
        chain_bomb_s = ms_since(chain_start) / 1000;
        chain_bomb_outcome = res ? std::to_string(res->status) + " " + res->body : "no answer";
    }
    // A quit while the slow PDF is read.
    std::thread quitting_reader([&] {
        httplib::Client uploader("127.0.0.1", program->port);
        uploader.set_read_timeout(300, 0);
        uploader.Post("/api/invoke/read_document_text?wait=1", headers,
                      upload_body("slow.pdf", slow), "application/json");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the read has begun
    const auto quit_start = Clock::now();
    program->stop();
    quit_s = ms_since(quit_start) / 1000;
    quitting_reader.join();
    std::printf("slow PDF (%zu bytes): %s\nbomb PDF (%zu bytes): %s\nchained bomb PDF (%zu "
                "bytes): %s\n",
                slow.size(), read_outcome.c_str(), bomb.size(), bomb_outcome.c_str(),
                chain_bomb.size(), chain_bomb_outcome.c_str());
    state.counters["read_s"] = read_s;
    state.counters["list_sites_calls"] = static_cast<double>(calls);
    state.counters["list_sites_median_ms"] = median_ms;
    state.counters["list_sites_max_ms"] = max_ms;
    state.counters["idle_list_sites_median_ms"] = idle_median_ms;
    state.counters["bomb_s"] = bomb_s;
    state.counters["chain_bomb_s"] = chain_bomb_s;
    state.counters["quit_during_read_s"] = quit_s;
    fs::remove_all(data);
}
BENCHMARK(ImmediateCommandsWhileAPdfIsRead)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
