#pragma once
// The receiver packages that the executable carries, and the command that saves one of them in
// the owner's Downloads folder.

#include <optional>
#include <string>
#include <string_view>

#include "commands/command_table.h"
#include "platform/embedded.h"

namespace qv {

struct ReceiverPackage {
    std::string_view kind;         // "wordpress", "laravel", "shopify"
    std::string_view archive_name; // the file name written to Downloads
};

inline constexpr ReceiverPackage k_receiver_packages[] = {
    {"wordpress", "quorvane-wordpress-plugin-2.5.0.zip"},
    {"laravel", "quorvane-laravel-package-1.4.0.zip"},
    {"shopify", "quorvane-shopify-bundle-1.0.0.zip"},
};

// The package of exactly this kind (case-sensitive), if any.
std::optional<ReceiverPackage> find_receiver_package(std::string_view kind);

// The archive bytes of a package, as the build made them.
std::string receiver_package_bytes(const ReceiverPackage& package);

// Adds `integration_download`: writes the package archive of `kind` to the Downloads folder and
// answers the written file's path.
void register_integration_commands(CommandTable& table);

} // namespace qv
