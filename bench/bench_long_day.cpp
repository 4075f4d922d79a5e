// The program's resident memory over a long day of the owner's real mix, at an accelerated pace:
// five sites; a model that answers every call in 0.1 to 0.5 s through a local fake; five views
// that poll their lists as the open pages do, with the event stream open; and, in every hour of
// the mix, 22 articles written per site from brief to scored draft, an audit of a local site,
// an export of the site to the Desktop and a library upload (a PDF and a text). An hour of the
// mix is the hour's work done back to back, about half a minute here; the views make an hour's
// worth of calls in it.
//
// After the warm-up hours the bench samples the resident memory after each hour and prints the
// growth per hour of the mix (the slope of a least-squares line over those samples, from the end
// of the warm-up on) beside the memory after the warm-up. Goal: under 1 MB an hour. The
// database's page cache fills as the articles accumulate, up to its 12 MB, in about the first
// eight hours of this mix, which are the warm-up. QV_LONG_DAY_HOURS sets the hours after the
// warm-up (default 4), QV_LONG_DAY_WARMUP those of the warm-up (default 8); QV_LONG_DAY_BINARY
// another build of the program to measure (an earlier one, for a comparison); QV_LONG_DAY_WRAPPER a
// command to start the program under (a heap profiler: "heaptrack -o /tmp/day"), whose child is
// then the program measured.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_fixture.h"
#include "fakes/fake_server.h"
#include "fakes/picture_bytes.h"
#include "library/pdf_fixture.h"
#include "platform/crypto.h"
#include "platform/json.h"
#include "program_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::FakeAnswer;
using qv::FakeServer;
using qv::Json;
using qv::RecordedRequest;

constexpr int k_sites = 5;
// The background loop writes about 1.9 articles a minute with a fast model: some 110 an hour.
constexpr int k_articles_per_site_hour = 22;
// Each open view reloads its list every 5 s: 720 calls an hour.
constexpr int k_view_calls_per_hour = 720;

// The program started on a data folder with the fakes' addresses in its environment, directly
// or under the wrapper; `pid` is the program itself.
struct Program {
    pid_t started = -1; // the wrapper, or the program
    pid_t pid = -1;
    int port = 0;
    std::string token;
    int output = -1;

    bool start(const fs::path& data, const fs::path& home, const std::string& model_base,
               std::string& error) {
        std::vector<std::string> args;
        if (const char* wrapper = std::getenv("QV_LONG_DAY_WRAPPER")) {
            std::istringstream words(wrapper);
            for (std::string w; words >> w;) args.push_back(w);
        }
        const char* binary = std::getenv("QV_LONG_DAY_BINARY");
        for (const char* a : {binary ? binary : QV_BINARY, "--data-dir", data.c_str(), "--port",
                              "0", "--no-browser", "--no-window"})
            args.push_back(a);
        std::vector<std::string> env = {
            "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "QUORVANE_OPENAI_BASE=" + model_base, "QUORVANE_ALLOW_LOOPBACK_FETCH=1"};
        for (char** e = environ; *e; ++e) {
            const std::string_view v = *e;
            if (v.starts_with("HOME=") || v.starts_with("XDG_CONFIG_HOME=") ||
                v.starts_with("QUORVANE_"))
                continue;
            env.emplace_back(v);
        }
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        int out[2];
        if (pipe(out) != 0) return error = "pipe failed", false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int spawned =
            posix_spawnp(&started, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) return close(out[0]), error = "spawn failed", false;
        output = out[0];
        static const std::regex k_address(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))");
        std::string line;
        std::smatch m;
        for (char c; read(output, &c, 1) == 1;) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (std::regex_search(line, m, k_address)) break;
            line.clear();
        }
        if (!std::regex_search(line, m, k_address)) return error = "no address line", false;
        port = std::stoi(m[1]);
        token = m[2].str();
        pid = started;
        if (std::getenv("QV_LONG_DAY_WRAPPER")) pid = program_under(started);
        // The rest of what it prints is read and dropped, so the pipe never fills.
        std::thread([fd = output] {
            char buffer[4096];
            while (read(fd, buffer, sizeof buffer) > 0) {
            }
        }).detach();
        return pid > 0 || (error = "the program under the wrapper was not found", false);
    }

    // The descendant of `parent` that runs the program.
    static pid_t program_under(pid_t parent) {
        for (int round = 0; round < 3; ++round) {
            for (const auto& entry : fs::directory_iterator("/proc")) {
                const std::string name = entry.path().filename();
                if (name.find_first_not_of("0123456789") != std::string::npos) continue;
                std::error_code ec;
                const char* binary = std::getenv("QV_LONG_DAY_BINARY");
                if (fs::read_symlink(entry.path() / "exe", ec) !=
                    fs::path(binary ? binary : QV_BINARY))
                    continue;
                pid_t p = std::stoi(name);
                for (pid_t up = p; up > 1;) {
                    if (up == parent) return p;
                    std::ifstream stat("/proc/" + std::to_string(up) + "/stat");
                    std::string text((std::istreambuf_iterator<char>(stat)), {});
                    const size_t close = text.rfind(')');
                    if (close == std::string::npos) break;
                    char state = 0;
                    int ppid = 0;
                    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) != 2) break;
                    up = ppid;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        return -1;
    }

    void stop() {
        if (started <= 0) return;
        kill(pid, SIGTERM);
        waitpid(started, nullptr, 0);
        started = -1;
    }
};

