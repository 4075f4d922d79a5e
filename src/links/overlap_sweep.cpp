#include "links/overlap_sweep.h"

#include <algorithm>

#include "links/overlap.h"
#include "links/overlap_candidates.h"
#include "links/overlap_join.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

namespace {

// A duplicate needs a keyword index of at least 0.8.
constexpr double k_duplicate_keyword = 0.8;

int standing(const OverlapCandidate& c) {
    if (c.kind == "article") return c.status == "published" ? 3 : 2;
    return 1;
}

std::string reason_for(const OverlapCandidate& kept) {
    return "Skipped: duplicate of \"" + kept.title + "\"";
}

std::vector<int64_t> site_ids(Db& db, std::optional<SiteId> filter) {
    auto held = db.lock();
    std::vector<int64_t> out;
    auto rows = query_json_rows(held, "SELECT id FROM sites");
    if (!rows.ok()) return out;
    for (const Json& row : *rows) {
        auto id = json_int64(json_member(row, "id"));
        if (id && (!filter || filter->value == *id)) out.push_back(*id);
    }
    return out;
}

void count_topic(std::vector<TopicShortfall>& counts, int64_t topic_id) {
    for (TopicShortfall& entry : counts)
        if (entry.topic_id == topic_id) {
            ++entry.count;
            return;
        }
    counts.push_back({topic_id, 1});
}

// One site's pass under the caller's lock; whether it cancelled anything.
bool sweep_site(Db::Locked& held, SiteId site_id, OverlapSweep& sweep) {
    auto site = find_site(held, site_id);
    if (!site.ok() || !*site) return false;
    if ((*site)->overlap_mode() == "off") return false;

    const auto ordered = sweep_order(overlap_candidates(held, site_id, std::nullopt));
    const auto duplicates = sweep_duplicates(ordered);
    bool cancelled = false;
    for (size_t at = 0; at < ordered.size(); ++at) {
        if (!duplicates[at]) continue;
        const OverlapCandidate& c = ordered[at];
        const OverlapCandidate& k = ordered[*duplicates[at]];
        const std::string reason = reason_for(k);
        const std::string entry = c.title + " → " + k.title;
        // Only a brief whose row changed is cancelled: a failed statement plans no replacement,
        // and a brief rejected by an earlier sweep is not reported again.
        auto cancel = [&](BriefId brief, std::string_view sql) {
            auto changed = execute(held, sql, {reason, brief});
            if (!changed.ok() || *changed == 0) return false;
            write_log(held, brief, "overlap clean-up: " + reason);
            sweep.report["cancelled"].push_back(entry);
            cancelled = true;
            return true;
        };
        if (c.kind == "planned") {
            if (c.status != "pending" && c.status != "failed" && c.status != "pending_approval")
                continue;
            const BriefId brief(c.id);
            if (!cancel(brief, "UPDATE briefs SET status='rejected', error=?1 WHERE id=?2"))
                continue;
            auto topic = query_int(held, "SELECT topic_id FROM briefs WHERE id=?1", {brief});
            if (topic.ok() && *topic) count_topic(sweep.rejected_topic_counts, **topic);
        } else if (c.status == "published") {
            sweep.report["live"].push_back(Json{{"keep", {{"id", k.id}, {"title", k.title}}},
                                                {"duplicate", {{"id", c.id}, {"title", c.title}}}});
        } else if (c.brief_id) {
            cancel(*c.brief_id, "UPDATE briefs SET status='rejected', error=?1 WHERE id=?2 AND "
                                "status IN ('pending_approval','approved')");
        }
    }
    return cancelled;
}

} // namespace

std::vector<OverlapCandidate> sweep_order(std::vector<OverlapCandidate> candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const OverlapCandidate& a, const OverlapCandidate& b) {
                         const int sa = standing(a), sb = standing(b);
                         return sa != sb ? sa > sb : a.id < b.id;
                     });
    return candidates;
}

std::vector<std::optional<size_t>> sweep_duplicates(const std::vector<OverlapCandidate>& ordered) {
    const OverlapSubjects subjects = overlap_subjects(ordered);
    // Only kept items are indexed; items are kept in walk order, so the first kept item that c
    // duplicates is the one at the lowest position.
    PrefixJoin kept(subjects.keyword_ranks, subjects.words, k_duplicate_keyword);
    std::vector<std::optional<size_t>> out(ordered.size());
    std::vector<uint32_t> met;
    for (size_t at = 0; at < ordered.size(); ++at) {
        met.clear();
        kept.probe(at, met);
        std::sort(met.begin(), met.end());
        const OverlapSubject& c = subjects.subjects[at];
        for (uint32_t k : met) {
            const OverlapSubject& other = subjects.subjects[k];
            if (compare_overlap(c, other.keyword, other.title).level == OverlapLevel::Duplicate) {
                out[at] = k;
                break;
            }
        }
        if (!out[at]) kept.add(at);
    }
    return out;
}

OverlapSweep overlap_sweep(Db& db, std::optional<SiteId> site_filter) {
    OverlapSweep sweep;
    sweep.report = Json{{"cancelled", Json::array()}, {"live", Json::array()}};
    for (int64_t id : site_ids(db, site_filter)) {
        const SiteId site_id(id);
        // One transaction per site: thousands of cancellations and their log lines are one
        // write to the file. A pass that cannot commit is undone as a whole, and so is its
        // part of the report; the next sweep finds the same duplicates again.
        auto held = db.lock();
        const OverlapSweep before = sweep;
        bool cancelled = false;
        auto done = in_transaction(held, [&](Db::Locked& tx) -> Result<void> {
            cancelled = sweep_site(tx, site_id, sweep);
            return Ok();
        });
        if (!done.ok())
            sweep = before;
        else if (cancelled)
            sweep.changed_sites.push_back(site_id);
    }
    return sweep;
}

} // namespace qv
