#pragma once
// What the analytics tests share: an RSA key made once per test run with OpenSSL, service-account
// key texts around it, and fakes of Google's token endpoint (which checks the RS256 signature and
// the claims with the key's public half), the Analytics Data API and the Search Console API.

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_server.h"
#include "fakes/scoped_env.h"
#include "platform/json.h"

namespace qv::testing {

// A 2048-bit test key, generated on first use.
inline EVP_PKEY* test_rsa_key() {
    static EVP_PKEY* key = EVP_RSA_gen(2048);
    return key;
}

enum class PemForm { Pkcs8, Pkcs1, EncryptedPkcs8 };

inline std::string test_key_pem(PemForm form) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    switch (form) {
    case PemForm::Pkcs8:
        PEM_write_bio_PrivateKey(bio.get(), test_rsa_key(), nullptr, nullptr, 0, nullptr, nullptr);
        break;
    case PemForm::Pkcs1:
        PEM_write_bio_PrivateKey_traditional(bio.get(), test_rsa_key(), nullptr, nullptr, 0,
                                             nullptr, nullptr);
        break;
    case PemForm::EncryptedPkcs8: {
        char passphrase[] = "secret phrase";
        PEM_write_bio_PKCS8PrivateKey(bio.get(), test_rsa_key(), EVP_aes_256_cbc(), passphrase,
                                      sizeof passphrase - 1, nullptr, nullptr);
        break;
    }
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

inline const std::string k_test_email = "reporter@quorvane-test.iam.gserviceaccount.com";

// A service-account key text as Google writes one, with the token endpoint at `token_uri`.
inline std::string service_key(const std::string& token_uri, PemForm form = PemForm::Pkcs8) {
    Json key = {{"type", "service_account"},    {"project_id", "quorvane-test"},
                {"private_key_id", "0123abcd"}, {"private_key", test_key_pem(form)},
                {"client_email", k_test_email}, {"client_id", "1234567890"}};
    if (!token_uri.empty()) key["token_uri"] = token_uri;
    return key.dump(2);
}

inline std::string base64url_decode(std::string_view text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '-')
            v = 62;
        else if (c == '_')
            v = 63;
        if (v < 0) return "<bad base64url>";
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// Whether `signature` is the RS256 signature of `input` under the test key's public half.
inline bool rs256_verifies(std::string_view input, std::string_view signature) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, test_rsa_key()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(input.data()),
                            input.size()) == 1;
}

inline constexpr std::string_view k_form_prefix =
    "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=";

// One token exchange as the fake saw it.
struct TokenExchange {
    std::string body;
    std::string content_type;
    std::string header_text; // decoded JSON texts, as sent
    std::string claims_text;
    bool signature_ok = false;
};

// Google on one local server: the token endpoint at /token, the Analytics Data API and the
// Search Console API under the bases the environment points at it.
class FakeGoogle {
    // Declared first so they outlive the server's handlers.
    std::mutex mutex_;
    std::vector<TokenExchange> exchanges_;

public:
    FakeGoogle()
        : data_env("QUORVANE_GA4_DATA_BASE", server.base_url() + "/"),
          sc_env("QUORVANE_SEARCH_CONSOLE_BASE", server.base_url()) {
        server.on("POST", "/token", [this](const RecordedRequest& request) {
            TokenExchange seen;
            seen.body = request.body;
            seen.content_type = request.header("Content-Type").value_or("");
            if (request.body.starts_with(k_form_prefix)) {
                const std::string jwt = request.body.substr(k_form_prefix.size());
                const size_t dot1 = jwt.find('.');
                const size_t dot2 = jwt.find('.', dot1 + 1);
                if (dot1 != std::string::npos && dot2 != std::string::npos) {
                    seen.header_text = base64url_decode(jwt.substr(0, dot1));
                    seen.claims_text = base64url_decode(jwt.substr(dot1 + 1, dot2 - dot1 - 1));
                    seen.signature_ok =
                        rs256_verifies(jwt.substr(0, dot2), base64url_decode(jwt.substr(dot2 + 1)));
                }
            }
            std::lock_guard lock(mutex_);
            exchanges_.push_back(seen);
            if (token_answer) return *token_answer;
            if (!seen.signature_ok)
                return FakeAnswer{
                    400,
                    {},
                    R"({"error":"invalid_grant","error_description":"Invalid JWT Signature."})"};
            return FakeAnswer{200,
                              {},
                              Json{{"access_token", "tok-" + std::to_string(exchanges_.size())},
                                   {"expires_in", 3599},
                                   {"token_type", "Bearer"}}
                                  .dump()};
        });
    }

    std::string token_uri() const { return server.base_url() + "/token"; }
    std::vector<TokenExchange> exchanges() {
        std::lock_guard lock(mutex_);
        return exchanges_;
    }

    // The report of a property answers `answer`.
    void ga4_answers(const std::string& property, FakeAnswer answer) {
        server.on("POST", "/v1beta/properties/" + property + ":runReport",
                  [answer](const RecordedRequest&) { return answer; });
    }
    // Search Console queries of a site id (written encoded, as it travels) answer by the
    // request's dimensions: "date" or "query" as the second one.
    void search_console_answers(const std::string& encoded_site, FakeAnswer by_date,
                                FakeAnswer by_query) {
        server.on("POST", "/webmasters/v3/sites/" + encoded_site + "/searchAnalytics/query",
                  [by_date, by_query](const RecordedRequest& request) {
                      auto body = parse_json(request.body);
                      const bool queries = body.ok() && body->contains("dimensions") &&
                                           (*body)["dimensions"].size() == 2 &&
                                           (*body)["dimensions"][1] == "query";
                      return queries ? by_query : by_date;
                  });
    }
    std::vector<RecordedRequest> requests_to(std::string_view prefix) {
        std::vector<RecordedRequest> out;
        for (auto& r : server.requests())
            if (r.path.starts_with(prefix)) out.push_back(r);
        return out;
    }

    std::optional<FakeAnswer> token_answer; // set before any request is on its way
    FakeServer server;
    ScopedEnv data_env;
    ScopedEnv sc_env;
};

inline FakeAnswer json_answer(const Json& body, int status = 200) {
    return FakeAnswer{status, {{"Content-Type", "application/json"}}, body.dump()};
}

} // namespace qv::testing
