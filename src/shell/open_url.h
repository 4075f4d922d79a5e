#pragma once
// Opening a web address in the owner's default browser, for the few pages the front end links
// to. Only https addresses on a fixed allow-list open, so nothing shown in the window can make
// the program start arbitrary addresses, programs or files.

#include <functional>
#include <string>
#include <string_view>

#include "commands/command_table.h"

namespace qv {

// The host of the program's own web site, named in the refusal text.
inline constexpr std::string_view k_own_site_host = "quorvane.app";

// Starts the system's handler with the address as its one argument and does not wait for it;
// an error text when the handler cannot be started.
using UrlLauncher = std::function<Result<void>(const std::string& url)>;

// The real launcher: `xdg-open <url>`, started without a shell.
Result<void> launch_with_xdg_open(const std::string& url);

// Checks the address against the allow-list and hands it to `launch` unchanged.
Result<void> open_url(std::string_view url, const UrlLauncher& launch);

// The refusal of `open_post_address` for an article without an address that may be opened.
inline constexpr std::string_view k_no_post_address =
    "This article has no address on the website to open.";

// Adds `open_url`, and `open_post_address` {id}, which opens the address of the article's post
// on the owner's site (its `wordpress_url`, an http or https address the receiver named), both
// through `launch`. The page names only the article, so it cannot have any other address opened.
void register_open_url(CommandTable& table, UrlLauncher launch);

} // namespace qv
