#pragma once
// What a start says when the program's own files do not belong together, in the desktop's
// language: a start from the menu shows it in a window, where nobody reads standard error.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/modules.h"

namespace qv {

// The language of the desktop session, as the C library chooses its messages' (LC_ALL, else
// LC_MESSAGES, else LANG): "nl" or "es" when it is Dutch or Spanish, else "en".
std::string_view desktop_language();

// Why a start beside `foreign` cannot go on, with what mends it: wait for the update that is
// being installed into the program's folder (a package manager's half-unpacked file beside it),
// else install the files again (the package's command for a program of the package manager).
std::string foreign_module_advice(const ForeignModule& foreign, std::string_view language);

} // namespace qv
