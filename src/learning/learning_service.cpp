#include "learning/learning_service.h"

#include "learning/learned_rules.h"
#include "learning/lesson_learning.h"

namespace qv {

void LessonLearning::learn_lessons_task(const std::string& feedback, std::shared_ptr<Db> db,
                                        BriefId brief_id) {
    qv::learn_lessons_task(feedback, std::move(db), brief_id);
}

LearnedRulesSection LessonLearning::writing_prompt_rules(Db& db,
                                                         const LearnedRulesRequest& request) {
    const std::vector<LearnedRule> rules = choose_learned_rules(db, request);
    LearnedRulesSection section;
    section.text = learned_rules_section(rules);
    for (const LearnedRule& rule : rules) section.lesson_ids.push_back(rule.lesson_id);
    return section;
}

void LessonLearning::record_lesson_usage(Db& db, ArticleId article_id,
                                         const std::vector<int64_t>& lesson_ids) {
    qv::record_lesson_usage(db, article_id, lesson_ids);
}

void LessonLearning::update_lesson_scores(Db& db, ArticleId article_id, double score) {
    qv::update_lesson_scores(db, article_id, score);
}

bool LessonLearning::auto_learn_enabled(Db& db) {
    return qv::auto_learn_enabled(db);
}

Result<int64_t> LessonLearning::build_lesson_context(Db& db, ArticleId article_id,
                                                     bool on_request) {
    return qv::build_lesson_context(db, article_id, on_request);
}

} // namespace qv
