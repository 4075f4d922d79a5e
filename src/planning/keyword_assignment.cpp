/*
 * Chooses keywords for a batch of briefs and writes them back to those still pending.
 * assign_brief_keywords turns each row into a BriefKeywords and passes it to one of two paths:
 * assign_focus_and_secondary picks everything anew, assign_secondary only repairs the number of
 * secondary keywords. Both do their network work first and take the lock only to store, through
 * write_pending_keywords, which checks the status again in its UPDATE. That order keeps slow
 * services from blocking the store.
 */
#include "planning/keyword_assignment.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "planning/keyword_registry.h"
#include "platform/text.h"
#include "store/guarded.h"
#include "store/store.h"

namespace qv {

namespace {

// Both the cap on a freshly picked list and the longest list that assign_secondary leaves alone at
// once.
constexpr size_t k_max_secondary = 8;

// One brief as the assignment reads it from its row, with the defaults of missing members.
struct BriefKeywords {
    BriefId id{0};
    SiteId site_id{0};
    std::string focus;
    std::vector<std::string> secondary;
    std::string language = "nl";
    std::string country = "nl";
    std::optional<std::string> search_key;
};

// The rows were read before the job began, so nothing here says whether the brief is still
// pending; the write checks that. The brief's own search key wins over the global one.
BriefKeywords read_brief(const Json& row, const std::optional<std::string>& global_key) {
    BriefKeywords brief;
    brief.id = BriefId(json_int64(json_member(row, "id")).value_or(0));
    brief.site_id = SiteId(json_int64(json_member(row, "site_id")).value_or(0));
    brief.focus = json_str_member(row, "focus_keyword");
    brief.secondary =
        read_keyword_list(json_optional_str(row, "secondary_keywords").value_or("[]"));
    brief.language = json_optional_str(row, "language").value_or("nl");
    brief.country = json_optional_str(row, "country").value_or("nl");
    const std::string own = json_str_member(row, "serper_api_key");
    brief.search_key = own.empty() ? global_key : std::optional<std::string>(own);
    // An empty key counts as no key, so the callers need only test whether the optional is set.
    if (brief.search_key && brief.search_key->empty()) brief.search_key.reset();
    return brief;
}

// Writes the brief's keywords if it is still pending (a run takes minutes, and a brief that was
// approved or written meanwhile must keep what it was written with) and registers them only
// then; a new focus keyword goes with `focus`. A failed write (brief_content that is no JSON)
// is logged under the brief. The caller holds the lock.
void write_pending_keywords(Db::Locked& db, const BriefKeywords& brief,
                            const std::optional<std::string>& focus,
                            const std::vector<std::string>& secondary) {
    // The same text serves both places: the column stores it as it is, while json() in the
    // statement makes it a real array inside brief_content, not a quoted string.
    const std::string list = json_dump(Json(secondary));
    auto changed =
        focus ? execute(db,
                        "UPDATE briefs SET focus_keyword=?1, secondary_keywords=?2, "
                        "brief_content=json_set(brief_content,'$.focus_keyword',?1,"
                        "'$.secondary_keywords',json(?2)) WHERE id=?3 AND status='pending'",
                        {*focus, list, brief.id})
              : execute(db,
                        "UPDATE briefs SET secondary_keywords=?1, "
                        "brief_content=json_set(brief_content,'$.secondary_keywords',json(?1)) "
                        "WHERE id=?2 AND status='pending'",
                        {list, brief.id});
    if (!changed.ok()) {
        write_log(db, brief.id,
                  "keyword assignment left brief " + std::to_string(brief.id.value) +
                      " unchanged: its brief_content could not be updated (" + changed.error() +
                      ")");
        return;
    }
    // No row matched, so the brief is no longer pending or is gone. Registering its keywords now
    // would claim words that no brief was given here.
    if (*changed == 0) return;
    if (focus) register_keyword(db, brief.site_id, *focus, "focus", brief.id, std::nullopt);
    for (const std::string& keyword : secondary)
        register_keyword(db, brief.site_id, keyword, "secondary", brief.id, std::nullopt);
}

void assign_focus_and_secondary(Db& db, const KeywordClient& client, const BriefKeywords& brief) {
    // rank_keyword_ideas compares lower-cased suggestions with the seed as given, so the seed must
    // be normalised first.
    const std::string seed = normalize_keyword(brief.focus);
    if (seed.empty()) {
        // Nothing to search for: the blank focus stays as stored, the secondary list empties.
        auto held = db.lock();
        write_pending_keywords(held, brief, brief.focus, {});
        return;
    }
    const std::vector<std::string> suggestions = google_suggest(client, seed, brief.language);
    SerperIdeas found;
    if (brief.search_key)
        found = serper_search(client, *brief.search_key, seed, brief.country, brief.language);
    // Services that are down, refuse or answer nonsense give no ideas at all; replacing the
    // brief's keywords with nothing would only lose what the plan gave it.
    if (suggestions.empty() && found.related.empty() && found.questions.empty()) return;

    const std::string focus = rank_keyword_ideas(seed, suggestions);
    // The order is the priority, since picking stops at eight: suggestions come first, then
    // related searches, then questions. The new focus goes in as the seed so that it is not picked
    // as its own secondary keyword.
    std::vector<std::string> candidates = suggestions;
    candidates.insert(candidates.end(), found.related.begin(), found.related.end());
    candidates.insert(candidates.end(), found.questions.begin(), found.questions.end());
    const std::vector<std::string> secondary =
        pick_brief_keywords(focus, candidates, k_max_secondary);
    auto held = db.lock();
    write_pending_keywords(held, brief, focus, secondary);
}

// Three keywords are topped up from the services, six are left alone and twelve are cut to the
// first eight. The focus keyword is not changed on this path.
void assign_secondary(Db& db, const KeywordClient& client, const BriefKeywords& brief) {
    const size_t n = brief.secondary.size();
    if (n >= 5 && n <= k_max_secondary) return;
    const std::vector<std::string> topped = collect_keyword_ideas(
        brief.secondary, brief.focus, brief.language, brief.country, client, brief.search_key);
    // An unchanged list needs neither the lock nor a write, and its keywords are not registered
    // again.
    if (topped == brief.secondary) return;
    auto held = db.lock();
    write_pending_keywords(held, brief, std::nullopt, topped);
}

} // namespace

// For the seed "fiets", the suggestions "Fiets kopen" and "fiets kopen amsterdam" give "fiets
// kopen amsterdam"; if "Fiets" is also among them, the result is "fiets". The match is on any part
// of the text, so "fietsen" counts as containing the seed.
std::string rank_keyword_ideas(std::string_view seed, const std::vector<std::string>& suggestions) {
    std::vector<std::string> containing;
    for (const std::string& suggestion : suggestions) {
        std::string lowered = to_lower(suggestion);
        if (lowered == seed) return std::string(seed);
        if (lowered.find(seed) != std::string::npos) containing.push_back(std::move(lowered));
    }
    if (containing.empty()) return std::string(seed);
    // Length is counted in code points, so an accented letter does not weigh more than a plain
    // one. The sort must be stable to keep the services' order among equal lengths.
    std::stable_sort(containing.begin(), containing.end(),
                     [](const std::string& a, const std::string& b) {
                         return code_point_count(a) > code_point_count(b);
                     });
    return containing.front();
}

void assign_brief_keywords(App& app, Db& db, const KeywordClient& client,
                           const std::vector<Json>& briefs, KeywordChoice choice) {
    guarded("assigning keywords", [&] {
        std::optional<std::string> global_key;
        {
            auto held = db.lock();
            global_key = get_setting(held, "serper_api_key");
        }
        for (const Json& row : briefs) {
            const BriefKeywords brief = read_brief(row, global_key);
            switch (choice) {
            case KeywordChoice::FocusAndSecondary:
                assign_focus_and_secondary(db, client, brief);
                break;
            case KeywordChoice::SecondaryOnly:
                assign_secondary(db, client, brief);
                break;
            }
        }
    });
    // Stands outside the loop and its guarded call, so one announcement covers the whole batch,
    // even when no brief was changed.
    guarded("announcing a change", [&] { emit_data_changed(app); });
}

Result<KeywordAssignmentStart> keyword_assignment_task(App& app, std::shared_ptr<Db> db) {
    App* app_ptr = &app;
    return KeywordAssignmentStart([app_ptr, db](std::vector<Json> briefs, KeywordChoice choice) {
        // The job may outlast this call, so it owns the rows and shares the store; the app is held
        // by pointer and must outlive the job.
        app_ptr->spawn([app_ptr, db, briefs = std::move(briefs), choice] {
            assign_brief_keywords(*app_ptr, *db, keyword_client(db->clock()), briefs, choice);
        });
    });
}

} // namespace qv
