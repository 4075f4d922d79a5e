// The clients that several operations share: TradeTracker's SOAP session, Amazon's Creators
// API, CJ's GraphQL search and Rakuten's product search.
#include "affiliate/networks.h"

#include "affiliate/readers.h"
#include "affiliate/xml.h"
#include "platform/text.h"

namespace qv {

namespace {

// TradeTracker's endpoint; its text is also the service namespace of every envelope.
constexpr std::string_view k_tradetracker_endpoint = "https://ws.tradetracker.com/soap/affiliate";
constexpr std::string_view k_amazon_api = "https://creatorsapi.amazon";
constexpr std::string_view k_cj_endpoint = "https://ads.api.cj.com/query";
constexpr std::string_view k_rakuten_base = "https://api.linksynergy.com";

// The value is text and is not checked to be a number. It is escaped, while the name goes out as
// given, so names must already be valid XML. The xsi and xsd prefixes used by these three helpers
// are declared in soap_envelope.
std::string int_element(std::string_view name, std::string_view value) {
    return "<" + std::string(name) + " xsi:type=\"xsd:int\">" + xml_escape(value) + "</" +
           std::string(name) + ">";
}
std::string text_element(std::string_view name, std::string_view value) {
    return "<" + std::string(name) + " xsi:type=\"xsd:string\">" + xml_escape(value) + "</" +
           std::string(name) + ">";
}
std::string bool_element(std::string_view name, bool value) {
    return "<" + std::string(name) + " xsi:type=\"xsd:boolean\">" + (value ? "true" : "false") +
           "</" + std::string(name) + ">";
}

// Takes the length from the lead byte alone and cuts it to what the text holds, so the substr
// calls in the two initial-changing functions stay in range. "É" (C3 89) gives 2, a plain letter
// 1, an empty name 0.
size_t first_code_point_length(std::string_view name) {
    if (name.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(name[0]);
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return std::min(len, name.size());
}

// Rebuilds the value recursively, changing the first letter of each object key at every depth.
// Strings, numbers and other plain values are copied as they are, which is why amazon_wire_body
// has to convert the Resources strings itself.
Json rewrite_names(const Json& value, bool upper) {
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& element : value) out.push_back(rewrite_names(element, upper));
        return out;
    }
    if (!value.is_object()) return value;
    Json out = Json::object();
    // Ascending order of the old names: of two that become equal the later one stays.
    for (auto it = value.begin(); it != value.end(); ++it) {
        std::string name = upper ? with_upper_initial(it.key()) : with_lower_initial(it.key());
        out[name] = rewrite_names(it.value(), upper);
    }
    return out;
}

// What one credential version implies for the token request and for the API call. form_credentials
// steers two places: where the client id and secret go in amazon_token, and whether the
// Authorization header of amazon_creators_call names the version.
struct AmazonVersion {
    std::string version;
    std::string token_url;
    std::string scope;
    bool form_credentials = false;
};

AmazonVersion amazon_version(const ProviderClient& client, const std::string& marketplace) {
    std::string version = credential_text(client, "credential_version");
    if (version.empty()) {
        bool americas = marketplace == "amazon.com" || marketplace == "amazon.ca" ||
                        marketplace == "amazon.com.mx" || marketplace == "amazon.com.br";
        version = americas ? "2.1" : "2.2";
    }
    version = trim(version);
    size_t v = 0;
    while (v < version.size() && version[v] == 'v') ++v;
    version.erase(0, v);
    AmazonVersion out{version, "", "creatorsapi/default", false};
    if (version == "2.1") {
        out.token_url = "https://creatorsapi.auth.us-east-1.amazoncognito.com/oauth2/token";
    } else if (version == "2.3") {
        out.token_url = "https://creatorsapi.auth.us-west-2.amazoncognito.com/oauth2/token";
    } else if (version == "3.1" || version == "3.2" || version == "3.3") {
        out.token_url = version == "3.1"   ? "https://api.amazon.com/auth/o2/token"
                        : version == "3.2" ? "https://api.amazon.co.uk/auth/o2/token"
                                           : "https://api.amazon.co.jp/auth/o2/token";
        out.scope = "creatorsapi::default";
    } else {
        // Version 2.2 has no branch of its own and gets its token address here, so this branch is
        // the normal path for the default outside the four marketplaces above.
        out.token_url = "https://creatorsapi.auth.eu-south-2.amazoncognito.com/oauth2/token";
    }
    out.form_credentials = !version.empty() && version[0] == '3';
    return out;
}

// Answers from the memory cache when it can and otherwise requests a token and stores it under the
// client's cache_scope. With drop_cached the entry is removed before the lookup, so the lookup
// misses and a new token is requested; amazon_creators_call uses this after a 401.
Result<std::string> amazon_token(const ProviderClient& client, const AmazonVersion& v,
                                 bool drop_cached) {
    const std::string key = client.cache_scope + "|token";
    if (drop_cached) memory_cache_remove(key);
    if (auto cached = memory_cache_get(key)) return *cached;
    QueryPairs form = {{"grant_type", "client_credentials"}, {"scope", v.scope}};
    HttpRequest request;
    request.method = "POST";
    request.url = network_url(v.token_url);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // The id and secret travel either in the form body or in a Basic header, not in both. The form
    // is encoded after this choice, because the first branch still adds pairs to it.
    if (v.form_credentials) {
        form.emplace_back("client_id", credential_text(client, "client_id"));
        form.emplace_back("client_secret", credential_text(client, "client_secret"));
    } else {
        request.headers.emplace_back("Authorization",
                                     basic_authorization(credential_text(client, "client_id"),
                                                         credential_text(client, "client_secret")));
    }
    request.body = form_encode(form);
    QV_ASSIGN_OR_RETURN(NetworkReply reply, send_request(client, std::move(request)));
    auto parsed = parse_json(reply.body);
    // A body that does not parse is carried on as null instead of returning at once, so that the
    // test of status and token below reports the failure with the common message.
    Json answer = parsed.ok() ? *parsed : Json(nullptr);
    const Json& token = json_member(answer, "access_token");
    if (reply.status < 200 || reply.status > 299 || !token.is_string()) {
        std::string text = "Failed to obtain Amazon Creators API access token";
        if (auto why = json_text_field(answer, {"error_description", "error"})) text += ": " + *why;
        return Error(text);
    }
    // The entry expires 120 seconds before the token does, but is kept for at least 60: expires_in
    // 3600 gives 3480, and 100 gives -20, raised to 60. The cap of 2^30 is applied before the
    // cast, so a huge value cannot turn negative. Without a usable expires_in the 3480 set here
    // stays.
    int64_t ttl = 3480;
    if (auto expires = json_unsigned(json_member(answer, "expires_in")))
        ttl = std::max<int64_t>(static_cast<int64_t>(std::min<uint64_t>(*expires, 1u << 30)) - 120,
                                60);
    memory_cache_put(key, token.get<std::string>(), ttl);
    return token.get<std::string>();
}

} // namespace