// The commands that failed during the run, by name, with the last error text; printed at the end
// so that a mix that stopped doing its work shows.
std::mutex g_failures_mutex;
std::map<std::string, std::pair<int, std::string>> g_failures;

// One client of the bridge, as one page holds it.
class Page {
public:
    Page(int port, std::string token) : client_("127.0.0.1", port), token_(std::move(token)) {
        client_.set_read_timeout(300, 0);
        client_.set_keep_alive(true);
    }
    // The command's answer, or none when it failed (its text in `error`).
    std::optional<Json> call(const std::string& command, const Json& args,
                             std::string* error = nullptr) {
        auto res = client_.Post("/api/invoke/" + command, {{"Authorization", "Bearer " + token_}},
                                args.dump(), "application/json");
        if (!res || res->status != 200) {
            const std::string text = res ? res->body : "no answer";
            if (error) *error = text;
            std::lock_guard lock(g_failures_mutex);
            auto& [count, last] = g_failures[command];
            ++count;
            last = text;
            return std::nullopt;
        }
        return Json::parse(res->body, nullptr, false);
    }

private:
    httplib::Client client_;
    std::string token_;
};

// The model: every chat call answers an article that passes the checks, different each time, and
// the picture calls a small PNG; the embeddings one vector per text.
void script_model(FakeServer& model) {
    auto counter = std::make_shared<std::atomic<int>>(0);
    auto random = std::make_shared<std::mt19937>(7);
    auto random_mutex = std::make_shared<std::mutex>();
    auto delay = [random, random_mutex] {
        std::lock_guard lock(*random_mutex);
        return std::chrono::milliseconds(100 + (*random)() % 401);
    };
    model.on("POST", "/v1/chat/completions", [counter, delay](const RecordedRequest&) {
        const int n = ++*counter;
        std::string body = "<p>Finding the best coffee grinder starts with the burr, number " +
                           std::to_string(n) + ".</p>";
        for (int i = 0; i < 12; ++i)
            body += "<p>A steel burr gives even grounds (test " + std::to_string(n * 13 + i) +
                    "), so the cup tastes sweet and clean every morning. Hand mills are quiet "
                    "and cheap, while electric ones save time. Café crème brûlée.</p>";
        body += "<h2>Which best coffee grinder suits you</h2><p>Pick by budget and by brew.</p>";
        Json article = Json::object();
        article["title"] = "Best Coffee Grinder " + std::to_string(n);
        article["content"] = body;
        article["excerpt"] = "Burrs, blades and budgets for the home grinder.";
        article["meta_title"] = "Best Coffee Grinder " + std::to_string(n) + ": burrs and budgets";
        article["meta_description"] =
            "Which best coffee grinder fits your morning: steel or ceramic burrs, by hand or "
            "electric, and the price of each, for a sweeter cup at home.";
        article["faq_items"] =
            Json::array({{{"question", "Steel or ceramic?"}, {"answer", "Steel."}},
                         {{"question", "How fine?"}, {"answer", "By the brew."}}});
        const std::string text = article.dump();
        const Json answer = {
            {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}}}},
            {"usage", {{"prompt_tokens", 900}, {"completion_tokens", 700}}}};
        return FakeAnswer{200, {{"Content-Type", "application/json"}}, answer.dump(), delay()};
    });
    const std::string png = qv::base64_encode(qv::testing::png_bytes());
    model.on("POST", "/v1/images/generations", [png, delay](const RecordedRequest&) {
        return FakeAnswer{200,
                          {{"Content-Type", "application/json"}},
                          Json{{"data", {{{"b64_json", png}}}}}.dump(),
                          delay()};
    });
    model.on("POST", "/v1/embeddings", [delay](const RecordedRequest& request) {
        const Json asked = Json::parse(request.body, nullptr, false);
        size_t texts = 1;
        if (asked.is_object() && asked.contains("input") && asked["input"].is_array())
            texts = asked["input"].size();
        Json data = Json::array();
        for (size_t i = 0; i < texts; ++i) {
            std::vector<float> v(1536);
            for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<float>((k * 7 + i) % 13);
            data.push_back({{"index", i}, {"embedding", v}});
        }
        return FakeAnswer{
            200, {{"Content-Type", "application/json"}}, Json{{"data", data}}.dump(), delay()};
    });
}

