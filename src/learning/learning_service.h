#pragma once
// The learned rules as the rest of the program meets them: the generation run's rules, usage,
// scores and automatic learning, and the lesson task of a rejected brief.

#include "store/services.h"

namespace qv {

class LessonLearning final : public LearningService {
public:
    void learn_lessons_task(const std::string& feedback, std::shared_ptr<Db> db,
                            BriefId brief_id) override;
    LearnedRulesSection writing_prompt_rules(Db& db, const LearnedRulesRequest& request) override;
    void record_lesson_usage(Db& db, ArticleId article_id,
                             const std::vector<int64_t>& lesson_ids) override;
    void update_lesson_scores(Db& db, ArticleId article_id, double score) override;
    bool auto_learn_enabled(Db& db) override;
    Result<int64_t> build_lesson_context(Db& db, ArticleId article_id, bool on_request) override;
};

} // namespace qv