// Inserts action and arguments unescaped, since arguments is itself markup. Callers must build it
// with the element helpers, which escape their values. The ns1 prefix declared here is also what
// the FeedProductFilter type in tradetracker_site_id refers to.
std::string soap_envelope(const SoapCall& call) {
    const std::string ns(k_tradetracker_endpoint);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns1=\"" +
           ns +
           "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body>"
           "<ns1:" +
           call.action + ">" + call.arguments + "</ns1:" + call.action +
           "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Sends one envelope and returns the reply with its cookies. An answer in the 200 range is
// returned with its body unread, so the caller still has to pass it to read_soap_response to
// notice a fault. An empty cookie sends no Cookie header, as the login call needs.
Result<NetworkReply> tradetracker_soap_call(const ProviderClient& client, const SoapCall& call,
                                            const std::string& cookie) {
    HttpRequest request;
    request.method = "POST";
    request.url = network_url(k_tradetracker_endpoint);
    request.headers = {
        {"Content-Type", "text/xml; charset=utf-8"},
        {"SOAPAction", "\"" + std::string(k_tradetracker_endpoint) + "#" + call.action + "\""}};
    if (!cookie.empty()) request.headers.emplace_back("Cookie", cookie);
    request.body = soap_envelope(call);
    QV_ASSIGN_OR_RETURN(NetworkReply reply, read_set_cookie(client, std::move(request), 30));
    if (reply.status >= 200 && reply.status <= 299) return reply;
    // On a failure status the body is read first, because a SOAP fault carries a more exact
    // message than the status. Whatever error that reading gives is returned; the status error is
    // used only when the body reads without one.
    auto read = read_soap_response(reply.body);
    if (!read.ok()) return std::move(read).take_error();
    return Error(api_error(client, reply.status, ""));
}

// Logs in and returns the session as the value of a Cookie header, to be passed as the cookie
// argument of later tradetracker_soap_call calls. The result is empty when the reply sets no
// cookies.
Result<std::string> tradetracker_authenticate(const ProviderClient& client) {
    SoapCall call{"authenticate",
                  int_element("customerID", credential_text(client, "customer_id")) +
                      text_element("passphrase", credential_text(client, "passphrase")) +
                      bool_element("sandbox", false) + bool_element("demo", false)};
    QV_ASSIGN_OR_RETURN(NetworkReply reply, tradetracker_soap_call(client, call, ""));
    // Only the error matters here: a fault inside an answer with a success status ends the login,
    // and the rows that were read are dropped.
    QV_TRY(read_soap_response(reply.body));
    std::string cookie;
    // The separator goes in front of each cookie except the first, so a=1 and b=2 become "a=1;
    // b=2".
    for (const auto& c : reply.cookies) cookie += (cookie.empty() ? "" : "; ") + c;
    return cookie;
}

// Builds more than the site id: the affiliateSiteID element followed by the whole options element,
// ready to be used as SoapCall arguments. Filter entries keep their order; limit, offset and the
// feed id are typed as integers, everything else as string. Values are escaped, filter names are
// not.
std::string tradetracker_site_id(const ProviderClient& client, const QueryPairs& filter,
                                 const std::optional<std::string>& feed_id) {
    std::string out = int_element("affiliateSiteID", credential_text(client, "affiliate_site_id")) +
                      "<options xsi:type=\"ns1:FeedProductFilter\">";
    for (const auto& [name, value] : filter)
        out += name == "limit" || name == "offset" ? int_element(name, value)
                                                   : text_element(name, value);
    if (feed_id) out += int_element("feedID", *feed_id);
    return out + "</options>";
}

// Only the first character changes, so "ItemInfo" becomes "itemInfo". It is cut off as a whole
// code point, so a multi-byte character is never split between the two halves.
std::string with_lower_initial(std::string_view name) {
    size_t n = first_code_point_length(name);
    return to_lower(name.substr(0, n)) + std::string(name.substr(n));
}

std::string with_upper_initial(std::string_view name) {
    size_t n = first_code_point_length(name);
    return to_upper(name.substr(0, n)) + std::string(name.substr(n));
}

// Turns a request body written with upper-case initials into the form that is sent. The steps
// depend on their order: Marketplace, Resources and PartnerType are addressed by their upper-case
// names, so rewrite_names must come last. The body has to be an object or null, since a key is
// assigned to it first.
std::string amazon_wire_body(Json body, const std::string& marketplace_host) {
    body["Marketplace"] = marketplace_host;
    if (auto it = body.find("Resources"); it != body.end() && it->is_array()) {
        for (Json& resource : *it) {
            if (!resource.is_string()) continue;
            std::string text = resource.get<std::string>(), out;
            size_t start = 0;
            // Lowers the initial of each part between dots: "ItemInfo.Title" becomes
            // "itemInfo.title". The last part has no dot after it and is appended before the loop
            // ends, so text without dots is handled too.
            for (;;) {
                size_t dot = text.find('.', start);
                out += with_lower_initial(std::string_view(text).substr(
                    start, dot == std::string::npos ? std::string::npos : dot - start));
                if (dot == std::string::npos) break;
                out += '.';
                start = dot + 1;
            }
            resource = out;
        }
    }
    body.erase("PartnerType");
    return json_dump(rewrite_names(body, false));
}

// Has three outcomes. A JSON answer comes back with upper-case initials, the same style the
// request body uses; an empty optional means status 429 or a success answer that is not JSON;
// other failures are an Error. Callers must therefore test both the Result and the optional.
Result<std::optional<Json>> amazon_creators_call(Json body, const ProviderClient& client,
                                                 std::string_view operation) {
    // Waits once per call, before the loop, so the second attempt after a 401 is sent without
    // waiting again. Clients with the same cache_scope share the limit.
    rate_limit_wait("amazon:" + client.cache_scope, 1, std::chrono::seconds(1));
    std::string marketplace = credential_text(client, "marketplace");
    if (marketplace.empty()) marketplace = std::string(k_amazon_nl);
    const std::string host = "www." + marketplace;
    // The body is moved away here, so the text is made once and reused by both attempts. The host
    // in it is the one sent as x-marketplace.
    const std::string text = amazon_wire_body(std::move(body), host);
    const std::string url =
        network_url(std::string(k_amazon_api) + "/catalog/v1/" + with_lower_initial(operation));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        AmazonVersion version = amazon_version(client, marketplace);
        QV_ASSIGN_OR_RETURN(std::string token, amazon_token(client, version, attempt == 2));
        HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.headers = {
            {"Authorization", version.form_credentials
                                  ? "Bearer " + token
                                  : "Bearer " + token + ", Version " + version.version},
            {"x-marketplace", host},
            {"Content-Type", "application/json"}};
        request.body = text;
        QV_ASSIGN_OR_RETURN(NetworkReply reply, send_request(client, std::move(request)));
        // A 401 can mean that the cached token is no longer accepted, so the first one leads to a
        // second attempt with a new token. A second 401 falls through to the error below, which
        // ends the loop.
        if (reply.status == 401 && attempt == 1) continue;
        if (reply.status == 429) return std::optional<Json>();
        if (reply.status >= 200 && reply.status <= 299) {
            auto parsed = parse_json(reply.body);
            if (!parsed.ok()) return std::optional<Json>();
            return std::optional<Json>(rewrite_names(*parsed, true));
        }
        auto parsed = parse_json(reply.body);
        Json answer = parsed.ok() ? *parsed : Json(nullptr);
        std::string message;
        // Picks the first message available: a top-level message, then that of the first entry in
        // errors, then the start of the raw body, cut to 160 code points so that a long page does
        // not fill the error.
        if (auto m = json_text_field(answer, {"message"})) {
            message = *m;
        } else if (const Json& errors = json_member(answer, "errors");
                   errors.is_array() && !errors.empty() &&
                   json_member(errors.front(), "message").is_string()) {
            message = json_member(errors.front(), "message").get<std::string>();
        } else {
            message = cut_code_points(reply.body, 160);
        }
        return Error("Amazon Creators API error " + std::to_string(reply.status) + ": " + message);
    }
    return std::optional<Json>(); // not reached: the second attempt always returns
}

