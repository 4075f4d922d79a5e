/*
 * Ranks the crawled pages by how weak they look, has the main model review the weakest indexable
 * ones, and then has it write the report's summary from the audit's figures. Both calls draw on
 * the shared budget in AuditAi: reviews stop before they would eat into the reserve, which is left
 * for the summary. Reviews are keyed by position in the page list, as the triage is, so that list
 * must keep its order between the steps. Without a main model the reviews are empty and the
 * summary is a blank object.
 */
#include "audit/ai_review.h"

#include <algorithm>

#include "ai/answers.h"
#include "ai/costs.h"
#include "audit/page_analysis.h"
#include "audit/url_rules.h"
#include "platform/text.h"

namespace qv {

namespace {

// At most 25 pages in batches of 5, so a run makes no more than five review calls.
constexpr size_t k_review_pages = 25;
constexpr size_t k_review_batch = 5;
constexpr size_t k_review_words = 450;
// The two token figures feed only the cost estimates; they are not handed to the chat calls.
constexpr uint64_t k_review_tokens = 2200;
constexpr uint64_t k_summary_tokens = 3500;
constexpr size_t k_summary_chars = 24'000;

// Null means the page was not triaged. The pointer leads into the map and is good only while that
// entry stays.
const RoastTriageEntry* triage_of(const TriageMap& triage, size_t position) {
    auto it = triage.find(position);
    return it == triage.end() ? nullptr : &it->second;
}

// Anything but an array gives null, so absent data stays distinct from an empty list.
Json first_of(const Json& list, size_t n) {
    if (!list.is_array()) return nullptr;
    Json out = Json::array();
    for (size_t i = 0; i < list.size() && i < n; ++i) out.push_back(list[i]);
    return out;
}

// Builds the data that the summary prompt quotes. Each list is cut to a fixed length, and the cuts
// take the front, so the caller's order decides which issues and groups the model sees.
Json summary_data(const RoastOptions& options, const SummaryInput& input) {
    uint64_t content = 0, attachment = 0, tag_or_author = 0;
    for (const RoastPage& page : input.pages) {
        std::string_view kind = classify_url(page.url);
        if (kind == "content") ++content;
        if (kind == "attachment") ++attachment;
        if (kind == "tag" || kind == "author") ++tag_or_author;
    }
    Json data = Json::object();
    data["site"] = options.url;
    data["FACTS_use_these_numbers_exactly"] = {
        {"pages_read", input.pages.size()},
        {"pages_in_sitemap", input.pages_in_sitemap},
        {"content_pages_read", content},
        {"attachment_pages_read", attachment},
        {"tag_or_author_pages_read", tag_or_author},
    };
    data["pages_crawled"] = input.pages.size();
    data["pages_in_sitemap"] = input.pages_in_sitemap;
    data["scores"] = input.scores;
    data["overall"] = input.overall;

    Json issues = Json::array();
    if (input.issues.is_array()) {
        for (size_t i = 0; i < input.issues.size() && i < 18; ++i) {
            const Json& issue = input.issues[i];
            issues.push_back({{"label", json_member(issue, "label")},
                              {"category", json_member(issue, "category")},
                              {"severity", json_member(issue, "severity")},
                              {"pages_affected", json_member(issue, "count")},
                              {"share_percent", json_member(issue, "share")},
                              {"examples", first_of(json_member(issue, "samples"), 3)}});
        }
    }
    data["issues"] = issues;

    Json groups = Json::array();
    if (input.cannibalization.is_array()) {
        for (size_t i = 0; i < input.cannibalization.size() && i < 8; ++i) {
            const Json& group = input.cannibalization[i];
            const Json& members = json_member(group, "members");
            Json urls = nullptr;
            if (members.is_array()) {
                urls = Json::array();
                for (const Json& m : members) urls.push_back(json_member(m, "url"));
            }
            groups.push_back({{"pages", urls},
                              {"judgement", json_member(group, "judgement")},
                              {"real_searches", first_of(json_member(group, "searches"), 2)}});
        }
    }
    data["cannibalization_groups"] = groups;
    data["speed"] = input.speed;

    // The result's page rows are the pages in weakness order; the worst are the reviewed ones.
    Json worst = Json::array();
    if (input.reviews) {
        std::vector<size_t> all(input.pages.size());
        for (size_t i = 0; i < all.size(); ++i) all[i] = i;
        // Scored over all pages with a stable sort, so reviewed pages keep the relative order they
        // had when chosen, given the same triage. Unreviewed pages are skipped below, and only the
        // first 150 places are searched for ten reviews.
        std::vector<size_t> ordered = order_pages_by_weakness(input.pages, input.triage, all);
        if (ordered.size() > 150) ordered.resize(150);
        for (size_t position : ordered) {
            if (worst.size() >= 10) break;
            auto it = input.reviews->find(position);
            if (it == input.reviews->end() || it->second.is_null()) continue;
            worst.push_back({{"url", input.pages[position].url},
                             {"verdict", json_member(it->second, "verdict")},
                             {"fixes", json_member(it->second, "fixes")}});
        }
    }
    data["worst_pages"] = worst;

    // Null rather than 0, since no triage is not the same as poor quality. The average drops its
    // fraction: 50 and 75 give 125 / 2 = 62.
    if (input.triage.empty()) {
        data["ai_triage_average_quality"] = nullptr;
    } else {
        int64_t sum = 0;
        for (const auto& [position, entry] : input.triage) sum += entry.quality;
        data["ai_triage_average_quality"] = sum / static_cast<int64_t>(input.triage.size());
    }
    return data;
}

} // namespace

// Higher is weaker. Missing basics add fixed points and triage adds to them: severity 2 with
// quality 35 adds 4 * 2 + (60 - 35) / 10 = 10. Without triage only the measured facts count, so
// untriaged pages tend to rank lower.
uint64_t page_weakness_score(const RoastPage& page, const RoastTriageEntry* triage) {
    uint64_t score = 0;
    if (page.title.empty()) score += 3;
    if (page.meta_description.empty()) score += 2;
    if (page.h1.empty()) score += 3;
    if (page.word_count < 300) score += 2;
    if (page.ttfb_ms > 800) score += 1;
    if (internal_link_count(page) < 3) score += 1;
    if (page.inlinks == 0) score += 2;
    if (triage) {
        // Both terms are held at zero before the cast; a negative number would turn into a huge
        // unsigned score.
        score += static_cast<uint64_t>(4 * std::max<int64_t>(triage->severity, 0));
        score += static_cast<uint64_t>(std::max<int64_t>(0, 60 - triage->quality) / 10);
    }
    return score;
}

// Weakest first; equal scores keep the order in which the positions came in. Each position must be
// a valid index into `pages`.
std::vector<size_t> order_pages_by_weakness(const std::vector<RoastPage>& pages,
                                            const TriageMap& triage,
                                            std::vector<size_t> positions) {
    std::vector<std::pair<uint64_t, size_t>> scored;
    scored.reserve(positions.size());
    for (size_t p : positions)
        scored.emplace_back(page_weakness_score(pages[p], triage_of(triage, p)), p);
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < scored.size(); ++i) positions[i] = scored[i].second;
    return positions;
}

