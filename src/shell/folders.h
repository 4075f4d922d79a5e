#pragma once
// The owner's folders on a freedesktop system.

#include <filesystem>
#include <optional>

#include "platform/app.h"
#include "platform/result.h"

namespace qv {

inline constexpr const char* k_app_identifier = "app.quorvane.desktop";

// The data folder: `data_override` (--data-dir), else $QUORVANE_DATA_DIR, else
// $XDG_DATA_HOME/app.quorvane.desktop, else ~/.local/share/app.quorvane.desktop. Downloads and
// Desktop come from xdg-user-dir, else ~/Downloads and ~/Desktop.
Result<Folders> resolve_folders(const std::optional<std::filesystem::path>& data_override);

// Creates the folder and its missing parents; the folder itself is made owner-only (0700).
Result<void> create_private_folder(const std::filesystem::path& folder);

} // namespace qv
