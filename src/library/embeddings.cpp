/*
 * Fetches embedding vectors over HTTP, converts them to and from the bytes kept in the database,
 * and compares them. The address and key come from settings read under the caller's lock, while
 * the request itself needs no database. Bytes written by encode_vector are read back by
 * decode_vector, so the two must change together.
 */
#include "library/embeddings.h"

#include <cmath>
#include <cstring>

#include "ai/provider.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/text.h"
#include "store/store.h"

namespace qv {

// Vectors come back in the order of the answer's "data" and are matched to `texts` by position.
// Their number is not compared with the number of texts, so the caller has to handle a difference.
Result<std::vector<Vector>> request_embeddings(std::string_view base_url, std::string_view api_key,
                                               const std::vector<std::string>& texts) {
    HttpRequest request;
    request.method = "POST";
    request.url = std::string(base_url) + "/v1/embeddings";
    request.headers = {{"Authorization", "Bearer " + std::string(api_key)},
                       {"Content-Type", "application/json"}};
    Json body = Json::object();
    body["model"] = k_embedding_model;
    body["input"] = texts;
    request.body = json_dump(body);
    request.connect_timeout = std::chrono::seconds(15);
    request.timeout = std::chrono::seconds(120);
    request.max_body_bytes = k_max_service_answer_bytes;
    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));

    auto parsed = parse_json(body_text(response));
    if (!parsed.ok()) return Error("error decoding response body: " + parsed.error());
    const Json& answer = *parsed;
    // Tested after parsing because the service's own message sits in the same JSON body; without
    // one the text is just "error".
    if (response.status < 200 || response.status > 299) {
        std::string message = "error";
        const Json& error = json_member(answer, "error");
        if (error.is_object() && error.contains("message") && error["message"].is_string())
            message = error["message"].get<std::string>();
        return Error("OpenAI embeddings " + status_line(response.status) + ": " + message);
    }
    const Json& data = json_member(answer, "data");
    if (!data.is_array()) return Error("bad embeddings response");
    std::vector<Vector> out;
    out.reserve(data.size());
    for (const Json& item : data) {
        const Json& embedding = json_member(item, "embedding");
        if (!embedding.is_array()) return Error("bad embeddings response");
        Vector vector;
        vector.reserve(embedding.size());
        // A non-number becomes 0 instead of being skipped, so later values keep their positions.
        for (const Json& x : embedding)
            vector.push_back(x.is_number() ? static_cast<float>(x.get<double>()) : 0.0f);
        out.push_back(std::move(vector));
    }
    return out;
}

std::string embeddings_base_url(Db::Locked& db) {
    // Blank counts as unset; trim serves only the test, and the stored value is returned as it is.
    if (auto stored = get_setting(db, "openai_base_url"); stored && !trim(*stored).empty())
        return *stored;
    return default_base_url("openai");
}

std::optional<std::string> openai_key(Db::Locked& db) {
    auto key = get_setting(db, "openai_api_key");
    if (!key || trim(*key).empty()) return std::nullopt;
    return key;
}

// Writes four bytes per float, lowest byte first on any host: 1.0f has the bits 0x3f800000 and
// becomes 00 00 80 3f.
std::string encode_vector(std::span<const float> vector) {
    std::string out(vector.size() * 4, '\0');
    for (size_t i = 0; i < vector.size(); ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &vector[i], 4);
        for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xff);
    }
    return out;
}

Vector decode_vector(std::string_view bytes) {
    // Leftover bytes are dropped: 10 bytes give two floats.
    Vector out(bytes.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        uint32_t bits = 0;
        // The unsigned char step matters: a signed 0x80 would widen to 0xffffff80 and overwrite
        // the higher bytes with ones.
        for (int b = 0; b < 4; ++b)
            bits |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i * 4 + b])) << (8 * b);
        std::memcpy(&out[i], &bits, 4);
    }
    return out;
}

// Compares only the shared leading part when lengths differ, norms included. (1,0) and (1,1) give
// 1 / (√2 · 1), about 0.71. An empty or all-zero vector scores 0, which also avoids dividing by
// zero.
float cosine_similarity(std::span<const float> a, std::span<const float> b) {
    const size_t d = std::min(a.size(), b.size());
    if (d == 0) return 0;
    float dot = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < d; ++i) {
        dot += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    if (aa == 0 || bb == 0) return 0;
    return dot / (std::sqrt(bb) * std::sqrt(aa));
}

} // namespace qv
