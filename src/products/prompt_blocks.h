#pragma once
// The product blocks of a product article's writing prompt and the text forms of JSON values
// they share. Pure functions: no database, no network, no clock; they never fail, and missing
// or malformed data only leaves lines out.

#include <string>

#include "platform/json.h"
#include "records/json_text.h"

namespace qv {

// format_price and json_value_display (records/json_text.h) give prices and display texts.

// A number read from a JSON value: texts trimmed and parsed (0 when they do not parse), true 1.
double json_number_value(const Json& value);

// The "PRODUCT RESEARCH" block of the research record's `items`; empty without items.
std::string product_facts_block(const Json& research);
// The brief's products, their offers and a comparison summary; the numbered product names when
// the brief carries names only; empty when it carries neither.
std::string product_comparison_block(const Json& brief_content);

} // namespace qv
