// The program's memory over a working day of the owner's mix, in real time: five sites, one of
// every receiver kind (the blog plugin twice, the framework package, the store app and an
// endpoint of the owner's own), in English, Dutch, German and Spanish; a model that answers every
// call in 0.1 to 0.5 s through a local fake, with local fakes of the suggestion and
// search-results services; the open views, which are the program's own front end in Debian's
// Chromium (bench/long_day_pages.mjs: the Agenda, the queue, the dashboard, the article list and
// the audits, each on a page of its own, loaded again every 5 minutes), so that they poll, stream
// and connect as the owner's do. Without Chromium, or with QV_LONG_DAY_PAGES=http, the bench
// polls as they do itself (the Agenda's clusters every 2 s, the queue and the audits every 3 s,
// the dashboard every 5 s, the article list every 10 s) over kept-alive connections with a
// browser's headers, new connections where a browser makes them (after an idle gap, and at each
// page load every 5 minutes, with its files), and the event stream kept open. Beside them the
// owner's work, per hour: 70 briefs written with "Write now" (each followed as the queue view
// does, its progress every 1.5 s), 24 brief edits, 56 editor saves, 34 approvals, 33 publishes
// from the editor (the save, the publish, the queue's state, the article and the list read
// again), 12 audits (followed every 2.5 s), 12 exports to the Desktop, 12 library documents (a
// PDF and a text in turn, each with a search) and 15 keyword researches (followed every 2.5 s).
// The program's own clocks run as they do for the owner: the background loop, the idle
// connections closing, the idle threads ending, the trim once a minute.
//
// Every minute the bench prints the program's memory from /proc/PID/smaps_rollup and smaps:
// anonymous and file-backed, the allocator's heaps, the thread stacks (how many, resident),
// other anonymous mappings, the thread count; the allocator's own figures (arenas, in use and
// SQLite's part of it, free inside the arenas), which the program gives under --test-hooks; and
// the size of the database with its write-ahead log. At the end it prints the
// growth of the anonymous memory per hour (the slope of a least-squares line over the samples
// from the end of the warm-up on) beside the figures at the warm-up's end and last, and where the
// program gives its figures the growth of SQLite's part (its page cache, which fills as the
// database grows, up to 4 MB) and of the rest, of the allocator's blocks in use and of its free
// space; and the anonymous memory's growth over the second half of the samples alone, which
// shows whether the level was reached early. Goal: under 1 MB an hour after the first 15
// minutes of a run of at least 90.
//
// QV_LONG_DAY_FOLDER starts the day on a copy of that data folder (an owner with 20,000
// articles: bench_scale's, kept with QUORVANE_BENCH_KEEP=DIR, is DIR/20000).
// QV_LONG_DAY_MINUTES sets the run's length (default 90), QV_LONG_DAY_WARMUP the warm-up's
// (default 15) and QV_LONG_DAY_PACE compresses the mix (default 1, real time; 10 makes the pages
// and the work come ten times as often, but the program's own clocks keep their pace, so only a
// real-time run measures the owner's day). QV_LONG_DAY_BINARY names another build of the program
// to measure (an earlier one, for a comparison); QV_LONG_DAY_WRAPPER a command to start the
// program under (a heap profiler: "heaptrack -o /tmp/day"), whose child is then the program
// measured.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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
#include "planning/keyword_fakes.h"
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
// The owner's "Write now" over the five sites, per hour.
constexpr double k_writes_per_hour = 70;

// The program started on a data folder with the fakes' addresses in its environment, directly
// or under the wrapper; `pid` is the program itself.
struct Program {
    pid_t started = -1; // the wrapper, or the program
    pid_t pid = -1;
    int port = 0;
    std::string token;
    int output = -1;

