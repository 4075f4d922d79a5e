#pragma once
// The prompts with which a topic becomes a cluster plan: the whole plan in one request, a large
// plan in batches, and a plan fleshed out from the suggestions the owner approved. Pure
// functions over the topic's context.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "planning/topic_prompts.h"
#include "records/codecs.h"

namespace qv {

// The system prompt of a plan made in one request: a pillar and min..max cluster articles.
std::string cluster_system_prompt(const TopicContext& context, const Clock& clock = system_clock());

// The user prompt of that request: the topic with its description, instructions, keywords,
// cluster ideas and search intents.
std::string cluster_plan_prompt(const TopicContext& context);

// Batch 1 (or 0) asks for the pillar and 19 cluster articles, whatever the topic's range; later
// batches ask for `count` more cluster articles that avoid the focus keywords planned so far.
PromptPair cluster_batch_prompts(const TopicContext& context, int64_t batch, int64_t count,
                                 const std::vector<std::string>& planned_keywords,
                                 const Clock& clock = system_clock());

enum class PlanChunk { First, Later };

// One chunk of approved suggestions, numbered from 1. The first chunk carries the pillar and
// shows each suggestion's article type; later chunks ask for cluster articles only.
PromptPair approved_plan_prompts(const TopicContext& context,
                                 std::span<const Suggestion> suggestions, PlanChunk chunk,
                                 const Clock& clock = system_clock());

} // namespace qv
