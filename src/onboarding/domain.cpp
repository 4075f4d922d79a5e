#include "onboarding/domain.h"

#include "platform/text.h"

namespace qv {

std::string normalize_domain(std::string_view input) {
    std::string text = to_lower(trim(input));
    // A scheme goes; with two separators only what follows the second stays.
    if (size_t sep = text.rfind("://"); sep != std::string::npos) text.erase(0, sep + 3);
    if (size_t end = text.find_first_of("/?#"); end != std::string::npos) text.resize(end);
    // User information goes before the port is cut: in "user:pw@host:8080" the first colon belongs
    // to the password and would leave only "user".
    if (size_t at = text.rfind('@'); at != std::string::npos) text.erase(0, at + 1);
    if (size_t colon = text.find(':'); colon != std::string::npos) text.resize(colon);
    size_t first = text.find_first_not_of('.');
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of('.');
    return text.substr(first, last - first + 1);
}

std::string www_alternative(std::string_view host) {
    if (host.size() > 3 && host.starts_with("www.")) return std::string(host.substr(4));
    return "www." + std::string(host);
}

} // namespace qv
