#pragma once
// Modules of our own beside the executable (the native window, the PDF reader), loaded with
// dlopen only when they are first needed, so that a start never maps the libraries they bring.
// Each offers one C entry point that gives a table of plain functions whose first member is the
// table's version.

#include <filesystem>
#include <vector>

namespace qv {

// The running executable as it was when first asked (start-up asks at once), so that an update
// that swaps the program's folder later does not move it; empty when /proc does not tell it.
const std::filesystem::path& executable_path();
// Its folder, where the modules lie.
std::filesystem::path executable_folder();

// The table that the first of `files` that loads gives through its entry point `entry`, when
// the table's version is `version`; that module stays loaded. A file that is missing is passed
// by; one that does not load, or gives no table of this version, is passed by with one line on
// standard error that names it as `what` ("window module"). None when no file serves.
const void* load_module_table(const std::vector<std::filesystem::path>& files, const char* entry,
                              int version, const char* what);

template <typename Api>
const Api* load_module(const std::vector<std::filesystem::path>& files, const char* entry,
                       int version, const char* what) {
    return static_cast<const Api*>(load_module_table(files, entry, version, what));
}

} // namespace qv
