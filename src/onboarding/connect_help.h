#pragma once
// Help in plain language when a connection test failed: the model explains the error with the
// fixed facts about the chosen platform's receiver.

#include <string>
#include <string_view>

#include "platform/result.h"
#include "store/db.h"

namespace qv {

// The facts about the receiver of "laravel", "shopify" or (any other value) WordPress that the
// help prompt quotes; "{domain}" in them is literal text.
std::string_view connection_facts(std::string_view platform);

struct HelpRequest {
    std::string platform;
    std::string webhook_url;
    std::string error;
    std::string domain;
    std::string language; // interface language code; blank gives English
};

// The model's explanation with 2-4 numbered steps, as it answered.
Result<std::string> connect_help(Db& db, const HelpRequest& request);

} // namespace qv
