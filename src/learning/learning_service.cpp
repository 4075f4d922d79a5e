/*
 * Forwards the service's lesson task to the free function that does the work.
 */
#include "learning/learning_service.h"

#include "learning/lesson_learning.h"

namespace qv {

void LessonLearning::learn_lessons_task(const std::string& feedback, std::shared_ptr<Db> db,
                                        BriefId brief_id) {
    // The qualifier is needed: the bare name would find this method and call itself.
    qv::learn_lessons_task(feedback, std::move(db), brief_id);
}

} // namespace qv
