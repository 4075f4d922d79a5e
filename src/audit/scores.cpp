/*
 * Turns the findings of an audit into one score per enabled category and an overall score.
 * score_categories drives it: it counts the good pages once, sends each enabled key to the formula
 * that fits it and averages the results. Most categories lose points per check, speed also weighs
 * in measured scores, and cannibalization has a formula of its own that reads no checks.
 */
#include "audit/scores.h"

#include "audit/checks.h"
#include "audit/url_rules.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qv {
namespace {

// Any severity other than 2 or 3, 0 included, weighs 5.
double severity_weight(uint8_t severity) {
    if (severity == 3) return 22;
    if (severity == 2) return 11;
    return 5;
}

int64_t rounded(double value) {
    return static_cast<int64_t>(std::round(value));
}

// Without a numeric score in the entries the check score stands alone, so a failed measurement
// does not count as 0. Example: checks 80, entries 50 and 70 give 0.4 * 80 + 0.6 * 60 = 68.
int64_t speed_score(int64_t check_score, const Json& speed) {
    double sum = 0;
    size_t measured = 0;
    if (speed.is_array()) {
        for (const Json& entry : speed) {
            const Json& score = json_member(entry, "score");
            if (!score.is_number()) continue;
            sum += score.get<double>();
            ++measured;
        }
    }
    if (measured == 0) return check_score;
    return rounded(0.4 * static_cast<double>(check_score) +
                   0.6 * (sum / static_cast<double>(measured)));
}

// Example: 2 competing pages among 20 content pages and 3 groups with searches give 100 - 16 - 12
// = 72.
int64_t cannibalisation_score(const AuditScoreInputs& inputs) {
    const auto content_ok =
        std::count_if(inputs.pages.begin(), inputs.pages.end(), [](const auto& p) {
            return p.status == 200 && classify_url(p.url) == "content";
        });
    const double divisor = static_cast<double>(std::max<int64_t>(content_ok, 1));
    const double score = 100.0 - 160.0 * static_cast<double>(inputs.cannibalising_pages) / divisor -
                         4.0 * static_cast<double>(inputs.groups_with_searches);
    return rounded(std::clamp(score, 0.0, 100.0));
}

} // namespace

int64_t category_score(std::string_view category, const std::vector<AuditCheck>& checks,
                       uint64_t pages_ok) {
    // At least 1, so an audit without a good page does not divide by zero.
    const double divisor = static_cast<double>(std::max<uint64_t>(pages_ok, 1));
    double score = 100;
    for (const AuditCheck& check : checks) {
        if (check.category != category) continue;
        // Capped at 1, because a check can list more addresses than there are good pages. The
        // square root makes the first few addresses count most: severity 3 on 25 of 100 pages
        // costs 22 * (0.35 + 0.65 * 0.5) = 14.85. A check without addresses still costs 35% of its
        // weight.
        const double share = std::min(static_cast<double>(check.urls.size()) / divisor, 1.0);
        score -= severity_weight(check.severity) * (0.35 + 0.65 * std::sqrt(share));
    }
    return std::clamp<int64_t>(rounded(score), 0, 100);
}

AuditScores score_categories(const AuditScoreInputs& inputs) {
    static constexpr std::array<std::string_view, 6> order = {
        "technical", "onpage", "content", "speed", "links", "cannibalization"};
    const uint64_t pages_ok = count_pages_ok(inputs.pages);
    AuditScores out;
    out.scores = Json::object();
    int64_t sum = 0;
    int64_t count = 0;
    for (std::string_view key : order) {
        if (!inputs.enabled.count(std::string(key))) continue;
        int64_t score = 0;
        if (key == "speed")
            score = speed_score(category_score(key, inputs.checks, pages_ok), inputs.speed);
        else if (key == "cannibalization")
            score = cannibalisation_score(inputs);
        else
            score = category_score(key, inputs.checks, pages_ok);
        out.scores[std::string(key)] = score;
        sum += score;
        ++count;
    }
    // The mean of the rounded scores, each category counting equally; 0 when none is enabled.
    out.overall = count > 0 ? rounded(static_cast<double>(sum) / static_cast<double>(count)) : 0;
    return out;
}

} // namespace qv
