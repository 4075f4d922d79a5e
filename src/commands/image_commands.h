#pragma once
// The command rows of the article editor's "Images" box: `regenerate_images`,
// `generate_featured_alt`, `set_featured_image` and `search_stock_images`.

#include "commands/command_table.h"

namespace qv {

void register_image_commands(CommandTable& table);

} // namespace qv
