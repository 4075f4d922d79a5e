/*
 * Estimates the price of a model call from the prompt's length and the reply's token budget, using
 * the rate of the first family whose text occurs in the lowercased model name.
 */
#include "ai/costs.h"

#include "platform/text.h"

#include <string>

namespace qv {
namespace {

// The output rate comes before the input rate; the table's initialisers rely on this order.
struct Rate {
    std::string_view family;
    double output;
    double input;
};

// The more specific text of a family comes before the family word.
constexpr Rate k_rates[] = {
    {"haiku-5", 0.5, 0.1}, {"haiku", 5, 1}, {"sonnet-5", 10, 2}, {"sonnet", 15, 3},
    {"opus-5-5", 20, 4},   {"opus", 25, 5}, {"fable", 50, 10},   {"mythos", 50, 10},
};
constexpr Rate k_other_models = {"", 15, 5};

} // namespace

// For "sonnet-4", 3000 characters and 2000 reply tokens: (15 * 2000 + 3 * 1000) / 1,000,000 =
// 0.033.
double estimate_ai_cost(std::string_view model, uint64_t prompt_chars, uint64_t reply_tokens) {
    const std::string name = to_lower(model);
    Rate rate = k_other_models;
    for (const Rate& r : k_rates) {
        if (name.find(r.family) != std::string::npos) {
            rate = r;
            break;
        }
    }
    const double input_tokens = static_cast<double>(prompt_chars) / 3.0;
    return (rate.output * static_cast<double>(reply_tokens) + rate.input * input_tokens) /
           1'000'000.0;
}

} // namespace qv
