#pragma once
// What the program is and where its updates come from. The running version is the
// executable's own (main.cpp), so that one build can carry another number than the libraries.

#include <string_view>

namespace qv {

inline constexpr std::string_view k_product_name = "Quorvane";

// The update manifest's address; {{target}}, {{arch}} and {{current_version}} are filled before
// each check. QUORVANE_UPDATE_ENDPOINT replaces it (plain http only to this machine, for tests).
inline constexpr std::string_view k_update_endpoint =
    "https://quorvane.app/api/updates/{{target}}/{{arch}}/{{current_version}}";

// The minisign public key every package must be signed for: the Base64 text of the key file.
// QUORVANE_UPDATE_PUBKEY replaces it, and is read only together with an endpoint on this
// machine, so that nothing in the environment can make a real update server's packages pass.
inline constexpr std::string_view k_update_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzZCQkQ2OUY4OEVERkNBRgpSV1N2L08ySW45YTd4aW"
    "hhOUI2Q0hMVTlYM3c4bHhGTTdqL1g5dk9xZGltb1NXTTFQZkdLTGhoNAo=";

// The window: one, with its size and the smallest size it may take.
inline constexpr int k_window_width = 1280;
inline constexpr int k_window_height = 820;
inline constexpr int k_window_min_width = 960;
inline constexpr int k_window_min_height = 640;

} // namespace qv
