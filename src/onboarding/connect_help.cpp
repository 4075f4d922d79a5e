/*
 * Turns a failed connection test into a prompt for the configured text model and returns the
 * model's explanation. A fixed fact sheet is chosen by platform and joined with the user's details
 * and the error shown, so the model reasons from this program's own protocol rather than from
 * general knowledge. The database is needed only for the provider settings, which are read before
 * the prompt is built.
 */
#include "onboarding/connect_help.h"

#include "ai/answers.h"
#include "ai/prompts.h"
#include "ai/provider.h"
#include "platform/text.h"

namespace qv {

// The views point at string literals, so they stay valid for the whole run. Matching is exact and
// case-sensitive. Placeholders such as {domain} are not filled in here; the model reads the real
// domain from the prompt. These texts repeat the rules of the endpoints, so a change to a header,
// route or status code there has to be made here too.
std::string_view connection_facts(std::string_view platform) {
    // A 401 has two causes here: with the server at 12:00, a request stamped 11:54 is refused even
    // if the secret is right. Without the clock sentence the model would know only of the secret.
    if (platform == "laravel")
        return "The site is a Laravel app with the quorvane/laravel-internal-linker package "
               "(v1.1.0+). The endpoint is POST {domain}/quorvane/ingest. It needs "
               "QUORVANE_INGEST_SECRET in .env (config cached? run php artisan config:clear). "
               "APP_URL in .env must be the site's public address (not Laravel's default "
               "http://localhost): the package builds every picture, link and canonical address "
               "from it, and the connection test refuses another host. The posts need a route of "
               "the application's own (routes/web.php) before their addresses show them. "
               "Every request carries X-Quorvane-Timestamp, X-Quorvane-Nonce and "
               "X-Quorvane-Signature; the package "
               "refuses (401) a timestamp more than 5 minutes from the server's clock, so a wrong "
               "clock on either computer looks like a refused secret. "
               "Responses: 422 = fine, 401 = wrong secret, 503 = secret not set, 404 = "
               "package/route missing (route cache? php artisan route:clear), 419/405 = wrong "
               "method or CSRF on a different route.";
    if (platform == "shopify")
        return "The site is a Shopify store. Articles go to the Quorvane Shopify app endpoint "
               "(…/api/article) with the secret in the X-Quorvane-Secret header. The Liquid "
               "bundle only displays articles.";
    // The 10 minutes follow from the 5 allowed either way: a request stamped 12:05 can arrive at
    // 12:00 and still pass at 12:10, so its signature must be remembered that long.
    if (platform == "custom")
        return "The site is the owner's own HTTP endpoint, not WordPress: there is no plugin and "
               "no health route. The test sends a draft test article as JSON to the address the "
               "owner gave (POST unless set otherwise), with the API key as a Bearer token (the "
               "default), in a header the owner named, or, with HMAC chosen, as signatures in "
               "four headers: X-Webhook-Signature, HMAC-SHA256 of the exact body with the API "
               "key, as 64 lower-case hex characters; X-Quorvane-Timestamp, the time of sending "
               "in Unix seconds; X-Quorvane-Nonce, 32 hex characters new for each request; "
               "X-Quorvane-Signature, HMAC-SHA256 with the same key of the timestamp, the nonce "
               "and the exact body joined by full stops. An endpoint that checks the second "
               "signature accepts a timestamp at most 5 minutes from its own clock, compares in "
               "constant time and refuses a signature it accepted before (kept at least 10 "
               "minutes), so a wrong server clock makes it refuse every request. Any 2xx answer "
               "passes. 401/403 = the endpoint refused the key or the header name; 404 = wrong "
               "address or route; 405 = wrong method; 415/422/400 = the endpoint does not accept "
               "the body format; 5xx = the endpoint itself failed (see its own log); an HTML "
               "page = the address is a web page, not the API.";
    // Reached for every other platform value, an empty or unknown one included, so a new platform
    // gets WordPress advice until it has its own branch above.
    return "The site is WordPress with the Quorvane plugin (v2.4.3+). The endpoint is POST "
           "{domain}/wp-json/quorvane/v1/article; the public health route GET "
           "/wp-json/quorvane/v1/health must answer 200. Plugin must be active, REST API must not "
           "be blocked (security plugins, firewall, Cloudflare bot rules), https required, and the "
           "secret in the plugin settings must be identical to the one in the app. The plugin's "
           "own "
           "refusals carry a code starting with qv_ (qv_bad_signature: the secret differs); any "
           "other 401/403 comes from before the plugin: the web server's own page (a host's rule "
           "or firewall for /wp-json/; the index.php?rest_route= address may get through) or "
           "WordPress refusing its REST API to visitors (rest_not_logged_in, rest_forbidden …, a "
           "setting or security plugin that disables the REST API; it must allow the routes "
           "under /quorvane/v1/). The plugin refuses (401) a request whose X-Quorvane-Timestamp "
           "is more than 5 minutes from the site's clock and names the site's time: a wrong clock "
           "on the computer or the server. 404 on wp-json "
           "= permalinks set to Plain (set to Post name) or plugin inactive. With Plain "
           "permalinks WordPress may instead answer every /wp-json/ address with its home page "
           "(200, HTML): then the address that works is {domain}/index.php?rest_route=/quorvane/"
           "v1/article, which the plugin's settings page shows. A WordPress installed in a "
           "subfolder (https://host/blog/) has its routes under that folder: "
           "https://host/blog/wp-json/quorvane/v1/article.";
}

// A provider configuration that cannot be read ends the call with that error, before any prompt is
// built.
Result<std::string> connect_help(Db& db, const HelpRequest& request) {
    ProviderConfig provider;
    {
        // The inner block ends the lock's scope before the chat call, so the database is not held
        // while the model answers.
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(provider, text_provider_config(held));
    }
    // A language that is empty or only spaces falls back to English, so the instruction below
    // always has a language to name.
    const std::string language =
        trim(request.language).empty() ? "English" : language_name(request.language);
    // The request's fields go in as given. The facts are copied into a std::string because a
    // string_view cannot be joined to a string with +.
    const std::string user =
        "A user tried to connect their website to Quorvane Desktop and the connection test "
        "failed.\nDomain: " +
        request.domain + "\nPlatform: " + request.platform +
        "\nAddress used: " + request.webhook_url + "\nError shown: " + request.error +
        "\n\nFacts about the integration:\n" + std::string(connection_facts(request.platform)) +
        "\n\nExplain in " + language +
        ", in plain language for a non-technical person, what most likely went wrong and give "
        "2-4 numbered steps to fix it. Maximum 120 words. No preamble.";
    // The reply is returned as it comes: the 120 words and the 2-4 steps are only asked for in the
    // prompt, and nothing here checks or shortens the text.
    return chat_text(provider, ChatClient{},
                     "You are a friendly support engineer who helps people connect their website. "
                     "Be concrete and short.",
                     user, 0.3);
}

} // namespace qv
