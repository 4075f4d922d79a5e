// The site export beside `zip`: a site of 1,000, 2,500 and 5,000 articles (generated pages of
// about 2,000 words in Dutch, English, German and Spanish with their accents, internal-link
// markers among them) is exported by the real program through its bridge, and the same files,
// unpacked from that archive, are packed by `zip -r -6 -X` in the same run. Reported: the
// medians of both and their ratio, the program's peak resident memory during its exports and
// its resident memory one second after the last, and whether `unzip -t` and Python's zipfile
// accept the archive with the same entries (names, sizes and CRCs) as zip's. Beside the exports a
// view asks get_settings every 20 ms on a kept-alive connection: its longest answer is
// reader_worst_ms. With QV_EARLIER_BINARY naming another build of the program, that build
// exports the same site after this one, for its times, its memory, its reader's longest answer
// and its archive (same_bytes_as_earlier: the two archives are byte for byte the same).
//
// Run it on a quiet core: taskset -c 3 build/bench/bench_export

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_fixture.h"
#include "platform/json.h"
#include "program_process.h"
#include "quality/varied_articles.h"
#include "scorer_inputs.h"
#include "shell/app.h"
#include "store/db.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int k_rounds = 3;

// A data folder with one site of `articles` articles, made once per size.
const fs::path& site_folder(int articles) {
    static std::map<int, std::unique_ptr<qv::bench::BenchFolder>> made;
    auto& folder = made[articles];
    if (folder) return folder->path();
    folder = std::make_unique<qv::bench::BenchFolder>("export");
    const fs::path data = folder->path() / "data";
    fs::create_directories(data);
    qv::bench::QuietApp app(data);
    qv::StateRegistry states;
    qv::SetupOptions options = qv::program_setup();
    options.start_loop = false;
    qv::bench::must(qv::setup_app(app, states, options));
    auto db = states.find<qv::Db>();
    const char* codes[] = {"nl", "en", "de", "es"};
    auto held = db->lock();
    qv::bench::must(qv::execute(held, "INSERT INTO sites (name) VALUES ('Café Bücher Niño')"));
    qv::bench::must(qv::execute(held, "BEGIN"));
    for (int i = 0; i < articles; ++i) {
        const auto& words = qv::bench::accented_vocabulary(codes[i % 4]);
        qv::testing::ArticleOptions article;
        article.words = 1700 + static_cast<size_t>(i % 7) * 100;
        std::string content =
            qv::testing::varied_article_html(words, 7000 + static_cast<uint64_t>(i), article);
        content +=
            "<p>[INTERNAL_LINK: " + words.topics[static_cast<size_t>(i) % words.topics.size()] +
            " | topic]</p>";
        const std::string topic = words.topics[static_cast<size_t>(i) % words.topics.size()];
        qv::bench::must(qv::execute(
            held,
            "INSERT INTO articles (site_id, title, slug, content, meta_title, meta_description, "
            "focus_keyword, secondary_keywords, status, quality_score) VALUES (1, ?1, ?2, ?3, ?4, "
            "?5, ?6, '[\"één\",\"straße\"]', 'published', ?7)",
            {topic + " – " + std::to_string(i), "slug-" + std::to_string(i) + "-ñ", content,
             "Über " + topic, "Beschrijving \"" + topic + "\" y más", topic,
             60.0 + static_cast<double>(i % 40) / 4}));
    }
    qv::bench::must(qv::execute(held, "COMMIT"));
    return folder->path();
}

double status_mb(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::string(field).size())) / 1024.0;
    return -1;
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Names, sizes and CRCs of an archive's entries as Python's zipfile reads them, in archive
// order; or, to hold against zip's archive (which lists a folder entry and keeps names outside
// ASCII in a field of its own), the sizes and CRCs of its files sorted. Empty when Python
// refuses the archive.
std::string python_entries(const fs::path& archive, bool sorted_files = false) {
    const std::string listed =
        sorted_files ? "e = sorted(\"%d %d\" % (i.file_size, i.CRC) for i in z.infolist() if not "
                       "i.is_dir()); "
                     : "e = [\"%s %d %d\" % (i.filename, i.file_size, i.CRC) for i in "
                       "z.infolist()]; ";
    const std::string command =
        "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
        "assert z.testzip() is None; " +
        listed + "sys.stdout.buffer.write(\"\\n\".join(e).encode(\"utf-8\"))' '" +
        archive.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    return ::pclose(pipe) == 0 ? out : "";
}

// What one program did: the times of its exports, its peak and its memory a second after the
// last, the archive it wrote last, and how long the reader beside the exports waited at worst.
struct ProgramRun {
    std::vector<double> ms;
    double before_mb = 0, peak_mb = 0, after_mb = 0;
    std::string archive;
    std::string error;
    double reader_worst_ms = 0;
    int reader_calls = 0;
};

