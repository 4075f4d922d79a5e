// Service-account access against a fake token endpoint that checks the RS256 signature with the
// test key's public half, and the pure rules of error texts and Search Console site ids.

#include "analytics/google_access.h"

#include <gtest/gtest.h>

#include "analytics/google_fakes.h"

namespace qv::testing {
namespace {

TEST(ServiceAccountKeys, ParseTrimsTheEmailAndReportsTheFirstMissingMember) {
    struct Case {
        std::string text;
        std::string outcome; // the e-mail, or the error text
    };
    const std::vector<Case> cases = {
        {"not json", "The credentials file is not valid JSON."},
        {"[1,2]", "Invalid service account JSON: client_email is missing."},
        {"{}", "Invalid service account JSON: client_email is missing."},
        {R"({"client_email":"   ","private_key":"k"})",
         "Invalid service account JSON: client_email is missing."},
        {R"({"client_email":" a@b.c ","private_key":""})",
         "Invalid service account JSON: private_key is missing."},
        {R"({"client_email":" a@b.c ","private_key":7})",
         "Invalid service account JSON: private_key is missing."},
        {R"({"client_email":" a@b.c ","private_key":"k"})", "a@b.c"},
    };
    for (const Case& c : cases) {
        auto key = parse_service_account(c.text);
        EXPECT_EQ(key.ok() ? key->client_email : key.error(), c.outcome) << c.text;
    }
    auto key =
        parse_service_account(R"({"client_email":"a@b.c","private_key":"k","token_uri":""})");
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key->token_uri, "https://oauth2.googleapis.com/token");
}

TEST(ServiceAccountKeys, TokenIsSignedRs256WithSortedClaimsForPkcs8AndPkcs1) {
    for (PemForm form : {PemForm::Pkcs8, PemForm::Pkcs1}) {
        auto key = parse_service_account(service_key("http://127.0.0.1:1/token", form));
        ASSERT_TRUE(key.ok());
        auto jwt = sign_service_account_jwt(*key, k_google_scopes, 1767225600);
        ASSERT_TRUE(jwt.ok()) << jwt.error();
        const size_t dot1 = jwt->find('.');
        const size_t dot2 = jwt->rfind('.');
        EXPECT_EQ(base64url_decode(jwt->substr(0, dot1)), R"({"alg":"RS256","typ":"JWT"})");
        EXPECT_EQ(base64url_decode(jwt->substr(dot1 + 1, dot2 - dot1 - 1)),
                  R"({"aud":"http://127.0.0.1:1/token","exp":1767229200,"iat":1767225600,)"
                  R"("iss":")" +
                      k_test_email +
                      R"(","scope":"https://www.googleapis.com/auth/analytics.readonly )"
                      R"(https://www.googleapis.com/auth/webmasters.readonly"})");
        EXPECT_EQ(jwt->find_first_of("=+/"), std::string::npos);
        EXPECT_TRUE(rs256_verifies(jwt->substr(0, dot2), base64url_decode(jwt->substr(dot2 + 1))));
    }
}

TEST(ServiceAccountKeys, EncryptedOrBrokenKeysAreRefusedWithoutAPrompt) {
    // An encrypted key would make OpenSSL ask for a passphrase on the terminal without our
    // callback; the test would hang rather than fail.
    for (const std::string& pem :
         {test_key_pem(PemForm::EncryptedPkcs8), std::string("-----BEGIN PRIVATE KEY-----\nAAAA\n"
                                                             "-----END PRIVATE KEY-----\n")}) {
        ServiceAccountKey key{"a@b.c", pem, "http://x/token"};
        auto jwt = sign_service_account_jwt(key, k_google_scopes, 1);
        ASSERT_FALSE(jwt.ok());
        EXPECT_TRUE(jwt.error().starts_with("Could not read the service account private key: "))
            << jwt.error();
        EXPECT_GT(jwt.error().size(),
                  std::string("Could not read the service account private key: ").size());
    }
}