// Returns whatever was reviewed before the budget or the candidates ran out; a page without an
// entry was not reviewed. A failed call loses only its own batch.
ReviewMap run_deep_review(AuditAi& ai, const std::vector<RoastPage>& pages, const TriageMap& triage,
                          const RoastOptions& options, const ReviewProgress& progress) {
    ReviewMap reviews;
    if (!ai.main) return reviews;
    std::vector<size_t> candidates;
    for (size_t i = 0; i < pages.size(); ++i)
        if (is_indexable(pages[i])) candidates.push_back(i);
    candidates = order_pages_by_weakness(pages, triage, std::move(candidates));
    if (candidates.size() > k_review_pages) candidates.resize(k_review_pages);
    if (candidates.empty()) return reviews;

    // Rounds up: 12 candidates make (12 + 4) / 5 = 2 full batches and a third of 2 pages.
    const size_t batches = (candidates.size() + k_review_batch - 1) / k_review_batch;
    const std::string system = audit_system_prompt(options);
    const std::string suffix = audit_answer_suffix(options);
    for (size_t b = 0; b < batches; ++b) {
        std::vector<size_t> batch(
            candidates.begin() + static_cast<std::ptrdiff_t>(b * k_review_batch),
            candidates.begin() +
                static_cast<std::ptrdiff_t>(std::min(candidates.size(), (b + 1) * k_review_batch)));
        std::string user =
            "Review these pages in depth as an SEO editor. For each page: a one-sentence verdict "
            "(the roast), and 3-5 concrete fixes ordered by impact (what to change, where, why). "
            "Base everything on the data shown.\n\n" +
            numbered_page_lines(pages, batch, k_review_words, "\n\n") +
            "\n\nReturn JSON: {\"pages\":[{\"i\":0,\"verdict\":\"...\",\"fixes\":[\"...\"]}]}" +
            suffix;
        double estimate =
            estimate_ai_cost(ai.main->model, system.size() + user.size(), k_review_tokens);
        // With a cap of 1.00, a reserve of 0.20 and 0.75 spent, an estimate of 0.06 ends the
        // reviews, as the sum is 1.01.
        if (ai.budget.reserve + ai.budget.spent + estimate > ai.budget.cap) break;
        // Charged before the call, so a failed answer still counts against the cap.
        ai.budget.spent += estimate;
        Result<Json> answer = chat_json(*ai.main, ChatClient{}, system, user, 0.3);
        if (answer.ok()) {
            const Json& list = json_member(*answer, "pages");
            if (list.is_array()) {
                for (const Json& element : list) {
                    // The model's "i" counts within this batch, not within `pages`; in the second
                    // batch, i = 0 is the sixth candidate. Numbers outside the batch are dropped,
                    // and a repeated one overwrites the earlier review.
                    auto index = json_int64(json_member(element, "i"));
                    if (!index || *index < 0 || static_cast<size_t>(*index) >= batch.size())
                        continue;
                    reviews[batch[static_cast<size_t>(*index)]] =
                        Json{{"verdict", json_member(element, "verdict")},
                             {"fixes", json_member(element, "fixes")}};
                }
            }
        }
        if (progress) progress(b + 1, batches);
    }
    return reviews;
}

