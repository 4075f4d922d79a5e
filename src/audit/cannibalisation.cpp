/*
 * Groups pages that compete for the same searches, has a model judge the foremost groups, and
 * builds the report's JSON and counts from both. Three signals (shared words, close embeddings,
 * shared Search Console queries) all join pages in one union-find array indexed by page position,
 * so groups are transitive: A linked to B and B to C puts all three together. Judgements are
 * matched to groups by index alone, so the group list must keep its order between finding,
 * judging, building and counting. Missing search data or embeddings drops that signal without
 * stopping the run.
 */
#include "audit/cannibalisation.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <unordered_map>

#include "ai/answers.h"
#include "ai/costs.h"
#include "analytics/google_access.h"
#include "analytics/metric_rows.h"
#include "analytics/site_settings.h"
#include "audit/ai_review.h"
#include "audit/analysis_detail.h"
#include "audit/page_analysis.h"
#include "audit/url_rules.h"
#include "library/embeddings.h"
#include "links/overlap.h"
#include "platform/ascii.h"
#include "platform/text.h"
#include "store/store.h"

namespace qv {

namespace {

// Applied after sorting, so the groups dropped are those with the fewest shared searches and
// members.
constexpr size_t k_max_groups = 30;
// Groups from the sixteenth on get no judgement entry; the report writes null for them.
constexpr size_t k_judged_groups = 15;
constexpr size_t k_embedding_batch = 20;
// Lowest cosine that links two pages; a value equal to it links them too.
constexpr float k_same_meaning = 0.88f;
// Answer length assumed when a judgement's cost is estimated.
constexpr uint64_t k_judgement_tokens = 600;

using PairReasons = std::map<std::pair<size_t, size_t>, std::vector<std::string>>;

// One query with at least two qualifying entries: `pages` holds page positions for matching it to
// a group, `value` the JSON shown in the report and the prompt.
struct SharedSearch {
    std::vector<size_t> pages;
    Json value;
};

// Expects every element to lead to a root that is its own parent, and `a` to be a valid index. The
// first loop finds the root, the second points each element on the way straight at it: with 0 -> 1
// -> 2, asking for 0 returns 2 and leaves parent[0] = 2, so later lookups are short.
size_t find_root(std::vector<size_t>& parent, size_t a) {
    size_t root = a;
    while (parent[root] != root) root = parent[root];
    while (parent[a] != root) {
        size_t next = parent[a];
        parent[a] = root;
        a = next;
    }
    return root;
}

// The root of the second set becomes the root of the joined one.
void union_sets(std::vector<size_t>& parent, size_t a, size_t b) {
    size_t ra = find_root(parent, a);
    size_t rb = find_root(parent, b);
    // Only roots are relinked, and only when they differ, which keeps the parent chains free of
    // cycles.
    if (ra != rb) parent[ra] = rb;
}

// Halves move away from zero: 62.5 gives 63 and -62.5 gives -63.
int64_t round_half_away(double value) {
    return static_cast<int64_t>(std::round(value));
}

std::string local_date_days_ago(int days) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The day may become zero or negative here; mktime below turns it into a real date. On 1 March
    // of a common year, two days back is day -1, which becomes 27 February.
    local.tm_mday -= days;
    local.tm_hour = 12; // away from daylight-saving edges
    std::mktime(&local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Page path -> query rows, when the scan's site has a connected Search Console property.
std::optional<PageQueries> search_console_rows(const RoastOptions& options, Db& db) {
    // No site, no usable configuration, no property and a failed fetch all give the same empty
    // result, and the caller then goes on without search data.
    if (!options.site_id) return std::nullopt;
    std::optional<Ga4Config> config;
    {
        // The lock lives only in this block, so the database is not held during the network
        // request further down.
        auto held = db.lock();
        auto loaded = load_ga4_config(held, SiteId(*options.site_id));
        if (!loaded.ok() || !*loaded) return std::nullopt;
        config = **loaded;
    }
    if (!config->search_console_url || config->search_console_url->empty()) return std::nullopt;
    // The range ends two days back because Search Console figures for the latest days are often
    // incomplete; its two ends are 90 days apart.
    std::string end = local_date_days_ago(2);
    std::string start = local_date_days_ago(92);
    GoogleClient client = new_google_client(default_data_api_base(), default_webmasters_base());
    auto data = fetch_search_console_rows(client, config->credentials, *config->search_console_url,
                                          start, end);
    if (!data.ok()) return std::nullopt;
    return std::move(data->page_queries);
}

// The meaning vectors of the candidates, or none when any batch fails or vectors are missing.
std::optional<std::vector<Vector>> candidate_vectors(const std::vector<RoastPage>& pages,
                                                     const std::vector<size_t>& candidates,
                                                     Db& db) {
    std::string base;
    std::optional<std::string> key;
    {
        // Key and base address are read in one short lock, released before the first embedding
        // request.
        auto held = db.lock();
        key = openai_key(held);
        base = embeddings_base_url(held);
    }
    if (!key || trim(*key).empty()) return std::nullopt;
    std::vector<Vector> vectors;
    // The last batch takes what is left: 45 candidates go out as 20, 20 and 5.
    for (size_t start = 0; start < candidates.size(); start += k_embedding_batch) {
        std::vector<std::string> texts;
        for (size_t i = start; i < std::min(candidates.size(), start + k_embedding_batch); ++i)
            texts.push_back(embedding_text(pages[candidates[i]]));
        auto answer = request_embeddings(base, *key, texts);
        if (!answer.ok()) return std::nullopt;
        for (Vector& v : *answer) vectors.push_back(std::move(v));
    }
    // The caller pairs vector i with candidate i, so a list of another length cannot be used at
    // all.
    if (vectors.size() != candidates.size()) return std::nullopt;
    return vectors;
}

// Cosine over the common length in single precision; none when it cannot be computed.
std::optional<float> vector_cosine(const Vector& a, const Vector& b) {
    size_t n = std::min(a.size(), b.size());
    if (n == 0) return std::nullopt;
    float dot = 0, sa = 0, sb = 0;
    for (size_t i = 0; i < n; ++i) {
        dot += a[i] * b[i];
        sa += a[i] * a[i];
        sb += b[i] * b[i];
    }
    // A vector of zeros has no direction, and dividing by its length would give NaN. For (1, 0)
    // and (1, 1) the result is 1 / (1 * 1.414), about 0.71, which is under the linking threshold.
    if (sa == 0 || sb == 0) return std::nullopt;
    return dot / (std::sqrt(sa) * std::sqrt(sb));
}

// The overlap subject of a page (its topic text and its title, tokenised as the overlap control
// tokenises them) with every word replaced by a number that stands for it in all the pages of
// the run: comparing two pages then merges numbers instead of strings.
struct WordNumberSets {
    std::vector<uint32_t> keyword; // ascending
    std::vector<uint32_t> title;   // ascending
};

// Holds the word sets and their inverse index: if subjects 0 and 3 hold word 7, holders[7] is {0,
// 3}. These are places in the candidate list, not page positions.
struct NumberedSubjects {
    std::vector<WordNumberSets> subjects; // one per candidate, in order
    // By word number: the subjects that hold the word, ascending.
    std::vector<std::vector<uint32_t>> holders;
};

NumberedSubjects numbered_subjects(const std::vector<RoastPage>& pages,
                                   const std::vector<size_t>& candidates) {
    // One numbering serves both keywords and titles, so a word has the same number in either set.
    std::unordered_map<std::string, uint32_t> numbers;
    auto numbered = [&](const OverlapTokens& tokens) {
        std::vector<uint32_t> out;
        out.reserve(tokens.size());
        // A new word gets the current size of the map as its number, counting up from 0; a known
        // word keeps the number it has.
        for (const std::string& word : tokens.words())
            out.push_back(
                numbers.try_emplace(word, static_cast<uint32_t>(numbers.size())).first->second);
        // Numbers follow first appearance over the whole run, so a page's own list can come out
        // unordered, while counting shared words needs it ascending.
        std::sort(out.begin(), out.end());
        return out;
    };
    NumberedSubjects out;
    out.subjects.reserve(candidates.size());
    for (size_t c : candidates) {
        const OverlapSubject subject = overlap_subject(audit_text_field(pages[c]), pages[c].title);
        out.subjects.push_back({numbered(subject.keyword), numbered(subject.title)});
    }
    // Sized only once every subject is numbered, when the map's size is one more than the highest
    // number.
    out.holders.resize(numbers.size());
    // Subjects are visited in ascending order, so comparing with the last holder is enough to list
    // a subject once when a word is in both its keyword and its title. The same order keeps each
    // holder list sorted for the binary search in find_competing_pages.
    for (uint32_t s = 0; s < out.subjects.size(); ++s)
        for (const std::vector<uint32_t>* words :
             {&out.subjects[s].keyword, &out.subjects[s].title})
            for (uint32_t word : *words)
                if (out.holders[word].empty() || out.holders[word].back() != s)
                    out.holders[word].push_back(s);
    return out;
}

void add_reason(PairReasons& reasons, size_t a, size_t b, std::string reason) {
    // The smaller position goes first, so reasons found by different signals for the same two
    // pages collect under one key.
    reasons[{std::min(a, b), std::max(a, b)}].push_back(std::move(reason));
}

// Turns rows listed per page into entries listed per query, then joins the pages that qualify for
// the same query in `parent` and returns those queries for the report. Rows whose path is not a
// crawled content page are ignored.
std::vector<SharedSearch> link_shared_searches(const std::vector<RoastPage>& pages,
                                               const PageQueries& rows,
                                               std::vector<size_t>& parent) {
    std::map<std::string, size_t> content = collect_content_paths(pages);
    struct Entry {
        size_t page;
        int64_t impressions;
        int64_t clicks;
        double position;
    };
    std::map<std::string, std::vector<Entry>> by_query;
    for (const auto& [path, queries] : rows) {
        if (content.empty()) break;
        // The content map's keys are stripped in the same way, so "/guide/" in the rows finds a
        // page crawled as "/guide".
        auto found = content.find(without_trailing_slashes(path));
        if (found == content.end() || !queries.is_array()) continue;
        for (const Json& row : queries) {
            const Json& query = json_member(row, "query");
            const Json& position = json_member(row, "position");
            // Incomplete rows get values that fail the later tests: a query that is no text
            // becomes empty, missing impressions become 0 and a missing position becomes 99.
            by_query[query.is_string() ? query.get<std::string>() : std::string()].push_back(
                {found->second, json_int64(json_member(row, "impressions")).value_or(0),
                 json_int64(json_member(row, "clicks")).value_or(0),
                 position.is_number() ? position.get<double>() : 99.0});
        }
    }
    std::vector<SharedSearch> searches;
    // The map yields queries in sorted order, which also decides which searches come first when a
    // group's list is capped.
    for (const auto& [query, entries] : by_query) {
        std::vector<Entry> qualifying;
        // An entry needs at least 20 impressions and a position of 30 or better: 25 impressions at
        // 12.4 count, 19 at position 3 do not.
        for (const Entry& e : entries)
            if (e.impressions >= 20 && e.position <= 30) qualifying.push_back(e);
        if (query.empty() || qualifying.size() < 2) continue;
        SharedSearch search;
        Json listed = Json::array();
        for (size_t i = 0; i < qualifying.size(); ++i) {
            // Joining neighbours is enough to put all of them in one set: three entries need two
            // joins, first with second and second with third.
            if (i + 1 < qualifying.size())
                union_sets(parent, qualifying[i].page, qualifying[i + 1].page);
            search.pages.push_back(qualifying[i].page);
            listed.push_back({{"url", pages[qualifying[i].page].url},
                              {"impressions", qualifying[i].impressions},
                              {"clicks", qualifying[i].clicks},
                              {"position", std::round(qualifying[i].position * 10) / 10}});
        }
        search.value = {{"query", query}, {"pages", listed}};
        searches.push_back(std::move(search));
    }
    return searches;
}

} // namespace

// Returns page positions in ascending order. Only indexable content pages with 100 words or more
// and a title or H1 take part in the wording and meaning comparisons; shared searches are not
// bound by this list.
std::vector<size_t> select_similarity_candidates(const std::vector<RoastPage>& pages) {
    std::vector<size_t> out;
    for (size_t i = 0; i < pages.size(); ++i) {
        const RoastPage& p = pages[i];
        if (is_indexable(p) && classify_url(p.url) == "content" && p.word_count >= 100 &&
            (!p.title.empty() || !p.h1.empty()))
            out.push_back(i);
    }
    return out;
}

// Title and headings come first, then at most 120 words of the excerpt; only the first eight H2
// headings are used, which bounds the heading count on long pages.
std::string embedding_text(const RoastPage& page) {
    std::string h1;
    for (size_t i = 0; i < page.h1.size(); ++i) h1 += (i ? " " : "") + page.h1[i];
    std::string h2;
    for (size_t i = 0; i < page.h2.size() && i < 8; ++i) h2 += (i ? " " : "") + page.h2[i];
    return page.title + " " + h1 + " " + h2 + " " + leading_words(page.text_excerpt, 120);
}

std::map<std::string, size_t> collect_content_paths(const std::vector<RoastPage>& pages) {
    std::map<std::string, size_t> paths;
    // When two addresses reduce to the same path, the later page takes the entry.
    for (size_t i = 0; i < pages.size(); ++i)
        if (classify_url(pages[i].url) == "content")
            paths[without_trailing_slashes(url_path(pages[i].url))] = i;
    return paths;
}

// Runs the wording, meaning and search signals in turn, each adding links to `parent`, and reads
// the groups out only when all are done. Evidence texts are kept per pair, because the union-find
// array remembers who belongs together but not why.
std::vector<CannibalisationGroup> find_competing_pages(const std::vector<RoastPage>& pages,
                                                       const RoastOptions& options, Db& db) {
    std::optional<PageQueries> console = search_console_rows(options, db);
    std::vector<size_t> candidates = select_similarity_candidates(pages);
    std::vector<size_t> parent(pages.size());
    // Each page starts as its own set. The array covers all pages, not just the candidates,
    // because a shared search can also link a content page too short to be a candidate.
    for (size_t i = 0; i < parent.size(); ++i) parent[i] = i;
    PairReasons reasons;

    const NumberedSubjects numbered = numbered_subjects(pages, candidates);
    const std::vector<WordNumberSets>& subjects = numbered.subjects;
    // Two pages that share no word have both indexes 0 and are never linked, so each page is
    // compared with the later pages that hold one of its words, in their order.
    std::vector<size_t> met(candidates.size(), candidates.size());
    // met[j] == i means that j shares a word with i in this round. Marks need no clearing: a 0
    // left from the first round differs from every later i, and the starting value is no valid
    // index. Searching past i in each holder list means that a pair is looked at once, from its
    // earlier side.
    for (size_t i = 0; i < candidates.size(); ++i) {
        for (const std::vector<uint32_t>* words : {&subjects[i].keyword, &subjects[i].title})
            for (uint32_t word : *words)
                for (auto it = std::upper_bound(numbered.holders[word].begin(),
                                                numbered.holders[word].end(), i);
                     it != numbered.holders[word].end(); ++it)
                    met[*it] = i;
        for (size_t j = i + 1; j < candidates.size(); ++j) {
            if (met[j] != i) continue;
            const WordNumberSets& a = subjects[i];
            const WordNumberSets& b = subjects[j];
            const size_t keyword_shared = audit_detail::shared_count(a.keyword, b.keyword);
            const size_t title_shared = audit_detail::shared_count(a.title, b.title);
            // Nothing shared gives both indexes 0: never linked.
            if (keyword_shared == 0 && title_shared == 0) continue;
            // Each comparison is passed as shared words and words in either set. Sets of 5 and 4
            // words sharing 3 give 3 and 5 + 4 - 3 = 6.
            OverlapVerdict verdict = overlap_verdict(
                keyword_shared, a.keyword.size() + b.keyword.size() - keyword_shared, title_shared,
                a.title.size() + b.title.size() - title_shared);
            // Duplicates link at whatever score; a close pair must also reach 0.6.
            bool linked = verdict.level == OverlapLevel::Duplicate ||
                          (verdict.level == OverlapLevel::Close && verdict.score >= 0.6);
            if (!linked) continue;
            union_sets(parent, candidates[i], candidates[j]);
            // The score is written as a whole percentage: 0.625 becomes "63%".
            add_reason(reasons, candidates[i], candidates[j],
                       "same wording in title/H1 (" +
                           std::to_string(round_half_away(100 * verdict.score)) + "%)");
        }
    }

    // Tells whether meaning could be compared in this run, not whether it linked anything; each
    // group gets the same value.
    bool by_meaning = false;
    if (auto vectors = candidate_vectors(pages, candidates, db)) {
        by_meaning = true;
        // Every candidate pair is compared, since pages can mean the same without sharing a word.
        // The work grows with the square of the count: 400 candidates make 79,800 pairs.
        for (size_t i = 0; i < candidates.size(); ++i) {
            for (size_t j = i + 1; j < candidates.size(); ++j) {
                auto cosine = vector_cosine((*vectors)[i], (*vectors)[j]);
                if (!cosine || *cosine < k_same_meaning) continue;
                union_sets(parent, candidates[i], candidates[j]);
                add_reason(reasons, candidates[i], candidates[j],
                           "same meaning (" + std::to_string(std::lround(100.0f * *cosine)) +
                               "% similar)");
            }
        }
    }

    std::vector<SharedSearch> searches;
    // Has to come before the groups are collected below, as it still joins sets in `parent`.
    if (console) searches = link_shared_searches(pages, *console, parent);

    std::map<size_t, std::vector<size_t>> by_root;
    // Walking the pages in ascending order leaves each member list sorted, which the binary search
    // below relies on.
    for (size_t p = 0; p < pages.size(); ++p) by_root[find_root(parent, p)].push_back(p);
    std::vector<CannibalisationGroup> groups;
    for (const auto& entry : by_root) {
        // A plain reference, not a structured binding: clang 14 refuses a lambda that names one.
        const std::vector<size_t>& members = entry.second;
        // A set of one is a page that no signal linked to another.
        if (members.size() < 2) continue;
        CannibalisationGroup group;
        group.members = members;
        auto member = [&](size_t p) {
            return std::binary_search(members.begin(), members.end(), p);
        };
        // Pairs come in order of page position, so the cap of eight keeps the evidence of the
        // earliest pairs. A group linked by searches alone has no evidence texts.
        for (const auto& [pair, texts] : reasons) {
            if (!member(pair.first) || !member(pair.second)) continue;
            for (const std::string& reason : texts)
                if (group.evidence.size() < 8)
                    group.evidence.push_back(pages[pair.first].url + " \u2194 " +
                                             pages[pair.second].url + ": " + reason);
        }
        for (const SharedSearch& search : searches) {
            if (group.searches.size() >= 6) break;
            // One page in common is enough, because all pages of a search were joined into the
            // same set.
            if (std::any_of(search.pages.begin(), search.pages.end(), member))
                group.searches.push_back(search.value);
        }
        group.by_meaning = by_meaning;
        groups.push_back(std::move(group));
    }
    // Shared searches outrank size: a pair with two searches comes before nine pages with one.
    // Equal groups stay in the order of their root positions. The order matters later, as judging
    // starts at the front and stops after a fixed number.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        if (a.searches.size() != b.searches.size()) return a.searches.size() > b.searches.size();
        return a.members.size() > b.members.size();
    });
    if (groups.size() > k_max_groups) groups.resize(k_max_groups);
    return groups;
}