TEST(GoogleErrors, MessageComesFromTheFirstTextMemberOrTheBodysStart) {
    struct Case {
        int status;
        std::string body;
        std::string text;
    };
    const std::string page = "<html>" + std::string(994, 'x');
    const std::vector<Case> cases = {
        {403, R"({"error":{"code":403,"message":"m"}})", "Google API error (403): m"},
        {400, R"({"error":"invalid_grant","error_description":"Bad JWT"})",
         "Google API error (400): Bad JWT"},
        {401, R"({"error":"unauthorized"})", "Google API error (401): unauthorized"},
        {500, page, "Google API error (500): " + page.substr(0, 300)},
        {502, R"({"error":{"code":5}})", R"(Google API error (502): {"error":{"code":5}})"},
        {503, std::string(299, 'a') + "éé",
         "Google API error (503): " + std::string(299, 'a') + "é"},
    };
    for (const Case& c : cases) EXPECT_EQ(google_error_message(c.status, c.body), c.text);
}

TEST(SearchConsoleSites, VariantsAndDomainPropertiesFollowTheTrialOrder) {
    using Texts = std::vector<std::string>;
    EXPECT_EQ(search_console_url_variants("sc-domain:d.test"),
              (Texts{"sc-domain:d.test", "https://d.test/", "http://d.test/"}));
    EXPECT_EQ(search_console_url_variants("https://D.test:8443///"),
              (Texts{"https://D.test:8443/", "sc-domain:d.test"}));
    EXPECT_EQ(search_console_url_variants("d.test"),
              (Texts{"sc-domain:d.test", "https://d.test/", "http://d.test/"}));
    EXPECT_EQ(search_console_url_variants("httpbin.test"), (Texts{"httpbin.test/", "sc-domain:"}));

    const std::vector<std::pair<std::string, std::optional<std::string>>> domains = {
        {"  https://d.test/ ", "sc-domain:d.test"},
        {"https://", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"https://d.test/blog/", "sc-domain:d.test/blog"},
        {"http://www.d.test:8080", "sc-domain:www.d.test:8080"},
        {"d.test", "sc-domain:d.test"},
    };
    for (const auto& [text, id] : domains) EXPECT_EQ(domain_property_id(text), id) << text;
}

class GoogleCalls : public ::testing::Test {
protected:
    FakeGoogle google;
    ManualClock clock;
    GoogleClient client =
        new_google_client(google.server.base_url() + "//", google.server.base_url() + "/", clock);
};

TEST_F(GoogleCalls, TokenExchangeSendsTheExactFormAndReadsOnlyTheAccessToken) {
    auto token = fetch_google_access_token(client, service_key(google.token_uri()));
    ASSERT_TRUE(token.ok()) << token.error();
    EXPECT_EQ(*token, "tok-1");
    auto seen = google.exchanges();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].signature_ok);
    EXPECT_EQ(seen[0].content_type, "application/x-www-form-urlencoded");
    auto claims = Json::parse(seen[0].claims_text);
    EXPECT_EQ(claims["iat"], 1767225600);
    EXPECT_EQ(claims["exp"].get<int64_t>() - claims["iat"].get<int64_t>(), 3600);

    struct Case {
        FakeAnswer answer;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {json_answer(Json{{"access_token", ""}}), ""},
        {json_answer(Json{{"token_type", "Bearer"}}), "!Google returned no access token."},
        {json_answer(Json{{"error", {{"message", "m"}}}}, 403), "!Google API error (403): m"},
    };
    for (const Case& c : cases) {
        google.token_answer = c.answer;
        auto got = fetch_google_access_token(client, service_key(google.token_uri()));
        EXPECT_EQ(got.ok() ? *got : "!" + got.error(), c.outcome);
    }
    google.token_answer = FakeAnswer{200, {}, ""};
    EXPECT_FALSE(fetch_google_access_token(client, service_key(google.token_uri())).ok());
}

TEST_F(GoogleCalls, SearchConsoleQueryEncodesTheSiteIdIntoThePath) {
    google.search_console_answers("sc-domain%3Ad.test", json_answer(Json::object()),
                                  json_answer(Json::object()));
    google.search_console_answers("https%3A%2F%2Fd.test%2F", json_answer(Json::object()),
                                  json_answer(Json::object()));
    EXPECT_TRUE(search_console_query(client, "t", "sc-domain:d.test", Json::object()).ok());
    EXPECT_TRUE(search_console_query(client, "t", "https://d.test/", Json::object()).ok());
    auto sent = google.requests_to("/webmasters/");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer t");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].body, "{}");

    // A success status with an empty body is the JSON reader's failure, not a value.
    google.ga4_answers("9", FakeAnswer{200, {}, ""});
    auto empty = ga4_run_report(client, "t", "9", Json::object());
    EXPECT_FALSE(empty.ok());
}

} // namespace
} // namespace qv::testing
