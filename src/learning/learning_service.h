#pragma once
// The learned rules as the store meets them: the lesson task of a rejected brief.

#include "store/services.h"

namespace qv {

class LessonLearning final : public LearningService {
public:
    void learn_lessons_task(const std::string& feedback, std::shared_ptr<Db> db,
                            BriefId brief_id) override;
};

} // namespace qv