// Returns one entry per group from the front of the list, null where the budget did not allow a
// call or the call failed. Without a main model the list is empty. Money spent is added to the
// run's shared budget in `ai`.
std::vector<Json> judge_competing_groups(const std::vector<CannibalisationGroup>& groups,
                                         const std::vector<RoastPage>& pages,
                                         const RoastOptions& options, AuditAi& ai) {
    std::vector<Json> judgements;
    if (!ai.main || groups.empty()) return judgements;
    const std::string system = audit_system_prompt(options);
    const std::string suffix = audit_answer_suffix(options);
    for (size_t g = 0; g < groups.size() && g < k_judged_groups; ++g) {
        const CannibalisationGroup& group = groups[g];
        std::string page_block;
        // At most eight members are described, so a very large group does not inflate the prompt.
        for (size_t i = 0; i < group.members.size() && i < 8; ++i)
            page_block += (i ? "\n" : "") + format_page_line(pages[group.members[i]], 90);
        std::string reason_block;
        for (size_t i = 0; i < group.evidence.size(); ++i)
            reason_block += (i ? "\n" : "") + group.evidence[i];
        std::string search_block = "(no Search Console data)";
        // The cut counts code points, so it splits no character, but the JSON text may stop in the
        // middle of a value.
        if (!group.searches.empty())
            search_block = cut_code_points(json_dump(Json(group.searches)), 1500);
        std::string user =
            "These pages of one website may be cannibalizing each other.\nPAGES:\n" + page_block +
            "\n\nDETECTED BECAUSE:\n" + reason_block +
            "\n\nREAL SEARCHES WHERE SEVERAL OF THESE PAGES SHOW UP:\n" + search_block +
            "\n\nJudge by search intent. Return JSON: {\"cannibalizing\": true|false, \"intent\": "
            "\"the search intent they compete for\", \"keep\": \"URL of the page that should "
            "win\", \"action\": \"merge|redirect|differentiate|keep_both\", \"advice\": \"2-3 "
            "concrete sentences: what to do with each page\"}" +
            suffix;
        double estimate =
            estimate_ai_cost(ai.main->model, system.size() + user.size(), k_judgement_tokens);
        Json judgement = nullptr;
        // The reserve for the summary counts as already spent. With a cap of 1, a reserve of 0.2
        // and 0.75 spent, an estimate of 0.04 fits and 0.06 does not. The loop goes on after a
        // refusal, so a later group with a shorter prompt may still fit.
        if (ai.budget.reserve + ai.budget.spent + estimate <= ai.budget.cap) {
            // Charged before the call, so a failed request uses up budget too.
            ai.budget.spent += estimate;
            Result<Json> answer = chat_json(*ai.main, ChatClient{}, system, user, 0.2);
            if (answer.ok()) judgement = std::move(answer).value();
        }
        // Pushed even when null, or the following judgements would slide onto the wrong groups.
        judgements.push_back(std::move(judgement));
    }
    return judgements;
}