    // `services` are the fakes' addresses, as QUORVANE_<SERVICE>_BASE=ADDRESS.
    bool start(const fs::path& data, const fs::path& home, const std::vector<std::string>& services,
               std::string& error) {
        std::vector<std::string> args;
        if (const char* wrapper = std::getenv("QV_LONG_DAY_WRAPPER")) {
            std::istringstream words(wrapper);
            for (std::string w; words >> w;) args.push_back(w);
        }
        const char* binary = std::getenv("QV_LONG_DAY_BINARY");
        // Without its PDF reader beside it, every PDF upload of the mix fails and the day
        // measures less than the owner's.
        if (std::error_code ec; !fs::exists(
                fs::path(binary ? binary : QV_BINARY).parent_path() / "quorvane_pdf.so", ec))
            std::fprintf(stderr, "warning: no quorvane_pdf.so beside %s: its PDF uploads fail\n",
                         binary ? binary : QV_BINARY);
        for (const char* a : {binary ? binary : QV_BINARY, "--data-dir", data.c_str(), "--port",
                              "0", "--no-browser", "--no-window", "--test-hooks"})
            args.push_back(a);
        std::vector<std::string> env = {"HOME=" + home.string(),
                                        "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                        "QUORVANE_ALLOW_LOOPBACK_FETCH=1"};
        env.insert(env.end(), services.begin(), services.end());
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
        static const std::regex k_address(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))");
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

// The owner's open views in Debian's Chromium (bench/long_day_pages.mjs): the Agenda, the queue,
// the dashboard and the article list, each on a page of its own, loaded again every 5 minutes.
struct BrowserPages {
    pid_t pid = -1;
    int input = -1; // its standard input: closed, it ends

    bool start(int port, const std::string& token, double pace, std::string& error) {
        if (access("/usr/bin/chromium", X_OK) != 0) return error = "no /usr/bin/chromium", false;
        const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/#token=" + token;
        const std::string pace_text = std::to_string(pace);
        std::vector<std::string> args = {"node",
                                         QV_SOURCE_DIR "/bench/long_day_pages.mjs",
                                         address,
                                         pace_text,
                                         "Content agenda",
                                         "Content queue",
                                         "Dashboard",
                                         "Articles",
                                         "Roast my website"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return error = "pipe failed", false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int spawned = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        if (spawned != 0) {
            close(in[1]);
            close(out[0]);
            return error = "node could not be started", false;
        }
        input = in[1];
        // Waits for "pages open"; what it prints later (a failed page) goes to the bench's output.
        std::string line;
        bool open = false;
        for (char c; !open && read(out[0], &c, 1) == 1;) {
            if (c != '\n') {
                line += c;
                continue;
            }
            open = line == "pages open";
            if (!open) std::fprintf(stderr, "pages: %s\n", line.c_str());
            line.clear();
        }
        std::thread([fd = out[0]] {
            char buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
                std::fwrite(buffer, 1, static_cast<size_t>(n), stderr);
            close(fd);
        }).detach();
        if (!open) stop();
        return open || (error = "the pages did not open", false);
    }
    void stop() {
        if (pid <= 0) return;
        close(input);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~BrowserPages() { stop(); }
};

// The commands that failed during the run, by name, with the last error text; printed at the end
// so that a mix that stopped doing its work shows.
std::mutex g_failures_mutex;
std::map<std::string, std::pair<int, std::string>> g_failures;
std::atomic<long> g_calls{0};

// The answers of background commands, which come as "answer" events on the page's event stream
// (the call itself answers 202 with the call's id), by id.
class Answers {
public:
    // Takes what the stream brought: frames end with an empty line.
    void read(std::string_view bytes) {
        text_.append(bytes);
        for (size_t end; (end = text_.find("\n\n")) != std::string::npos; text_.erase(0, end + 2)) {
            const std::string_view frame(text_.data(), end);
            const size_t data = frame.find("\ndata: ");
            if (!frame.starts_with("event: answer") || data == std::string_view::npos) continue;
            const std::string_view text = frame.substr(data + 7);
            Json answer = Json::parse(text, nullptr, false);
            static const std::regex k_id(R"re(^\{"id":"([^"]+)")re");
            std::match_results<std::string_view::const_iterator> id;
            if (!answer.is_object() && std::regex_search(text.begin(), text.end(), id, k_id))
                answer = {{"id", id[1].str()},
                          {"ok", false},
                          {"error", "an answer event that is not JSON: " + std::string(text)}};
            if (!answer.is_object() || !answer.contains("id")) continue;
            const std::string id_text =
                answer["id"].is_string() ? answer["id"].get<std::string>() : answer["id"].dump();
            std::lock_guard lock(mutex_);
            arrived_[id_text] = std::move(answer);
            changed_.notify_all();
        }
    }
    // The answer of call `id`, within ten minutes; none once the run ends.
    std::optional<Json> wait(const std::string& id) {
        const auto until = std::chrono::steady_clock::now() + 10min;
        std::unique_lock lock(mutex_);
        while (!arrived_.contains(id)) {
            if (stopped_ || std::chrono::steady_clock::now() >= until) return std::nullopt;
            changed_.wait_for(lock, 200ms);
        }
        Json answer = std::move(arrived_[id]);
        arrived_.erase(id);
        return answer;
    }
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }

private:
    std::string text_; // only the stream's thread reads
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Json> arrived_;
    bool stopped_ = false;
};
Answers g_answers;

// One connection of a page to the bridge, kept alive as a browser keeps it (the program closes
// it after its idle time; the next call then opens a new one), with a browser's headers.
class Page {
public:
    Page(int port, std::string token) : client_("127.0.0.1", port) {
        client_.set_read_timeout(300, 0);
        client_.set_keep_alive(true);
        const std::string origin = "http://127.0.0.1:" + std::to_string(port);
        headers_ = {{"Authorization", "Bearer " + token},
                    {"Origin", origin},
                    {"Referer", origin + "/"},
                    {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, "
                                   "like Gecko) Chrome/120.0.0.0 Safari/537.36"},
                    {"Accept", "*/*"},
                    {"Accept-Language", "nl-NL,nl;q=0.9,en;q=0.8"},
                    {"Sec-Fetch-Mode", "cors"},
                    {"Sec-Fetch-Site", "same-origin"},
                    {"X-Quorvane-Stream", "day"}};
    }
    // The command's answer, or none when it failed (its text in `error`). A background command's
    // comes over the event stream, as the page gets it.
    std::optional<Json> call(const std::string& command, const Json& args,
                             std::string* error = nullptr) {
        const std::string body = args.dump();
        auto res = client_.Post("/api/invoke/" + command, headers_, body, "application/json");
        // A kept-alive connection the program closed as the request went out: a browser sends
        // the request again on a new one.
        if (!res) res = client_.Post("/api/invoke/" + command, headers_, body, "application/json");
        std::optional<Json> answer;
        if (res && res->status == 202) {
            const Json call = Json::parse(res->body, nullptr, false);
            if (call.is_object() && call.contains("id"))
                answer = g_answers.wait(call["id"].is_string() ? call["id"].get<std::string>()
                                                               : call["id"].dump());
            if (answer && answer->value("ok", false)) {
                ++g_calls;
                return (*answer)["value"];
            }
        } else if (res && res->status == 200) {
            ++g_calls;
            return Json::parse(res->body, nullptr, false);
        }
        {
            const std::string text = answer ? answer->dump() : res ? res->body : "no answer";
            if (error) *error = text;
            std::lock_guard lock(g_failures_mutex);
            auto& [count, last] = g_failures[command];
            ++count;
            last = text;
            return std::nullopt;
        }
    }
    // The body of a GET, or none.
    std::optional<std::string> get(const std::string& path) {
        auto res = client_.Get(path, headers_);
        if (!res || res->status != 200) return std::nullopt;
        return res->body;
    }
    // Reads the event stream until `more` says no or the program ends it.
    void stream(const std::function<bool()>& more) {
        client_.set_read_timeout(20, 0); // the program pings an idle stream every 15 s
        client_.Get("/api/events?stream=day", headers_, [&](const char* bytes, size_t size) {
            g_answers.read({bytes, size});
            return more();
        });
    }

private:
    httplib::Client client_;
    httplib::Headers headers_;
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
    model.on("POST", "/v1/chat/completions", [counter, delay](const RecordedRequest& request) {
        // A keyword research asks for scores of its keywords and then for their clusters: every
        // keyword it names is scored, and all of them form one cluster.
        const bool assessing = request.body.find("You are an SEO analyst") != std::string::npos;
        if (assessing ||
            request.body.find("You are an SEO content strategist") != std::string::npos) {
            static const std::regex k_id(R"re(\\"id\\":(\d+))re");
            Json ids = Json::array();
            for (std::sregex_iterator it(request.body.begin(), request.body.end(), k_id), end;
                 it != end; ++it)
                ids.push_back(std::stoll((*it)[1].str()));
            Json said;
            if (assessing) {
                said["keywords"] = Json::array();
                for (const Json& id : ids)
                    said["keywords"].push_back(
                        {{"id", id},
                         {"serp_weakness_score", 40 + id.get<int64_t>() % 50},
                         {"intent_score", 55},
                         {"intent_type", "commercial"}});
            } else {
                said["clusters"] = Json::array({{{"name", "Koffie thuis"},
                                                 {"description", "Malen, zetten en bewaren"},
                                                 {"type", "topical"},
                                                 {"pillar_keyword", "koffie malen"},
                                                 {"keyword_ids", ids}}});
            }
            const Json answer = {
                {"choices",
                 {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", said.dump()}}}}}},
                {"usage", {{"prompt_tokens", 400}, {"completion_tokens", 300}}}};
            return FakeAnswer{200, {{"Content-Type", "application/json"}}, answer.dump(), delay()};
        }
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

// The five sites' receivers by kind, each at its own address of the fake site.
const std::pair<std::string, std::string> k_receivers[k_sites] = {
    {"wordpress", "/wp-json/quorvane/v1/article"},
    {"laravel", "/quorvane/ingest"},
    {"shopify", "/apps/quorvane/ingest"},
    {"custom", "/api/articles"},
    {"wordpress", "/blog/wp-json/quorvane/v1/article"}};

// A site's settings for its receiver kind: the endpoint of the owner's own names where the post's
// id is in its answer.
std::string receiver_settings(const std::string& kind) {
    if (kind == "wordpress") return "{}";
    Json settings = {{"platform", kind}};
    if (kind == "custom") settings["custom"] = {{"id_path", "id"}, {"method", "POST"}};
    return settings.dump();
}

// The services of a keyword research: suggestions (eight for every query, in the query's words
// and accents) and search results (ten results, related searches and questions for every query).
void script_research(FakeServer& suggestions, FakeServer& search) {
    suggestions.on("GET", "/complete/search", [](const RecordedRequest& request) {
        const std::string q = qv::testing::query_param(request.query, "q");
        static const char* const endings[] = {"kopen", "prijs", "beste", "thuis",
                                              "crème", "été",   "niño",  "für anfänger"};
        Json list = Json::array();
        for (const char* ending : endings) list.push_back(q + " " + ending);
        return FakeAnswer{200,
                          {{"Content-Type", "text/javascript; charset=UTF-8"}},
                          Json::array({q, list}).dump(),
                          {}};
    });
    search.on("POST", "/search", [](const RecordedRequest& request) {
        const Json asked = Json::parse(request.body, nullptr, false);
        const std::string q = asked.is_object() ? asked.value("q", "") : "";
        Json organic = Json::array();
        for (int i = 1; i <= 10; ++i)
            organic.push_back({{"title", q + " — gids " + std::to_string(i)},
                               {"link", "https://koffie" + std::to_string(i) + ".example/" +
                                            std::to_string(q.size())},
                               {"snippet", "Alles over " + q + ": malen, zetten, bewaren."},
                               {"position", i}});
        const Json answer = {
            {"organic", organic},
            {"relatedSearches", {{{"query", q + " goedkoop"}}, {{"query", q + " ervaringen"}}}},
            {"peopleAlsoAsk",
             {{{"question", "Wat is " + q + "?"}}, {{"question", "¿Cómo elegir " + q + "?"}}}}};
        return FakeAnswer{200, {{"Content-Type", "application/json"}}, answer.dump(), {}};
    });
}

// The run's settings from the environment.
struct Day {
    double minutes = 90;
    double warmup = 15;
    double pace = 1;
    std::atomic<bool> running{true};

    static double setting(const char* name, double fallback) {
        const char* text = std::getenv(name);
        const double value = text ? std::atof(text) : 0;
        return value > 0 ? value : fallback;
    }
    Day()
        : minutes(setting("QV_LONG_DAY_MINUTES", 90)), warmup(setting("QV_LONG_DAY_WARMUP", 15)),
          pace(setting("QV_LONG_DAY_PACE", 1)) {}

    // Waits `seconds` of the mix (shortened by the pace), or less when the run ends; false then.
    bool pause(double seconds) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(seconds / pace));
        while (running) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= until) return true;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                until - now, std::chrono::milliseconds(200)));
        }
        return false;
    }

    // Runs `work(k)` at `first` + k * `every` seconds of the mix from now until the run ends; a
    // turn that took longer than `every` delays the next, but no turn is left out.
    void every(double first, double every, const std::function<void(int)>& work) {
        const auto began = std::chrono::steady_clock::now();
        for (int k = 0; running; ++k) {
            const auto at = began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>((first + k * every) / pace));
            const double left =
                std::chrono::duration<double>(at - std::chrono::steady_clock::now()).count();
            if (left > 0 && !pause(left * pace)) return;
            if (!running) return;
            work(k);
        }
    }
};

// Whether the n-th of a series of events (counted from 0) is one of those that come `rate`
// times for every `of` of them, spread evenly.
bool falls_on(int n, double rate, double of) {
    return static_cast<int>((n + 1) * rate / of) > static_cast<int>(n * rate / of);
}

// Reads what `command` gives for `id` every `every` seconds of the mix (the object itself, or
// its "brief" member) until its status is none of `busy`, within ten minutes; the last one read.
// `between`, where given, is called halfway between two reads, as a view polls a second command.
std::optional<Json> wait_until_done(Day& day, Page& page, const std::string& command, int64_t id,
                                    double every, std::initializer_list<std::string_view> busy,
                                    const std::function<void()>& between = {}) {
    const auto until = std::chrono::steady_clock::now() + 10min;
    std::optional<Json> got;
    auto wait = [&] {
        if (!between) return day.pause(every);
        if (!day.pause(every / 2)) return false;
        between();
        return day.pause(every / 2);
    };
    while (std::chrono::steady_clock::now() < until && wait()) {
        got = page.call(command, {{"id", id}});
        if (got && got->is_object() && got->contains("brief")) got = (*got)["brief"];
        if (got && got->is_object()) {
            const std::string status = got->value("status", "");
            if (std::find(busy.begin(), busy.end(), status) == busy.end()) return got;
        }
    }
    return got;
}

double slope_per_hour(const std::vector<std::pair<double, double>>& samples) {
    const double n = static_cast<double>(samples.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : samples) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

// The program's memory at one moment, in MB.
struct Memory {
    double rss = 0, anonymous = 0, file = 0;
    double heaps = 0;    // the allocator's heaps: the main one and the arenas' own
    int arena_heaps = 0; // mappings of the arenas beside the main one
    double stacks = 0;   // resident in the thread stacks
    int stack_count = 0;
    double other_anonymous = 0; // the rest: large blocks in mappings of their own, libraries
    int threads = 0;
    // From the allocator itself (the program's test hook), -1 where it gave none.
    int arenas = -1;
    double in_use = -1, sqlite = -1, free_in_arenas = -1, mapped = -1;
    double database = 0; // the database file with its write-ahead log
};

double kb_field(const std::string& line) {
    return std::atof(line.c_str() + line.find(':') + 1) / 1024.0;
}

Memory read_memory(pid_t pid, Page& hooks, const fs::path& data) {
    Memory m;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data, ec))
        if (entry.path().filename().string().find(".db") != std::string::npos)
            m.database += static_cast<double>(entry.file_size(ec)) / 1048576.0;
    const std::string proc = "/proc/" + std::to_string(pid);
    {
        std::ifstream rollup(proc + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);) {
            if (line.starts_with("Rss:")) m.rss = kb_field(line);
            if (line.starts_with("Anonymous:")) m.anonymous = kb_field(line);
        }
        m.file = m.rss - m.anonymous;
    }
    {
        // A thread's stack is an anonymous mapping just above its one-page guard; an arena's
        // heap starts on a 64 MB boundary (its unused rest follows, inaccessible).
        std::ifstream smaps(proc + "/smaps");
        uint64_t last_end = 0, last_size = 0;
        bool last_guard = false;
        enum class Kind { Heap, Stack, Anonymous, Other } kind = Kind::Other;
        for (std::string line; std::getline(smaps, line);) {
            uint64_t start = 0, end = 0;
            char perms[5] = {};
            unsigned long long offset = 0, inode = 0;
            char device[16] = {};
            int path_at = 0;
            if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64 " %4s %llx %15s %llu %n", &start,
                            &end, perms, &offset, device, &inode, &path_at) >= 6 &&
                line.find(':') > line.find(' ')) {
                const std::string path =
                    path_at > 0 ? line.substr(static_cast<size_t>(path_at)) : "";
                const bool anonymous = inode == 0 && path.empty();
                const bool guard_below = last_guard && last_end == start && last_size == 4096;
                if (path == "[heap]" || (anonymous && perms[0] == 'r' && start % (64 << 20) == 0)) {
                    kind = Kind::Heap;
                    if (path.empty()) ++m.arena_heaps;
                } else if (path == "[stack]" || (anonymous && perms[0] == 'r' && guard_below)) {
                    kind = Kind::Stack;
                    ++m.stack_count;
                } else {
                    kind = anonymous ? Kind::Anonymous : Kind::Other;
                }
                last_guard = anonymous && std::string_view(perms).starts_with("---");
                last_end = end;
                last_size = end - start;
                continue;
            }
            if (!line.starts_with("Rss:")) continue;
            const double mb = kb_field(line);
            if (kind == Kind::Heap) m.heaps += mb;
            if (kind == Kind::Stack) m.stacks += mb;
            if (kind == Kind::Anonymous) m.other_anonymous += mb;
        }
    }
    {
        std::ifstream status(proc + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("Threads:")) m.threads = std::atoi(line.c_str() + 8);
    }
    if (auto text = hooks.get("/api/test/memory")) {
        const Json got = Json::parse(*text, nullptr, false);
        if (got.is_object()) {
            m.arenas = got.value("arenas", -1);
            m.in_use = got.value("in_use_bytes", 0.0) / 1048576.0;
            m.sqlite = got.value("sqlite_bytes", 0.0) / 1048576.0;
            m.free_in_arenas = got.value("free_bytes", 0.0) / 1048576.0;
            m.mapped = got.value("mapped_bytes", 0.0) / 1048576.0;
        }
    }
    return m;
}

