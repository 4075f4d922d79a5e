#include "planning/topic_llm.h"

#include "ai/answers.h"
#include "ai/chat.h"

namespace qv {

Result<Json> topic_llm_json(const ProviderConfig& provider, const PromptPair& prompts) {
    const ChatClient client; // a fresh client per call, with the platform's time-out
    return chat_json(provider, client, prompts.system_prompt, prompts.user_prompt_template, 0.7);
}

} // namespace qv