// Having no main model is not an error and yields the blank object; a failed chat call is passed
// on as the error.
Result<Json> write_audit_summary(AuditAi& ai, const RoastOptions& options,
                                 const SummaryInput& input) {
    Json empty = {{"headline", ""}, {"roast", ""}, {"top_fixes", Json::array()}};
    if (!ai.main) return empty;
    // The cut may fall in the middle of the JSON. The text is only quoted in the prompt and is not
    // parsed again here.
    std::string data = cut_code_points(json_dump(summary_data(options, input)), k_summary_chars);
    std::string user =
        "Write the audit report from this measured data.\n\nDATA:\n" + data +
        "\n\nReturn JSON: {\"headline\":\"one sharp sentence\", \"roast\":\"3-5 short paragraphs: "
        "what is working, what is holding the site back, and the one change that matters "
        "most\", \"top_fixes\":[{\"title\":\"...\",\"why\":\"the evidence\",\"how\":\"concrete "
        "steps\",\"impact\":\"high|medium|low\",\"effort\":\"low|medium|high\",\"pages\":[\"up "
        "to 5 URLs\"]}]} with at most 10 top_fixes ordered by impact divided by effort." +
        audit_answer_suffix(options);
    std::string system = audit_system_prompt(options);
    // The reserve pays for the summary: it is charged without a test.
    ai.budget.spent +=
        estimate_ai_cost(ai.main->model, system.size() + user.size(), k_summary_tokens);
    return chat_json(*ai.main, ChatClient{}, system, user, 0.4);
}

} // namespace qv