// Errors are looked at before data, so an answer holding both is a failure. Only the first error's
// message is used, and when it is not text, reading goes on with the data. A missing resultList
// gives an empty list, not an error.
Result<std::pair<std::vector<Product>, uint64_t>> read_cj_response(std::string_view body) {
    auto parsed = parse_json(body);
    if (!parsed.ok()) return Error("CJ Affiliate returned invalid JSON: " + parsed.error());
    const Json& errors = json_member(*parsed, "errors");
    if (errors.is_array() && !errors.empty() && json_member(errors.front(), "message").is_string())
        return Error("CJ Affiliate API error: " +
                     json_member(errors.front(), "message").get<std::string>());
    const Json& shopping = json_member(json_member(*parsed, "data"), "shoppingProducts");
    const Json& list = json_member(shopping, "resultList");
    std::vector<Product> products;
    size_t items = 0;
    if (list.is_array()) {
        for (const Json& item : list) {
            // Counts items before those without a title are dropped, because the count stands in
            // for a missing totalCount: five items, one of them untitled, give four products and a
            // total of 5.
            ++items;
            Product p = map_cj_product(item);
            if (!p.title.empty()) products.push_back(std::move(p));
        }
    }
    uint64_t total = json_unsigned(json_member(shopping, "totalCount")).value_or(items);
    return std::pair{std::move(products), total};
}