// A small site for the audits: a home page, 30 pages that link to each other, a sitemap.
void script_site(FakeServer& site) {
    const std::string base = site.base_url();
    std::string sitemap =
        R"(<?xml version="1.0"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">)";
    auto page = [&](int n) {
        std::string html =
            "<!doctype html><html lang=\"en\"><head><title>Page " + std::to_string(n) +
            " about coffee</title><meta name=\"description\" content=\"All about "
            "coffee, page " +
            std::to_string(n) + "\"></head><body><h1>Coffee " + std::to_string(n) + "</h1>";
        for (int k = 0; k < 30; ++k)
            html += "<p>Grinding fresh beans matters. <a href=\"/page-" + std::to_string(k) +
                    "\">Page " + std::to_string(k) + "</a></p>";
        return FakeAnswer{
            200, {{"Content-Type", "text/html; charset=utf-8"}}, html + "</body></html>", {}};
    };
    site.on("GET", "/", page(0));
    for (int n = 0; n < 30; ++n) {
        site.on("GET", "/page-" + std::to_string(n), page(n));
        sitemap += "<url><loc>" + base + "/page-" + std::to_string(n) + "</loc></url>";
    }
    site.on("GET", "/sitemap.xml",
            FakeAnswer{200, {{"Content-Type", "application/xml"}}, sitemap + "</urlset>", {}});
    site.on("GET", "/robots.txt",
            FakeAnswer{200, {{"Content-Type", "text/plain"}}, "User-agent: *\nAllow: /\n", {}});
}

// Word k of a made-up vocabulary in which no two words are alike, so that the briefs of a long
// day never overlap one another.
std::string made_up_word(int k) {
    static const char* const syllables[] = {"ba", "ko",  "mi",  "ter", "lu",  "san", "de",
                                            "vo", "ri",  "pel", "na",  "gu",  "sto", "fe",
                                            "li", "dra", "me",  "tu",  "zan", "ho"};
    std::string word;
    for (int i = 0; i < 3; ++i, k /= 20) word += syllables[k % 20];
    return word + syllables[(k + 7) % 20];
}

// Waits until the brief's run or the audit that `command` reads by `id` is over: its status is
// none of "pending", "queued", "writing" and "running". Within five minutes.
void wait_until_done(Page& page, const std::string& command, int64_t id) {
    const auto until = std::chrono::steady_clock::now() + 5min;
    while (std::chrono::steady_clock::now() < until) {
        auto got = page.call(command, {{"id", id}});
        if (got && got->is_object()) {
            const std::string status = got->value("status", "");
            if (status != "pending" && status != "queued" && status != "writing" &&
                status != "running")
                return;
        }
        std::this_thread::sleep_for(200ms);
    }
}

