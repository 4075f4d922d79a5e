#pragma once
// Files the program writes into the owner's folders (Downloads, Desktop), where anything may
// already stand at the name.

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace qv {

// Puts `bytes` at `target` as a new file of `mode` (less the umask): written to "<target>.part"
// (opened without following a link; a link planted there is removed, never written through),
// flushed to the disk and renamed over the target. A link at the target's name is replaced by
// the file, never followed; an earlier file there is untouched until the rename, and a failed
// write leaves it and removes the part file. The error is the system's message for the failed
// step.
Result<void> write_file_replacing(const std::filesystem::path& target, std::string_view bytes,
                                  unsigned mode = 0644);

} // namespace qv
