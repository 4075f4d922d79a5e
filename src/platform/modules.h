#pragma once
// Modules of our own beside the executable (the native window, the PDF reader), loaded with
// dlopen only when they are first needed, so that a start never maps the libraries they bring.
// Each offers one C entry point that gives a table of plain functions whose first member is the
// table's version.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qv {

// The running executable as it was when first asked (start-up asks at once), so that an update
// that swaps the program's folder later does not move it; empty when /proc does not tell it.
const std::filesystem::path& executable_path();
// Its folder, where the modules lie.
std::filesystem::path executable_folder();

// What the program says when the files beside it are of another build than itself.
inline constexpr const char* k_modules_of_another_build =
    "Quorvane's files are from two different builds: an update has not finished. Restart "
    "Quorvane to finish the update.";

// A module beside the executable that is not of the executable's build.
struct ForeignModule {
    std::filesystem::path file;
    bool damaged = false; // it carries no build id at all: empty, cut short, or no module of ours
};

// The program's start: opens each of the modules `names` beside the executable and reads the
// build id its file carries (platform/build_id.h) without loading it. A module of `build_id` is
// kept open, so that its load later maps this very file, also after an update has replaced the
// file on disk; a missing module stays missing. From then on modules come from these files only.
// Answers the first module that is not of `build_id`; none of the modules is loaded in this run
// then (modules_refused() says k_modules_of_another_build).
std::optional<ForeignModule> open_program_modules(std::string_view build_id,
                                                  std::span<const char* const> names);

// Test programs and benchmarks, which lie outside the program's folder, load the modules from
// `folder` (the build's own) when no start has opened them.
void use_module_folder_for_tests(std::filesystem::path folder);

// Why no module loads in this run (k_modules_of_another_build); none when modules may load.
std::optional<std::string> modules_refused();

// The files tried as the module `name`, in order. After open_program_modules, the file it kept
// open (as /proc/self/fd/N), none when the module was missing or refused; before it, the file
// beside the executable, then the one in the tests' folder.
std::vector<std::filesystem::path> program_module_files(const char* name);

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