double slope_per_hour(const std::vector<double>& samples) {
    const double n = static_cast<double>(samples.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double x = static_cast<double>(i);
        sx += x;
        sy += samples[i];
        sxx += x * x;
        sxy += x * samples[i];
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

void ResidentMemoryOverALongDay(benchmark::State& state) {
    const int hours =
        std::getenv("QV_LONG_DAY_HOURS") ? std::atoi(std::getenv("QV_LONG_DAY_HOURS")) : 4;
    const int warmup =
        std::getenv("QV_LONG_DAY_WARMUP") ? std::atoi(std::getenv("QV_LONG_DAY_WARMUP")) : 8;
    qv::bench::BenchFolder folder("long-day");
    const fs::path data = folder.path() / "data";
    const fs::path home = folder.path() / "home";
    fs::create_directories(home / "Desktop");
    fs::create_directories(home / "Downloads");
    FakeServer model;
    script_model(model);
    FakeServer site;
    script_site(site);

    Program program;
    std::string error;
    if (!program.start(data, home, model.base_url(), error))
        return state.SkipWithError(error.c_str());
    Page owner(program.port, program.token);
    owner.call("save_settings", {{"values",
                                  {{"onboarding_done", "1"},
                                   {"text_provider", "openai"},
                                   {"openai_api_key", "sk-long-day"},
                                   {"openai_base_url", model.base_url()},
                                   {"openai_model", "gpt-test"}}}});
    std::vector<int64_t> sites;
    const char* const languages[k_sites] = {"en", "nl", "de", "es", "en"};
    for (int s = 0; s < k_sites; ++s) {
        auto id = owner.call("save_site",
                             {{"site",
                               {{"name", "Site " + std::to_string(s)},
                                {"domain", "site" + std::to_string(s) + ".example"},
                                {"webhook_url", ""},
                                {"api_key", ""},
                                {"wordpress_url", ""},
                                {"serper_api_key", ""},
                                {"language", languages[s]},
                                {"country", "nl"},
                                {"min_posts_per_day", 1},
                                {"max_posts_per_day", 1},
                                {"is_active", 1},
                                {"total_posts_target", nullptr},
                                {"excluded_days", "[]"},
                                {"settings", "{}"}}}},
                             &error);
        if (!id) {
            program.stop();
            return state.SkipWithError(("save_site failed: " + error).c_str());
        }
        sites.push_back(id->get<int64_t>());
    }

    // Five views poll while the work goes on: each makes an hour's calls while an hour's work
    // runs, and an event stream stays open as the page keeps it.
    std::atomic<bool> running{true};
    std::atomic<int> hour_of_views{0};
    std::atomic<double> hour_seconds{60};
    std::vector<std::thread> views;
    const std::vector<std::pair<std::string, Json>> view_calls = {
        {"list_articles", Json::object()},  {"list_briefs", Json::object()},
        {"pipeline_stats", Json::object()}, {"roast_list", Json::object()},
        {"queue_status", Json::object()},
    };
    for (const auto& [command, args] : view_calls) {
        views.emplace_back([&, command, args] {
            Page view(program.port, program.token);
            while (running) {
                view.call(command, args);
                view.call("list_logs", {{"limit", 50}});
                std::this_thread::sleep_for(
                    std::chrono::duration<double>(hour_seconds.load() / k_view_calls_per_hour));
            }
        });
    }
    std::thread events([&] {
        httplib::Client stream("127.0.0.1", program.port);
        stream.set_read_timeout(5, 0);
        while (running)
            stream.Get("/api/events?token=" + program.token,
                       {{"Authorization", "Bearer " + program.token}},
                       [&](const char*, size_t) { return running.load(); });
    });

    const std::string pdf = qv::base64_encode(qv::testing::tiny_pdf(
        {"Koffie malen doe je vlak voor het zetten.", "Een molen met stalen schijven maalt gelijk.",
         "Bewaar bonen koel en donker, in een pot die goed sluit."}));
    auto work_one_hour = [&](int hour) {
        std::vector<std::thread> per_site;
        for (int s = 0; s < k_sites; ++s) {
            per_site.emplace_back([&, s, hour] {
                Page page(program.port, program.token);
                const int64_t site_id = sites[static_cast<size_t>(s)];
                for (int a = 0; a < k_articles_per_site_hour; ++a) {
                    const int n = (hour * k_sites + s) * k_articles_per_site_hour + a;
                    const std::string focus = made_up_word(3 * n) + " " + made_up_word(3 * n + 1);
                    page.call("add_briefs",
                              {{"siteId", site_id},
                               {"lines", focus + " | " + focus + " " + made_up_word(3 * n + 2)},
                               {"articleType", "general"},
                               {"contentIntent", "informational"},
                               {"schedule", false}});
                    auto briefs = page.call("list_briefs", {{"siteId", site_id}});
                    int64_t newest = 0;
                    if (briefs && briefs->is_array())
                        for (const Json& b : *briefs)
                            if (b.is_object() && b.contains("id") && b["id"].is_number())
                                newest = std::max(newest, b["id"].get<int64_t>());
                    if (newest == 0) continue;
                    page.call("generate_brief", {{"id", newest}});
                    wait_until_done(page, "get_brief", newest);
                }
                page.call("add_style_pdf", {{"siteId", site_id},
                                            {"name", "notes-" + std::to_string(hour) + ".pdf"},
                                            {"dataBase64", pdf}});
                page.call("add_style_document",
                          {{"siteId", site_id},
                           {"name", "tips-" + std::to_string(hour) + ".txt"},
                           {"text", "Maal vers. Weeg de bonen af. Gebruik zacht water. Café "
                                    "crème, één kop per keer, ideeën voor thuis."}});
                if (auto audit = page.call("roast_start", {{"siteId", site_id},
                                                           {"url", site.base_url() + "/"},
                                                           {"options", Json::object()}});
                    audit && audit->is_number())
                    wait_until_done(page, "roast_get", audit->get<int64_t>());
                page.call("export_site_zip", {{"siteId", site_id}});
                page.call("library_search",
                          {{"siteId", site_id}, {"query", "koffie malen"}, {"kind", "tip"}});
            });
        }
        for (auto& t : per_site) t.join();
    };

    std::vector<double> after_hour;
    double warm = 0;
    for (auto _ : state) {
        for (int hour = 0; hour < warmup + hours; ++hour) {
            const auto start = std::chrono::steady_clock::now();
            work_one_hour(hour);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            hour_seconds = seconds;
            ++hour_of_views;
            std::this_thread::sleep_for(1s); // the hour's last answers are written
            const double mb = qv::bench::resident_mb(program.pid);
            std::fprintf(stderr, "hour %d: %.1f s, %.1f MB\n", hour, seconds, mb);
            if (hour + 1 < warmup) continue;
            if (hour + 1 == warmup) warm = mb;
            after_hour.push_back(mb);
        }
    }
    running = false;
    for (auto& t : views) t.join();
    events.join();
    Page last(program.port, program.token);
    auto articles = last.call("list_articles", Json::object());
    auto audits = last.call("roast_list", Json::object());
    auto documents = last.call("list_style_documents", Json::object());
    program.stop();
    size_t exports = 0;
    for (const auto& entry : fs::directory_iterator(home / "Desktop"))
        exports += entry.path().extension() == ".zip" ? 1 : 0;
    std::fprintf(stderr, "articles %s\naudits %s\ndocuments %zu, exports %zu\n",
                 articles ? articles->dump().substr(0, 300).c_str() : "-",
                 audits ? audits->dump().substr(0, 300).c_str() : "-",
                 documents && documents->is_array() ? documents->size() : 0, exports);
    for (const auto& [command, failed] : g_failures)
        std::fprintf(stderr, "failed %s: %d times, last: %s\n", command.c_str(), failed.first,
                     failed.second.substr(0, 200).c_str());
    state.counters["after_warmup_MB"] = warm;
    state.counters["last_MB"] = after_hour.empty() ? 0 : after_hour.back();
    state.counters["growth_MB_per_hour"] = slope_per_hour(after_hour);
    state.counters["articles"] =
        articles && articles->is_array() ? static_cast<double>(articles->size()) : 0;
}
BENCHMARK(ResidentMemoryOverALongDay)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
