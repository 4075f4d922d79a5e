#include "onboarding/domain_check.h"

#include "onboarding/domain.h"

namespace qv {

Result<HomePage> fetch_home_page(const SetupClient& client, std::string_view domain) {
    QV_ASSIGN_OR_RETURN(HttpResponse response,
                        setup_get(client, "https://" + std::string(domain) + "/", ReadBody::No));
    return HomePage{static_cast<uint16_t>(response.status), url_host_name(response.final_url)};
}

std::optional<uint16_t> fetch_status(const SetupClient& client, const std::string& url) {
    auto response = setup_get(client, url, ReadBody::No);
    if (!response.ok()) return std::nullopt;
    return static_cast<uint16_t>(response->status);
}

Result<Json> check_domain(std::string_view input) {
    const std::string domain = normalize_domain(input);
    if (domain.empty()) return Error("Fill in the domain");
    const SetupClient client{k_domain_check_timeout};
    auto home = fetch_home_page(client, domain);
    if (home.ok()) {
        return Json{{"reachable", true},
                    {"status", home->status},
                    {"final_host", home->final_host},
                    {"redirected", !home->final_host.empty() && home->final_host != domain}};
    }
    // The typed host's own error stays in the answer, and reachable stays false, even when the
    // twin answers.
    Json answer{{"reachable", false}, {"error", home.error()}};
    const std::string twin = www_alternative(domain);
    if (auto other = fetch_home_page(client, twin); other.ok()) {
        answer["alternative"] = twin;
        answer["alternative_status"] = other->status;
        answer["alternative_final_host"] = other->final_host;
    }
    return answer;
}

} // namespace qv
