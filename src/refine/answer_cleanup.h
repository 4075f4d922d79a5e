#pragma once
// Turning a language model's raw answer into something the refinement passes can use.

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json.h"
#include "platform/regex.h"
#include "platform/result.h"

namespace qv {

// The one JSON object in `text`, which may be fenced, wrapped in prose or carry trailing commas.
// Fails with "no JSON object found" when there is no "{" before a "}", else with the JSON
// reader's description of the error left after the trailing-comma repair.
Result<Json> extract_json_object(std::string_view text);

// The text without CDATA markers and XML declarations, trimmed.
std::string strip_xml_wrappers(std::string_view text);

// Appends the "text" of every block of type "text" of an Anthropic answer's content, in order.
void join_text_blocks(std::span<const Json> blocks, std::string& out);

// (name, query) of one match of the source-tag pattern.
std::pair<std::string, std::string> source_tag_pair(const Match& match);

} // namespace qv
