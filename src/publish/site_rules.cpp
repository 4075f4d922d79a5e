#include "publish/site_rules.h"

#include "platform/text.h"

namespace qv {

std::string site_platform_settings(const Site& site) {
    return site.platform();
}

std::string value_to_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    return json_dump(value);
}

namespace {

std::optional<std::string> text_at(const Json& answer, const std::vector<std::string>& path) {
    const Json* at = &answer;
    for (const std::string& step : path) {
        if (!at->is_object()) return std::nullopt;
        auto it = at->find(step);
        if (it == at->end()) return std::nullopt;
        at = &*it;
    }
    std::string text = value_to_text(*at);
    if (text.empty()) return std::nullopt;
    return text;
}

} // namespace

std::optional<std::string> response_post_id(const Json& answer, std::string_view id_path) {
    const std::string path(trim(id_path));
    if (!path.empty()) {
        std::vector<std::string> steps;
        size_t start = 0;
        while (true) {
            size_t dot = path.find('.', start);
            steps.push_back(path.substr(start, dot - start));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        if (auto found = text_at(answer, steps)) return found;
    }
    static const std::vector<std::vector<std::string>> k_fallbacks = {
        {"wordpress_post_id"}, {"post_id"}, {"id"}, {"data", "id"}, {"data", "post_id"}};
    for (const auto& candidate : k_fallbacks)
        if (auto found = text_at(answer, candidate)) return found;
    return std::nullopt;
}

std::vector<std::string> response_image_warnings(const Json& answer) {
    std::vector<std::string> warnings;
    const Json& list = json_member(answer, "image_warnings");
    if (!list.is_array()) return warnings;
    for (const Json& item : list)
        if (item.is_string()) warnings.push_back(item.get<std::string>());
    return warnings;
}

std::string receiver_base(const Site& site) {
    const std::string& url = site.webhook_url;
    const size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(0, slash);
}

Site sibling_endpoint_url(const Site& site, std::string_view endpoint) {
    Site copy = site;
    copy.webhook_url = receiver_base(site) + "/" + std::string(endpoint);
    return copy;
}

std::string site_answered(const HttpResponse& response, size_t max_chars) {
    return "Site answered " + status_line(response.status) + ": " +
           cut_code_points(body_text(response), max_chars);
}

std::string site_key(const Site& site) {
    return site.api_key;
}

} // namespace qv
