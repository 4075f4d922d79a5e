// Building and signing the blog plugin's payload for one long article: 2,000 words of HTML with
// two pictures of about 200 KB each inline as data URIs, as the publish flow sends it after the
// stock pictures were taken in. One iteration is build_wordpress_payload, the compact JSON text
// and its signature headers (two HMAC-SHA256s: of the body, and of the time stamp and the body),
// exactly what a sending does before the request leaves.
//
// Counters: mean_us and worst_us, the mean and the slowest single build+sign of the run;
// body_KB, the size of the signed text.

#include "platform/crypto.h"
#include "platform/json.h"
#include "platform/request_signature.h"
#include "publish/payloads.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>

namespace {

std::string picture_data_uri(size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::string raw(bytes, '\0');
    for (char& c : raw) c = static_cast<char>(random() & 0xFF);
    return "data:image/jpeg;base64," + qv::base64_encode(raw);
}

qv::SentArticle long_article() {
    static const char* const words[] = {"dogs", "need", "long", "walks", "every", "day",
                                        "and",  "a",    "warm", "place", "to",    "sleep"};
    std::string content;
    size_t word = 0;
    for (int paragraph = 0; paragraph < 40; ++paragraph) {
        content += paragraph % 10 == 0 ? "<h2>Section</h2><p>" : "<p>";
        for (int i = 0; i < 50; ++i, ++word) {
            content += words[word % std::size(words)];
            content += i + 1 < 50 ? " " : "";
        }
        content += "</p>\n";
        if (paragraph == 12 || paragraph == 27)
            content += "<figure><img src=\"" + picture_data_uri(150 * 1024, paragraph) +
                       "\" alt=\"A dog\"></figure>\n";
    }
    qv::SentArticle sent;
    sent.article = qv::Article::from_row(
        qv::Json{{"id", 42},
                 {"brief_id", 7},
                 {"title", "How long should a dog walk?"},
                 {"slug", "how-long-should-a-dog-walk"},
                 {"content", content},
                 {"excerpt", "Walks, rest and what dogs need."},
                 {"meta_title", "How long should a dog walk"},
                 {"meta_description", "Everything about walking your dog."},
                 {"focus_keyword", "dog walk"},
                 {"secondary_keywords", R"(["dog walking","walk length"])"},
                 {"faq_items", R"([{"question":"How often?","answer":"Twice a day."}])"},
                 {"article_type", "cluster"},
                 {"featured_image", "https://cdn.pixabay.com/photo/dog.jpg"},
                 {"featured_image_alt", "A dog on a walk"},
                 {"wordpress_post_id", nullptr}});
    return sent;
}

void BM_BuildAndSignBlogPayload(benchmark::State& state) {
    const qv::SentArticle article = long_article();
    const std::string key(64, 'k');
    const qv::Site site =
        qv::Site::from_row({{"id", 3}, {"domain", "dogs.example"}, {"api_key", key}});
    double total_us = 0;
    double worst_us = 0;
    size_t body_bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const qv::Json payload =
            qv::build_wordpress_payload(site, article, "publish", false, std::nullopt);
        const std::string body = qv::json_dump(payload);
        qv::HttpHeaders signatures;
        qv::add_signature_headers(signatures, key, body);
        benchmark::DoNotOptimize(signatures);
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
        total_us += us;
        worst_us = std::max(worst_us, us);
        body_bytes = body.size();
    }
    state.counters["mean_us"] = total_us / static_cast<double>(state.iterations());
    state.counters["worst_us"] = worst_us;
    state.counters["body_KB"] = static_cast<double>(body_bytes) / 1024;
}
BENCHMARK(BM_BuildAndSignBlogPayload)->Iterations(400)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
