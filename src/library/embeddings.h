#pragma once
// Embedding vectors: the OpenAI embeddings request, the stored byte format (4-byte little-endian
// floats, no header) and cosine similarity.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "store/db.h"

namespace qv {

using Vector = std::vector<float>;

inline constexpr std::string_view k_embedding_model = "text-embedding-3-small";

// One vector per answer element, in answer order (not matched against the texts: an answer with
// fewer vectors gives fewer). `base_url` is the address without "/v1". Errors: the HTTP client's
// text, "error decoding response body: ...", "OpenAI embeddings {status line}: {message}",
// "bad embeddings response". Connects within 15 s and gives up after 120 s.
Result<std::vector<Vector>> request_embeddings(std::string_view base_url, std::string_view api_key,
                                               const std::vector<std::string>& texts);

// The base address the owner chose for OpenAI (the setting openai_base_url), else the public
// endpoint; documents and queries both go there, so the key never travels elsewhere.
std::string embeddings_base_url(Db::Locked& db);

// The setting openai_api_key when it is not blank.
std::optional<std::string> openai_key(Db::Locked& db);

std::string encode_vector(std::span<const float> vector);
Vector decode_vector(std::string_view bytes);

// Over the common length, accumulated in 32-bit floats; 0 when either sum of squares is 0.
float cosine_similarity(std::span<const float> a, std::span<const float> b);

} // namespace qv