// A view beside the exports: get_settings every 20 ms on a kept-alive connection, as the
// settings view and the brief dialog ask, with the longest answer.
class Reader {
public:
    Reader(int port, const std::string& token) : client_("127.0.0.1", port) {
        client_.set_keep_alive(true);
        client_.set_tcp_nodelay(true);
        headers_ = {{"Authorization", "Bearer " + token}};
        thread_ = std::thread([this] {
            while (going_) {
                const auto start = Clock::now();
                auto answered =
                    client_.Post("/api/invoke/get_settings", headers_, "{}", "application/json");
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (answered && answered->status == 200) {
                    worst_ms_ = std::max(worst_ms_, ms);
                    ++calls_;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~Reader() { stop(); }
    void stop() {
        going_ = false;
        if (thread_.joinable()) thread_.join();
    }
    double worst_ms() const { return worst_ms_; }
    int calls() const { return calls_; }

private:
    httplib::Client client_;
    httplib::Headers headers_;
    std::atomic<bool> going_{true};
    double worst_ms_ = 0;
    int calls_ = 0;
    std::thread thread_;
};

ProgramRun run_exports(const fs::path& root, const char* binary, int rounds,
                       benchmark::State* timed) {
    ProgramRun run;
    const fs::path home = root / "home";
    fs::remove_all(home);
    fs::create_directories(home / "Desktop");
    // The program finds its Desktop through HOME; the tools run later need the real one.
    const std::string real_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("QUORVANE_API_URL", "http://127.0.0.1:9", 1);
    auto program = qv::bench::start_program(root / "data", run.error, binary);
    setenv("HOME", real_home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    if (!program) return run;
    httplib::Client client("127.0.0.1", program->port);
    client.set_read_timeout(600);
    const httplib::Headers headers = {{"Authorization", "Bearer " + program->token}};
    run.before_mb = status_mb(program->pid, "VmRSS:");
    Reader reader(program->port, program->token);
    auto once = [&]() -> bool {
        const auto start = Clock::now();
        auto answered = client.Post("/api/invoke/export_site_zip", headers, R"({"siteId":1})",
                                    "application/json");
        const auto took = Clock::now() - start;
        if (!answered || answered->status != 200) {
            run.error = "export_site_zip failed";
            return false;
        }
        run.archive = qv::Json::parse(answered->body).get<std::string>();
        run.ms.push_back(std::chrono::duration<double, std::milli>(took).count());
        if (timed) timed->SetIterationTime(std::chrono::duration<double>(took).count());
        return true;
    };
    if (timed) {
        for (auto _ : *timed)
            if (!once()) break;
    } else {
        for (int i = 0; i < rounds && once(); ++i) {
        }
    }
    reader.stop();
    run.reader_worst_ms = reader.worst_ms();
    run.reader_calls = reader.calls();
    run.peak_mb = status_mb(program->pid, "VmHWM:");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    run.after_mb = status_mb(program->pid, "VmRSS:");
    program->stop();
    return run;
}

void ExportBesideZip(benchmark::State& state) {
    const int articles = static_cast<int>(state.range(0));
    const fs::path& root = site_folder(articles);
    ProgramRun ours = run_exports(root, QV_BINARY, k_rounds, &state);
    if (!ours.error.empty()) return state.SkipWithError(ours.error.c_str());
    const fs::path archive = root / "ours.zip";
    fs::rename(ours.archive, archive);

    // The same files written out, and zip's archive of them.
    std::vector<double> zip_ms;
    const fs::path files = root / "files";
    fs::remove_all(files);
    fs::create_directories(files);
    if (std::system(
            ("unzip -qq -o '" + archive.string() + "' -d '" + files.string() + "'").c_str()) != 0)
        return state.SkipWithError("unzip could not unpack the export");
    const fs::path reference = root / "zip.zip";
    for (int i = 0; i < k_rounds; ++i) {
        fs::remove(reference);
        const auto start = Clock::now();
        if (std::system(("cd '" + files.string() + "' && zip -q -r -6 -X '" + reference.string() +
                         "' articles articles.csv")
                            .c_str()) != 0)
            return state.SkipWithError("zip failed");
        zip_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const bool tested = std::system(("unzip -tqq '" + archive.string() + "'").c_str()) == 0;
    const std::string entries = python_entries(archive);
    const std::string sorted_entries = python_entries(archive, true);

    state.counters["export_median_ms"] = median(ours.ms);
    state.counters["zip_median_ms"] = median(zip_ms);
    state.counters["times_zip"] = median(ours.ms) / median(zip_ms);
    state.counters["ms_per_1000"] = median(ours.ms) / articles * 1000;
    state.counters["rss_before_MB"] = ours.before_mb;
    state.counters["peak_MB"] = ours.peak_mb;
    state.counters["rss_1s_after_MB"] = ours.after_mb;
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(archive)) / 1e6;
    state.counters["unzip_t_ok"] = tested;
    state.counters["same_entries_as_zip"] =
        !sorted_entries.empty() && sorted_entries == python_entries(reference, true);
    state.counters["reader_worst_ms"] = ours.reader_worst_ms;
    state.counters["reader_calls"] = ours.reader_calls;
    // An earlier build of the program on the same data, when one is named.
    if (const char* earlier_binary = std::getenv("QV_EARLIER_BINARY")) {
        ProgramRun earlier = run_exports(root, earlier_binary, k_rounds, nullptr);
        if (earlier.error.empty()) {
            state.counters["earlier_median_ms"] = median(earlier.ms);
            state.counters["earlier_peak_MB"] = earlier.peak_mb;
            state.counters["earlier_rss_1s_after_MB"] = earlier.after_mb;
            state.counters["same_entries_as_earlier"] = entries == python_entries(earlier.archive);
            state.counters["same_bytes_as_earlier"] =
                file_bytes(archive) == file_bytes(earlier.archive);
            state.counters["earlier_reader_worst_ms"] = earlier.reader_worst_ms;
        }
    }
    fs::remove_all(files);
    fs::remove(reference);
    fs::remove(archive);
}
BENCHMARK(ExportBesideZip)
    ->Arg(1000)
    ->Arg(2500)
    ->Arg(5000)
    ->UseManualTime()
    ->Iterations(k_rounds)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