void print_memory(double minute, const Memory& m) {
    std::fprintf(stderr,
                 "%6.1f min  rss %6.1f  anon %6.1f  file %5.1f | heaps %5.1f (%d arena maps)  "
                 "stacks %5.1f (%d)  other anon %5.1f  threads %3d | arenas %2d  in use %5.1f  "
                 "(sqlite %5.1f)  free %5.1f  mapped %5.1f | database %5.1f  calls %ld\n",
                 minute, m.rss, m.anonymous, m.file, m.heaps, m.arena_heaps, m.stacks,
                 m.stack_count, m.other_anonymous, m.threads, m.arenas, m.in_use, m.sqlite,
                 m.free_in_arenas, m.mapped, m.database, g_calls.load());
}

// The page's files, as a browser loads them on a page load: the page, then every script and
// style sheet it names.
void load_page(Page& page) {
    auto html = page.get("/");
    if (!html) return;
    static const std::regex k_file(R"re((?:src|href)="(/[^"]+\.(?:js|css))")re");
    for (std::sregex_iterator it(html->begin(), html->end(), k_file), end; it != end; ++it)
        page.get((*it)[1].str());
}

void ResidentMemoryOverALongDay(benchmark::State& state) {
    Day day;
    qv::bench::BenchFolder folder("long-day");
    const fs::path data = folder.path() / "data";
    const fs::path home = folder.path() / "home";
    fs::create_directories(home / "Desktop");
    fs::create_directories(home / "Downloads");
    FakeServer model;
    script_model(model);
    FakeServer site;
    script_site(site);
    // The sites' receivers, one of every kind: the blog plugin, the framework package and the
    // store app (which answer alike), and an endpoint of the owner's own; every article is taken
    // as a new post.
    auto posts = std::make_shared<std::atomic<int>>(0);
    auto take = [posts, &site](const std::string& kind) {
        const int n = ++*posts;
        const std::string url = site.base_url() + "/" + kind + "/post-" + std::to_string(n);
        if (kind == "wordpress") return Json{{"success", true}, {"post_id", n}, {"url", url}};
        if (kind == "custom") return Json{{"id", n}, {"link", url}};
        return Json{{"success", true}, {"post_id", n}, {"permalink", url}};
    };
    for (const auto& [kind, path] : k_receivers)
        site.on("POST", path, [take, kind](const RecordedRequest&) {
            return FakeAnswer{200, {{"Content-Type", "application/json"}}, take(kind).dump(), {}};
        });
    FakeServer suggestions;
    FakeServer search;
    script_research(suggestions, search);

    // An owner with many articles: the day starts on a copy of a data folder made before (by
    // bench_scale with QUORVANE_BENCH_KEEP=DIR: DIR/20000), its sites beside the day's five.
    if (const char* start_folder = std::getenv("QV_LONG_DAY_FOLDER")) {
        std::error_code copied;
        fs::copy(start_folder, data, fs::copy_options::recursive, copied);
        if (copied) return state.SkipWithError(("QV_LONG_DAY_FOLDER: " + copied.message()).c_str());
        fs::permissions(data, fs::perms::owner_all, copied); // as the program makes its own
    }
    Program program;
    std::string error;
    if (!program.start(data, home,
                       {"QUORVANE_OPENAI_BASE=" + model.base_url(),
                        "QUORVANE_SUGGEST_BASE=" + suggestions.base_url(),
                        "QUORVANE_SERPER_BASE=" + search.base_url()},
                       error))
        return state.SkipWithError(error.c_str());
    // The event stream, opened again whenever it ends; it brings the background commands'
    // answers.
    std::thread events([&] {
        while (day.running) {
            Page page(program.port, program.token);
            page.stream([&] { return day.running.load(); });
            day.pause(1);
        }
    });
    Page owner(program.port, program.token);
    owner.call("save_settings", {{"values",
                                  {{"onboarding_done", "1"},
                                   {"text_provider", "openai"},
                                   {"openai_api_key", "sk-long-day"},
                                   {"openai_base_url", model.base_url()},
                                   {"openai_model", "gpt-test"}}}});
    std::vector<int64_t> sites;
    const char* const languages[k_sites] = {"en", "nl", "de", "es", "nl"};
    for (int s = 0; s < k_sites; ++s) {
        auto id = owner.call("save_site",
                             {{"site",
                               {{"name", "Site " + std::to_string(s)},
                                {"domain", "site" + std::to_string(s) + ".example"},
                                {"webhook_url", site.base_url() + k_receivers[s].second},
                                {"api_key", "day-key-" + std::to_string(s)},
                                {"wordpress_url", ""},
                                {"serper_api_key", "serper-day-key"},
                                {"language", languages[s]},
                                {"country", "nl"},
                                {"min_posts_per_day", 1},
                                {"max_posts_per_day", 1},
                                {"is_active", 1},
                                {"total_posts_target", nullptr},
                                {"excluded_days", "[]"},
                                {"settings", receiver_settings(k_receivers[s].first)}}}},
                             &error);
        if (!id) {
            day.running = false;
            events.join();
            program.stop();
            return state.SkipWithError(("save_site failed: " + error).c_str());
        }
        sites.push_back(id->get<int64_t>());
    }

    std::vector<std::thread> mix;
    // The open views: the real front end in Chromium, or where it cannot run (or with
    // QV_LONG_DAY_PAGES=http) the views' polls over kept-alive connections of the bench's own.
    BrowserPages browser;
    error.clear();
    const char* pages_setting = std::getenv("QV_LONG_DAY_PAGES");
    const bool in_browser = !(pages_setting && std::string_view(pages_setting) == "http") &&
                            browser.start(program.port, program.token, day.pace, error);
    std::fprintf(stderr, "the views: %s\n",
                 in_browser ? "the front end in Chromium"
                            : ("the bench's own polls (" + error + ")").c_str());
    struct View {
        double every;
        std::vector<std::pair<std::string, Json>> calls;
    };
    const std::vector<View> views = {
        {2, {{"list_clusters", {{"siteId", nullptr}}}}},
        {3, {{"queue_status", Json::object()}}},
        {5, {{"pipeline_stats", Json::object()}, {"list_logs", {{"limit", 50}}}}},
        {10, {{"list_articles", Json::object()}}},
        {3, {{"roast_list", Json::object()}}},
    };
    for (const View& view : in_browser ? std::vector<View>{} : views)
        mix.emplace_back([&, view] {
            Page page(program.port, program.token);
            do
                for (const auto& [command, args] : view.calls) page.call(command, args);
            while (day.pause(view.every));
        });
    // A page load every 5 minutes on a connection of its own.
    if (!in_browser)
        mix.emplace_back([&] {
            do {
                Page page(program.port, program.token);
                load_page(page);
            } while (day.pause(300));
        });

    // The owner's work. On each site a brief every 3600 / 14 s, written with "Write now" (70 an
    // hour over the five sites); a third of them edited first (24 an hour); of what is written
    // four in five saved in the editor (56); then half of them approved (34) and the other half
    // sent with the editor's publish (33: the save, the publish, the queue's state, the article
    // and the list read again). Beside it, over the sites in turn, 12 audits, 12 exports, 12
    // library documents (a PDF and a text in turn, each followed by a search) and 15 keyword
    // researches an hour, each on a connection of its own.
    const std::string pdf = qv::base64_encode(qv::testing::tiny_pdf(
        {"Koffie malen doe je vlak voor het zetten.", "Een molen met stalen schijven maalt gelijk.",
         "Bewaar bonen koel en donker, in een pot die goed sluit."}));
    std::map<std::string, std::atomic<int>> done;
    for (const char* kind :
         {"write now", "written", "brief edits", "editor saves", "approvals", "smart publishes",
          "audits", "exports", "library documents", "research sessions"})
        done[kind] = 0;
    const double brief_every = 3600.0 / (k_writes_per_hour / k_sites);
    for (int s = 0; s < k_sites; ++s)
        mix.emplace_back([&, s] {
            Page page(program.port, program.token);
            const int64_t site_id = sites[static_cast<size_t>(s)];
            day.every(brief_every * s / k_sites, brief_every, [&](int a) {
                const int n = a * k_sites + s;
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
                if (newest == 0) return;
                if (falls_on(n, 24, k_writes_per_hour) &&
                    page.call("update_brief",
                              {{"id", newest},
                               {"title", "Beste " + focus + " voor thuis: één gids"},
                               {"focusKeyword", focus},
                               {"secondaryKeywords", {focus + " kopen", focus + " prijs"}},
                               {"instructions", "Schrijf warm en concreet; noem café crème."}}))
                    ++done.at("brief edits");
                if (!page.call("generate_brief", {{"id", newest}})) return;
                ++done.at("write now");
                // Followed as the queue view does: its progress every 1.5 s, the brief every 3 s,
                // until it is written, scored, rewritten where it must be, and decided.
                auto brief =
                    wait_until_done(day, page, "get_brief", newest, 3,
                                    {"pending", "writing", "rewriting", "quality_check"}, [&] {
                                        page.call("brief_progress", {{"id", newest}});
                                    });
                if (!brief || !brief->is_object() || !brief->contains("article_id") ||
                    !(*brief)["article_id"].is_number())
                    return;
                ++done.at("written");
                const Json id = (*brief)["article_id"];
                auto article = page.call("get_article", {{"id", id}});
                if (!article || !article->is_object()) return;
                if (falls_on(n, 56, k_writes_per_hour)) {
                    (*article)["content"] = (*article).value("content", "") +
                                            "<p>Bijgewerkt door de eigenaar: één tip meer.</p>";
                    if (page.call("update_article", {{"article", *article}}))
                        ++done.at("editor saves");
                }
                // An article waiting for the owner is approved or sent, half and half; one the
                // review mode approved is sent.
                const std::string status = brief->value("status", "");
                if (status == "pending_approval" && n % 2 == 0) {
                    if (page.call("approve_brief", {{"id", newest}, {"publishNow", false}}))
                        ++done.at("approvals");
                    return;
                }
                if ((status != "approved" && status != "pending_approval") ||
                    !page.call("update_article", {{"article", *article}}))
                    return;
                if (page.call("publish_article", {{"id", id}})) ++done.at("smart publishes");
                page.call("queue_status", Json::object());
                page.call("get_article", {{"id", id}});
                page.call("list_articles", Json::object());
            });
        });
    auto site_of = [&](int k) { return sites[static_cast<size_t>(k % k_sites)]; };
    mix.emplace_back([&] {
        Page page(program.port, program.token);
        day.every(60, 3600.0 / 12, [&](int k) {
            if (auto audit = page.call("roast_start", {{"siteId", site_of(k)},
                                                       {"url", site.base_url() + "/"},
                                                       {"options", Json::object()}});
                audit && audit->is_number()) {
                wait_until_done(day, page, "roast_get", audit->get<int64_t>(), 2.5,
                                {"pending", "queued", "running"});
                ++done.at("audits");
            }
        });
    });
    mix.emplace_back([&] {
        Page page(program.port, program.token);
        day.every(150, 3600.0 / 12, [&](int k) {
            if (page.call("export_site_zip", {{"siteId", site_of(k)}})) ++done.at("exports");
        });
    });
    mix.emplace_back([&] {
        Page page(program.port, program.token);
        day.every(220, 3600.0 / 12, [&](int k) {
            const std::string name = "notes-" + std::to_string(k);
            const bool added =
                k % 2 == 0
                    ? page.call("add_style_pdf", {{"siteId", site_of(k)},
                                                  {"name", name + ".pdf"},
                                                  {"dataBase64", pdf}})
                          .has_value()
                    : page.call("add_style_document",
                                {{"siteId", site_of(k)},
                                 {"name", name + ".txt"},
                                 {"text", "Maal vers. Weeg de bonen af. Gebruik zacht water. Café "
                                          "crème, één kop per keer, ideeën voor thuis. ¿Cuánto "
                                          "café? Größe der Mühle, Körnung."}})
                          .has_value();
            if (added) ++done.at("library documents");
            page.call("library_search",
                      {{"siteId", site_of(k)}, {"query", "koffie malen"}, {"kind", "tip"}});
        });
    });
    mix.emplace_back([&] {
        Page page(program.port, program.token);
        static const char* const seeds[] = {"koffie malen", "café crème", "máquina de café",
                                            "Kaffeemühle für zuhause", "espresso thuis"};
        day.every(100, 3600.0 / 15, [&](int k) {
            const std::string seed = seeds[k % 5];
            auto session = page.call("kr_create_session", {{"siteId", site_of(k)},
                                                           {"seeds", {seed, seed + " beste"}},
                                                           {"language", "nl"},
                                                           {"country", "nl"},
                                                           {"maxDepth", 2},
                                                           {"maxKeywords", 150},
                                                           {"maxSerpAnalysis", 75}});
            if (!session || !session->is_number()) return;
            // The research view shows the session and reads it again until it is done.
            const auto until = std::chrono::steady_clock::now() + 10min;
            while (std::chrono::steady_clock::now() < until && day.pause(2.5)) {
                auto got = page.call("kr_get_session", {{"id", *session}, {"page", 1}});
                const Json* status = nullptr;
                if (got && got->is_object()) {
                    if (got->contains("session") && (*got)["session"].is_object())
                        status = &(*got)["session"]["status"];
                    else if (got->contains("status"))
                        status = &(*got)["status"];
                }
                if (status && status->is_string() &&
                    (*status == "completed" || *status == "failed")) {
                    if (*status == "completed") ++done.at("research sessions");
                    return;
                }
            }
        });
    });

    // A sample every minute; the slope from the warm-up's end on.
    Page hooks(program.port, program.token);
    // The anonymous memory, and SQLite's part of it: its page cache fills as the database grows,
    // up to the cache's 4 MB.
    std::vector<std::pair<double, double>> after_warmup, sqlite_after_warmup, in_use_after_warmup,
        free_after_warmup;
    Memory warm, last;
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int minute = 1; minute <= static_cast<int>(day.minutes); ++minute) {
            std::this_thread::sleep_until(began + std::chrono::minutes(minute));
            last = read_memory(program.pid, hooks, data);
            print_memory(minute, last);
            if (minute < day.warmup) continue;
            if (after_warmup.empty()) warm = last;
            after_warmup.emplace_back(minute / 60.0, last.anonymous);
            if (last.sqlite >= 0) sqlite_after_warmup.emplace_back(minute / 60.0, last.sqlite);
            if (last.in_use >= 0) {
                in_use_after_warmup.emplace_back(minute / 60.0, last.in_use);
                free_after_warmup.emplace_back(minute / 60.0, last.free_in_arenas);
            }
        }
    }
    day.running = false;
    browser.stop();
    g_answers.stop();
    for (auto& t : mix) t.join();
    events.join();
    Page closing(program.port, program.token);
    auto articles = closing.call("list_articles", Json::object());
    program.stop();
    const double hours = day.minutes / 60.0 * day.pace;
    std::fprintf(stderr, "pace %.1f, per hour of the mix:", day.pace);
    for (const auto& [kind, count] : done)
        std::fprintf(stderr, " %s %.1f,", kind.c_str(), count.load() / hours);
    std::fprintf(stderr, " posts at the sites %.1f\n", posts->load() / hours);
    for (const auto& [command, failed] : g_failures)
        std::fprintf(stderr, "failed %s: %d times, last: %s\n", command.c_str(), failed.first,
                     failed.second.substr(0, 200).c_str());
    state.counters["anon_after_warmup_MB"] = warm.anonymous;
    state.counters["anon_last_MB"] = last.anonymous;
    state.counters["anon_growth_MB_per_hour"] = slope_per_hour(after_warmup);
    // Whether the level was reached early: the growth over the second half of those samples.
    const auto second_half = [](const std::vector<std::pair<double, double>>& samples) {
        return std::vector<std::pair<double, double>>(
            samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2), samples.end());
    };
    state.counters["anon_growth_second_half_MB_per_hour"] =
        slope_per_hour(second_half(after_warmup));
    if (!in_use_after_warmup.empty()) {
        state.counters["in_use_growth_MB_per_hour"] = slope_per_hour(in_use_after_warmup);
        state.counters["free_in_arenas_growth_MB_per_hour"] = slope_per_hour(free_after_warmup);
    }
    if (!sqlite_after_warmup.empty()) {
        const double sqlite_growth = slope_per_hour(sqlite_after_warmup);
        state.counters["sqlite_growth_MB_per_hour"] = sqlite_growth;
        state.counters["anon_outside_sqlite_growth_MB_per_hour"] =
            slope_per_hour(after_warmup) - sqlite_growth;
    }
    state.counters["rss_last_MB"] = last.rss;
    state.counters["articles"] =
        articles && articles->is_array() ? static_cast<double>(articles->size()) : 0;
}
BENCHMARK(ResidentMemoryOverALongDay)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
