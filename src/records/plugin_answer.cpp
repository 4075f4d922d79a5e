#include "records/plugin_answer.h"

namespace qv {

bool is_plugin_answer(const Json& answer) {
    return answer.is_object() && answer.contains("success") && answer["success"].is_boolean();
}

} // namespace qv