// Writes each group with its members and a default page to keep, which is worked out from length
// and inbound links whatever the judgement says. Groups must have members, as the first one is
// read at once.
Json build_cannibalisation_groups(const std::vector<CannibalisationGroup>& groups,
                                  const std::vector<RoastPage>& pages,
                                  const std::vector<Json>& judgements) {
    Json out = Json::array();
    for (size_t k = 0; k < groups.size(); ++k) {
        const CannibalisationGroup& group = groups[k];
        Json members = Json::array();
        size_t keep = group.members.front();
        uint64_t best = 0;
        for (size_t p : group.members) {
            const RoastPage& page = pages[p];
            members.push_back({{"url", page.url},
                               {"title", page.title},
                               {"words", page.word_count},
                               {"inbound", page.inlinks}});
            // Whole hundreds of words plus two points per inbound link: 1250 words and 3 links
            // give 12 + 6 = 18, the same as 1800 words and no links.
            uint64_t value = page.word_count / 100 + 2 * page.inlinks;
            // On a tie the later page wins, since an equal value replaces the earlier one.
            if (value >= best) {
                best = value;
                keep = p;
            }
        }
        out.push_back({{"members", members},
                       {"evidence", group.evidence},
                       {"searches", group.searches},
                       {"default_keep", pages[keep].url},
                       {"judgement", k < judgements.size() ? judgements[k] : Json(nullptr)},
                       {"by_meaning", group.by_meaning}});
    }
    return out;
}

// Adds up the pages of the groups not cleared by a judgement. Sets do not overlap, so no page is
// counted twice.
uint64_t count_cannibalising(const std::vector<CannibalisationGroup>& groups,
                             const std::vector<Json>& judgements) {
    uint64_t competing = 0;
    for (size_t k = 0; k < groups.size(); ++k) {
        if (k < judgements.size()) {
            const Json& verdict = json_member(judgements[k], "cannibalizing");
            // Only an explicit false takes a group out; one beyond the judged range still counts.
            // With groups of 3 and 2 pages and false for the first, the result is 2.
            if (verdict.is_boolean() && !verdict.get<bool>()) continue;
        }
        competing += groups[k].members.size();
    }
    return competing;
}

uint64_t count_groups_with_searches(const std::vector<CannibalisationGroup>& groups) {
    return static_cast<uint64_t>(std::count_if(groups.begin(), groups.end(),
                                               [](const auto& g) { return !g.searches.empty(); }));
}

} // namespace qv