Result<std::pair<std::vector<Product>, uint64_t>> cj_graphql_search(const ProviderClient& client,
                                                                    const std::string& keywords,
                                                                    uint32_t limit,
                                                                    uint32_t offset) {
    // The company id and keywords are written as quoted literals, so a quote or backslash in them
    // cannot end the GraphQL string early. json_dump below escapes the whole query a second time
    // for the JSON body; both levels are needed.
    std::string query = "{ shoppingProducts(companyId: " +
                        json_quote_string(credential_text(client, "company_id")) + ", keywords: [" +
                        json_quote_string(keywords) + "], limit: " + std::to_string(limit) +
                        ", offset: " + std::to_string(offset) +
                        ") { totalCount resultList { id title description brand link imageLink "
                        "gtin advertiserName price { amount currency } salePrice { amount "
                        "currency } } } }";
    HttpRequest request;
    request.method = "POST";
    request.url = network_url(k_cj_endpoint);
    request.headers = {
        {"Authorization", "Bearer " + credential_text(client, "personal_access_token")},
        {"Content-Type", "application/json"}};
    request.body = json_dump(Json{{"query", query}});
    QV_ASSIGN_OR_RETURN(NetworkReply reply, send_request(client, std::move(request)));
    if (reply.status < 200 || reply.status > 299)
        return Error(api_error(client, reply.status, reply.body));
    return read_cj_response(reply.body);
}

// Runs one search with the query pairs as given and leaves the reading to read_rakuten_search.
// Unlike the Amazon call it makes no second attempt: any status outside the 200 range, 401
// included, is returned as an error.
Result<std::pair<std::vector<Product>, uint64_t>>
rakuten_product_search(const ProviderClient& client, const QueryPairs& query) {
    QV_ASSIGN_OR_RETURN(std::string token, rakuten_access_token(client, false));
    HttpRequest request;
    request.url =
        with_query(network_url(std::string(k_rakuten_base) + "/productsearch/1.0"), query);
    request.headers = {{"Authorization", "Bearer " + token}};
    QV_ASSIGN_OR_RETURN(NetworkReply reply, send_request(client, std::move(request)));
    if (reply.status < 200 || reply.status > 299)
        return Error(api_error(client, reply.status, reply.body));
    return read_rakuten_search(reply.body);
}

} // namespace qv
