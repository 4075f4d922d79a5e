// Product briefs from an affiliate import: every plan is checked first, then all are written in
// one transaction, so an import is stored whole or not at all.
#include "affiliate/affiliate.h"

#include <cmath>

#include "affiliate/client.h"
#include "affiliate/readers.h"
#include "planning/agenda.h"
#include "platform/text.h"
#include "store/store.h"

namespace qv {

namespace {

struct CheckedPlan {
    std::string title;
    std::string focus_keyword;
    std::vector<std::string> secondary;
    Json content;
};

std::string numbered(std::string_view pattern, size_t n) {
    std::string text(pattern);
    text.replace(text.find("{}"), 2, std::to_string(n));
    return text;
}

bool valid_product_url(const std::string& url) {
    if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
    if (url.size() < 9 || url.size() > 2000) return false;
    // One word with nothing trimmed off: no Unicode white space anywhere.
    return word_count(url) == 1 && trim(url) == url;
}

std::optional<double> number_field(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return parse_price_text(value.get<std::string>());
    return std::nullopt;
}

Json finite_or_null(std::optional<double> v) {
    return v && std::isfinite(*v) ? Json(*v) : Json(nullptr);
}

std::optional<int64_t> parse_int64(const std::string& text) {
    std::string_view s = text;
    bool negative = false;
    if (s.starts_with('+') || s.starts_with('-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    try {
        return std::stoll((negative ? "-" : "") + std::string(s));
    } catch (...) {
        return std::nullopt;
    }
}

// The product as stored: Result's error is the plan's message.
Result<Json> checked_product(const Json& plan_product, size_t n) {
    auto ean = json_text_field(plan_product, {"ean"});
    if (!ean || code_point_count(*ean) > 50)
        return Error(numbered("Brief {}: every product needs an EAN (max 50 characters).", n));
    auto title = json_text_field(plan_product, {"title"});
    if (!title || code_point_count(*title) > 500)
        return Error(numbered("Brief {}: every product needs a title.", n));
    auto url = json_text_field(plan_product, {"url"});
    if (!url || !valid_product_url(*url)) {
        std::string text = numbered("Brief {}: product '{}' needs a valid URL.", n);
        text.replace(text.find("{}"), 2, *title);
        return Error(text);
    }
    Json product = {{"ean", *ean}, {"title", *title}, {"url", *url}};
    auto price = number_field(json_member(plan_product, "price"));
    product["price"] = price && *price >= 0 ? finite_or_null(price) : Json(nullptr);
    auto currency = json_text_field(plan_product, {"currency"});
    product["currency"] = currency ? Json(cut_code_points(*currency, 10)) : Json(nullptr);
    for (const char* key : {"image_url", "brand", "category", "provider"})
        if (auto text = json_text_field(plan_product, {key})) product[key] = *text;
    for (const char* key : {"rating", "rating_count"})
        if (auto v = number_field(json_member(plan_product, key))) product[key] = finite_or_null(v);
    return product;
}

Result<std::vector<CheckedPlan>> check_plans(Db::Locked& held, SiteId site_id,
                                             const std::string& network,
                                             const std::vector<Json>& plans) {
    if (plans.empty()) return Error("Add at least one brief.");
    if (plans.size() > 50) return Error("At most 50 briefs per import.");
    std::vector<CheckedPlan> out;
    for (size_t i = 0; i < plans.size(); ++i) {
        const Json& plan = plans[i];
        const size_t n = i + 1;
        auto title = json_text_field(plan, {"title"});
        if (!title) return Error(numbered("Brief {}: title is required.", n));
        auto focus = json_text_field(plan, {"focus_keyword"});
        if (!focus) return Error(numbered("Brief {}: focus keyword is required.", n));
        if (code_point_count(*title) > 500 || code_point_count(*focus) > 255)
            return Error(numbered("Brief {}: title or focus keyword too long.", n));
        std::vector<std::string> secondary;
        for (const Json& k : json_array_items(json_member(plan, "secondary_keywords"))) {
            if (auto text = json_scalar_text(k)) {
                std::string trimmed = trim(*text);
                if (!trimmed.empty()) secondary.push_back(trimmed);
            }
        }
        bool long_keyword = false;
        for (const auto& k : secondary) long_keyword = long_keyword || code_point_count(k) > 255;
        if (secondary.size() > 20 || long_keyword)
            return Error(numbered("Brief {}: at most 20 secondary keywords of 255 characters.", n));
        const Json& products = json_member(plan, "products");
        if (!products.is_array() || products.empty())
            return Error(numbered("Brief {}: add at least one product.", n));
        Json stored = Json::array();
        Json names = Json::array();
        for (const Json& product : products) {
            QV_ASSIGN_OR_RETURN(Json p, checked_product(product, n));
            names.push_back(p["title"]);
            stored.push_back(std::move(p));
        }
        Json category_id = nullptr;
        if (auto text = json_text_field(plan, {"blog_category_id"})) {
            auto id = parse_int64(*text);
            if (!id) return Error(numbered("Brief {}: invalid blog category.", n));
            QV_ASSIGN_OR_RETURN(auto count,
                                query_int(held,
                                          "SELECT COUNT(*) FROM categories WHERE id=?1 AND "
                                          "site_id=?2",
                                          {*id, site_id}));
            if (count.value_or(0) == 0)
                return Error(numbered("Brief {}: blog category does not exist for this site.", n));
            category_id = *id;
        }
        auto instructions = json_text_field(plan, {"writing_instructions"});
        if (instructions && code_point_count(*instructions) > 2000)
            return Error(numbered("Brief {}: writing instructions too long (max 2000).", n));
        const Json& links = json_member(plan, "affiliate_links");
        Json content = {
            {"product_names", names},
            {"blog_category_id", category_id},
            {"writing_instructions", instructions ? Json(*instructions) : Json(nullptr)},
            {"products", stored},
            {"bol_products", stored},
            {"masterfeed_provider", network},
            {"affiliate_links", links.is_object() && !links.empty() ? links : Json::object()},
            {"source", "affiliate_import"},
            {"search_intent", "commercial"}};
        out.push_back({*title, *focus, std::move(secondary), std::move(content)});
    }
    return out;
}

Result<std::vector<int64_t>> create_affiliate_briefs_rows(Db::Locked& held, SiteId site_id,
                                                          const std::string& network,
                                                          const std::vector<Json>& plans) {
    QV_ASSIGN_OR_RETURN(auto checked, check_plans(held, site_id, network, plans));
    std::vector<int64_t> ids;
    auto register_keyword = [&](int64_t brief_id, const std::string& keyword,
                                const char* type) -> Result<void> {
        std::string k = to_lower(trim(keyword));
        if (k.empty()) return Ok();
        QV_TRY(execute(held,
                       "INSERT OR IGNORE INTO keyword_registry (site_id, keyword, type, brief_id, "
                       "topic_id) VALUES (?1,?2,?3,?4,NULL)",
                       {site_id, k, type, brief_id}));
        return Ok();
    };
    QV_TRY(in_transaction(held, [&](Db::Locked& tx) -> Result<void> {
        for (const CheckedPlan& plan : checked) {
            QV_TRY(execute(tx,
                           "INSERT INTO briefs (site_id, topic_id, cluster_id, title, "
                           "focus_keyword, secondary_keywords, article_type, content_intent, "
                           "brief_content, status) VALUES "
                           "(?1,NULL,NULL,?2,?3,?4,'product','commercial',?5,'pending')",
                           {site_id, plan.title, plan.focus_keyword,
                            json_dump(Json(plan.secondary)), json_dump(plan.content)}));
            QV_ASSIGN_OR_RETURN(auto id, query_int(tx, "SELECT last_insert_rowid()"));
            QV_TRY(register_keyword(id.value_or(0), plan.focus_keyword, "focus"));
            for (const auto& k : plan.secondary)
                QV_TRY(register_keyword(id.value_or(0), k, "secondary"));
            ids.push_back(id.value_or(0));
        }
        return Ok();
    }));
    return ids;
}

} // namespace

Result<Json> affiliate_create_briefs(App& app, Db& db, SiteId site_id,
                                     const std::optional<std::string>& provider,
                                     const std::vector<Json>& plans) {
    QV_ASSIGN_OR_RETURN(Site row, load_affiliate_site(db, site_id));
    std::string network = provider.value_or("");
    if (network.empty()) network = masterfeed_provider(row).value_or("bolcom");
    if (!provider_has_credentials(row, network))
        return Error("No credentials configured for this provider.");
    std::vector<int64_t> ids;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(ids, create_affiliate_briefs_rows(held, site_id, network, plans));
    }
    replan_site_schedule(db, site_id);
    emit_data_changed(app);
    return Json{{"created", ids.size()}, {"ids", ids}};
}

} // namespace qv
