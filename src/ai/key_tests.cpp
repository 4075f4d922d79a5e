/*
 * Tries a typed key with one small search request to the chosen service and judges it by the HTTP
 * status alone. Each provider branch fills in its own request, and the sending and the verdict are
 * shared.
 */
#include "ai/key_tests.h"

#include "ai/key_safety.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/text.h"

#include <string>

namespace qv {

Result<void> test_api_key(std::string_view provider, std::string_view api_key,
                          std::chrono::milliseconds timeout) {
    // From here on only the trimmed key is used, so blanks picked up while pasting do not fail the
    // test.
    const std::string key = trim(api_key);
    if (key.empty()) return Error("Enter a key first");

    HttpRequest request;
    request.timeout = timeout;
    request.connect_timeout = timeout;
    // Only the status tells: the answer's body is not read.
    request.max_body_bytes = 0;
    // With a limit of 0 bytes, any answer with a body overflows; truncating keeps that from
    // becoming an error.
    request.on_overflow = BodyOverflow::Truncate;
    std::string service;
    if (provider == "pixabay") {
        service = "Pixabay";
        // The key travels in the query here: it is percent-encoded, and nothing this function
        // answers quotes the URL.
        request.url = service_base("pixabay", "https://pixabay.com") +
                      "/api/?key=" + url_encode_component(key) + "&q=test&per_page=3";
    } else if (provider == "serper") {
        service = "Serper";
        // Needed in this branch because the key becomes a header value.
        QV_TRY(check_header_key(key));
        request.method = "POST";
        request.url = service_base("serper", "https://google.serper.dev") + "/search";
        request.headers = {{"X-API-KEY", key}, {"Content-Type", "application/json"}};
        request.body = json_dump(Json{{"num", 1}, {"q", "test"}});
    } else {
        return Error("Unknown provider");
    }

    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));
    if (response.status < 200 || response.status > 299)
        return Error(service + " answered " + status_line(response.status) +
                     ": this key does not work");
    return Ok();
}

} // namespace qv
