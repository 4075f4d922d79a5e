#pragma once
// The command rows of the product pages: product briefs by hand, the lists of the products
// view and the price check on demand.

#include "commands/command_table.h"

namespace qv {

void register_product_commands(CommandTable& table);

} // namespace qv
