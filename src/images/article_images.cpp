/*
 * Finds or generates an article's pictures and places them in its HTML. create_article_images
 * works in three stages: a featured picture from Pixabay with OpenAI as fallback, up to three
 * generated pictures between the sections, and a safety net for articles with fewer than two img
 * tags. The order matters, because the net counts what the second stage inserted and must not
 * repeat the featured picture. Failed searches and generations don't stop the run: they become
 * notes or are passed over, and the content comes back with whatever could be added.
 */
#include "images/article_images.h"

#include <algorithm>
#include <chrono>

#include "ai/provider.h"
#include "platform/http.h"
#include "platform/text.h"

namespace qv {

namespace {

// Added to each picture prompt in generate_openai_image; the leading blank separates it from the
// prompt before it.
constexpr std::string_view k_no_text_in_picture =
    " CRITICAL: The image must contain absolutely NO text, NO words, NO letters, NO numbers, NO "
    "labels, NO signs, NO writing of any kind. Pure visual imagery only.";
constexpr std::string_view k_no_results =
    "featured pixabay: no results found (tried main + fallback)";

std::string pixabay_base() {
    return service_base("pixabay", "https://pixabay.com");
}

// The search address; the key travels in it, so it never goes into a note.
std::string search_address(const std::string& key, const std::string& query,
                           const std::string& category, bool min_width) {
    std::string url = pixabay_base() + "/api/?key=" + url_encode_query(key) +
                      "&q=" + url_encode_query(query) + "&image_type=photo&orientation=horizontal";
    // The featured search sets this minimum; the safety net leaves it out and so accepts smaller
    // photos too.
    if (min_width) url += "&min_width=1024";
    url += "&per_page=10&safesearch=true";
    if (!category.empty()) url += "&category=" + url_encode_query(category);
    return url;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// How a picture source appears in a note: data URIs would flood the log.
std::string shown(const std::string& source) {
    return source.starts_with("data:") ? "(base64)" : source;
}

std::string shown_prompt(const std::string& prompt) {
    return cut_code_points(prompt, 100);
}

// One of the first three addresses, varied by the clock so that articles on one subject do not
// all get the same photo.
const std::string& pick_address(const std::vector<std::string>& addresses) {
    // The list must not be empty: m would be 0 and the remainder below undefined. The result
    // refers into the caller's list, so it has to be copied before that list goes away.
    if (addresses.size() == 1) return addresses.front();
    const size_t m = std::min<size_t>(addresses.size(), 3);
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    const unsigned __int128 nanos = count < 0 ? 0 : static_cast<unsigned __int128>(count);
    // Folds higher bits of the clock into the lower ones before the remainder is taken. With ten
    // addresses m is 3, so the index is 0, 1 or 2 and the choice stays among the first hits.
    const auto t = static_cast<uint64_t>(nanos ^ (nanos >> 17));
    return addresses[t % m];
}

// The first hit not yet used, from the plan's queries, for the safety net; no notes.
std::optional<std::string> safety_net_stock(const std::string& key, const ImagePlan& plan,
                                            const std::vector<std::string>& used) {
    // The main query goes first. A failed call, an unreadable answer or a list with nothing new
    // simply moves on to the fallback query.
    for (const std::string* query : {&plan.query, &plan.fallback_query}) {
        if (query->empty()) continue;
        HttpRequest request;
        request.url = search_address(key, *query, plan.category, false);
        request.timeout = std::chrono::seconds(10);
        request.max_body_bytes = k_max_service_answer_bytes;
        auto response = http_send(request);
        if (!response.ok() || response->status < 200 || response->status > 299) continue;
        const Json body = Json::parse(body_text(*response), nullptr, false);
        if (body.is_discarded()) continue;
        if (!body.is_object() || !body.contains("hits") || !body["hits"].is_array()) continue;
        for (const Json& hit : body["hits"]) {
            auto url = pixabay_hit_url(hit);
            if (url && !contains(used, *url)) return url;
        }
    }
    return std::nullopt;
}

} // namespace

// An empty list means that no usable hit was found, an Error that there was no readable answer.
// create_article_images depends on the difference: it tries its fallback query only after an empty
// list.
Result<std::vector<std::string>> search_pixabay(const std::string& key, const std::string& query,
                                                const std::string& category,
                                                const std::vector<std::string>& leave_out) {
    HttpRequest request;
    request.url = search_address(key, query, category, true);
    request.timeout = std::chrono::seconds(15);
    request.max_body_bytes = k_max_service_answer_bytes;
    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));
    const Json body = Json::parse(body_text(response), nullptr, false);
    if (body.is_discarded()) return Error("the answer is not JSON");
    std::vector<std::string> out;
    if (!body.is_object() || !body.contains("hits") || !body["hits"].is_array()) return out;
    for (const Json& hit : body["hits"]) {
        // Left-out addresses don't count as results, so a search whose hits were all used before
        // looks empty and leads to the fallback query.
        auto url = pixabay_hit_url(hit);
        if (url && !contains(leave_out, *url)) out.push_back(std::move(*url));
    }
    return out;
}

// Has three outcomes: an Error for a failed call or a status outside 200 to 299, an empty optional
// for a good answer without a picture, and otherwise the source, as a data URI or a web address.
Result<std::optional<std::string>> generate_openai_image(const std::string& key,
                                                         const std::string& prompt,
                                                         const ImageRequestSettings& settings) {
    // A compression of 0 is sent as 80; other values go out unchanged.
    const Json body = {{"model", settings.model},
                       {"prompt", prompt + std::string(k_no_text_in_picture)},
                       {"n", 1},
                       {"size", settings.size},
                       {"quality", settings.quality},
                       {"output_format", settings.output_format},
                       {"output_compression",
                        settings.output_compression == 0 ? 80 : settings.output_compression}};
    HttpRequest request;
    request.method = "POST";
    request.url = default_base_url("openai") + "/v1/images/generations";
    request.headers = {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}};
    request.body = body.dump();
    request.timeout = std::chrono::seconds(60);
    request.max_body_bytes = k_max_service_answer_bytes;
    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));
    Json answer = Json::parse(body_text(response), nullptr, false);
    // Null makes text_at find nothing, so a body that is not JSON still reaches the status check.
    // A 502 with an HTML page then reads "OpenAI image HTTP 502: request failed".
    if (answer.is_discarded()) answer = nullptr;
    auto text_at = [&answer](const char* pointer) -> std::optional<std::string> {
        const Json::json_pointer at(pointer);
        // The contains test is more than a type check: on an object that is not const, operator[]
        // with a pointer would create the missing members.
        if (!answer.is_object() || !answer.contains(at) || !answer[at].is_string())
            return std::nullopt;
        return answer[at].get<std::string>();
    };
    // Checked only after parsing, because the service's own error message is in the body.
    if (response.status < 200 || response.status > 299)
        return Error("OpenAI image HTTP " + std::to_string(response.status) + ": " +
                     text_at("/error/message").value_or("request failed"));
    // Inline data wins over an address. The media type is taken from the requested format, not
    // from the answer.
    if (std::string b64 = text_at("/data/0/b64_json").value_or(""); !b64.empty())
        return std::optional<std::string>("data:image/" + settings.output_format + ";base64," +
                                          b64);
    if (std::string url = text_at("/data/0/url").value_or(""); !url.empty())
        return std::optional<std::string>(url);
    return std::optional<std::string>();
}

ImageRunResult create_article_images(const std::string& title, const std::string& focus_keyword,
                                     const std::string& content,
                                     const std::vector<std::string>& skip,
                                     const ImageRequestSettings& settings, const ImagePlan& plan) {
    // Starts from the article as given, so each early return hands back usable content.
    ImageRunResult run{content, {}, std::nullopt};
    auto note = [&run](std::string text) { run.notes.push_back(std::move(text)); };
    // An empty key counts as no key, here and for Pixabay, so the tests below need only ask
    // whether there is one.
    const std::optional<std::string> openai_key =
        settings.image_api_key && !settings.image_api_key->empty() ? settings.image_api_key
                                                                   : std::nullopt;
    const std::optional<std::string> stock_key =
        settings.pixabay_api_key && !settings.pixabay_api_key->empty() ? settings.pixabay_api_key
                                                                       : std::nullopt;
    if (!openai_key && !stock_key) {
        note("images: no API keys configured, skipping");
        return run;
    }

    std::optional<std::string> featured_source;
    if (stock_key && !plan.query.empty()) {
        const std::string& q = plan.query;
        auto error_note = [&](const std::string& error) {
            note("featured pixabay '" + q + "' error: " + error);
        };
        // Each search answers the addresses found, or none after an error was noted.
        auto search = [&](const std::string& query,
                          const std::string& category) -> std::optional<std::vector<std::string>> {
            auto found = search_pixabay(*stock_key, query, category, skip);
            if (!found.ok()) {
                error_note(found.error());
                return std::nullopt;
            }
            return std::move(*found);
        };
        // Up to three searches follow each other: the query, the fallback query, and the fallback
        // without its category. Each runs only when the one before came back empty. An error
        // leaves found without a value, which ends the chain and leaves the picture to OpenAI.
        auto found = search(q, plan.category);
        if (found && found->empty()) {
            if (plan.fallback_query.empty()) {
                note(std::string(k_no_results));
            } else {
                note("featured pixabay '" + q + "': no results, trying fallback query");
                found = search(plan.fallback_query, plan.category);
                if (found && found->empty()) {
                    // Without a category the third search would repeat the second one exactly, so
                    // it is not made.
                    if (plan.category.empty()) {
                        note(std::string(k_no_results));
                    } else {
                        note("featured pixabay fallback '" + plan.fallback_query +
                             "': no results with category, trying without category");
                        found = search(plan.fallback_query, "");
                        if (found && found->empty()) note(std::string(k_no_results));
                    }
                }
            }
        }
        if (found && !found->empty()) {
            featured_source = pick_address(*found);
            note("featured pixabay '" + q + "': " + *featured_source);
        }
    }
    // Reached for any reason that left no stock photo: no key, no query, an error or no hits.
    if (!featured_source && openai_key && !plan.featured_prompt.empty()) {
        auto generated = generate_openai_image(*openai_key, plan.featured_prompt, settings);
        // The Result is outside and the optional inside: this test catches a failed call, the next
        // one a good answer that holds no picture.
        if (!generated.ok()) {
            note("featured openai_fallback error: " + generated.error());
        } else if (!*generated) {
            note("featured openai_fallback: no image data in response");
        } else {
            featured_source = **generated;
            note("featured openai_fallback '" + shown_prompt(plan.featured_prompt) +
                 "': " + shown(*featured_source));
        }
    }
    if (featured_source) {
        const std::string keyword = trim(focus_keyword);
        // The keyword serves as alt text, or the title when the keyword is blank.
        run.featured = image_record(*featured_source, keyword.empty() ? title : keyword, "");
    }

    std::vector<ArticleImage> body;
    // This stage uses generated pictures only. With just a Pixabay key the list stays empty, and
    // body pictures can come from the safety net alone.
    if (openai_key) {
        // Looks at the first three prompts; an empty one among them is skipped but not made up for
        // by a fourth.
        for (size_t i = 0; i < std::min<size_t>(plan.body_prompts.size(), 3); ++i) {
            const std::string& prompt = plan.body_prompts[i];
            if (prompt.empty()) continue;
            // Paired by the prompt's index, not by the number of pictures made, so a skipped or
            // failed prompt doesn't shift later captions. A missing caption is empty, and the alt
            // text is then the start of the prompt.
            const std::string caption = i < plan.body_captions.size() ? plan.body_captions[i] : "";
            auto generated = generate_openai_image(*openai_key, prompt, settings);
            if (!generated.ok()) {
                note("body openai '" + shown_prompt(prompt) + "' error: " + generated.error());
            } else if (!*generated) {
                note("body openai '" + shown_prompt(prompt) + "': no image data in response");
            } else {
                const std::string alt = caption.empty() ? cut_code_points(prompt, 120) : caption;
                note("body openai '" + shown_prompt(prompt) + "': " + shown(**generated));
                body.push_back(image_record(**generated, alt, caption));
            }
        }
    }
    if (!body.empty()) {
        auto pairs = pick_sections(run.content, body.size());
        // Inserted from the back, which relies on the pairs being in ascending order of position.
        // With places 100 and 500, a figure put in at 100 first would shift the second place by
        // its own length.
        for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
            const ArticleImage& image = body[it->second];
            run.content = insert_at(run.content, it->first,
                                    figure_html(image.source(), image.alt, image.caption));
        }
    }

    // Counts pictures the article already had as well as those just inserted. With none, two are
    // needed; with one, one. Without any body prompts the net does not run at all.
    const size_t count = count_img_tags(run.content);
    if (count >= 2 || plan.body_prompts.empty()) return run;
    const size_t needed = 2 - count;
    note("safety net: " + std::to_string(count) + " <img> in article, adding " +
         std::to_string(needed));
    std::vector<std::string> used = skip;
    // The featured picture is not part of the content, so it has to be listed here or the same
    // photo could turn up in the body.
    if (run.featured) used.push_back(run.featured->source());
    size_t added = 0;
    // Each prompt gives one try, so fewer pictures than needed are added when the prompts run out
    // first.
    for (size_t i = 0; i < plan.body_prompts.size() && added < needed; ++i) {
        const std::string& prompt = plan.body_prompts[i];
        std::optional<std::string> source;
        // Each round repeats the same queries; the growing list of used addresses is what makes
        // the search move on to another photo.
        if (stock_key && (!plan.query.empty() || !plan.fallback_query.empty()))
            source = safety_net_stock(*stock_key, plan, used);
        if (!source && !prompt.empty() && openai_key) {
            auto generated = generate_openai_image(*openai_key, prompt, settings);
            if (!generated.ok())
                note("safety net openai error: " + generated.error());
            else
                source = *generated;
        }
        if (!source) continue;
        // Data URIs can't come up in a stock search, so these long texts are not worth keeping for
        // comparison.
        if (!source->starts_with("data:")) used.push_back(*source);
        const std::string caption = i < plan.body_captions.size() ? plan.body_captions[i] : "";
        // Unlike the second stage, the prompt is not used as alt text: a stock photo was not made
        // from it and may show something else.
        const std::string alt = first_non_empty(caption, focus_keyword, title);
        // Recounted in each round and used to spread the pictures. With six headings the first
        // goes to section 1 and the second to section 3; with three they go to 0 and 1. The bound
        // of last keeps the number in range, so with one heading both use section 0.
        const size_t headings = h2_sections(run.content, false).size();
        const size_t last = headings == 0 ? 0 : headings - 1;
        const size_t section =
            headings < 4 ? std::min(last, added) : std::min(last, added == 0 ? size_t{1} : 3);
        run.content = insert_after_paragraph(run.content, section, *source, alt, caption);
        ++added;
        note("safety net body image " + std::to_string(added) + ": " + shown(*source));
    }
    // Counted again from the finished HTML, so the note tells what is really there even when fewer
    // pictures than needed were found.
    note("safety net done: " + std::to_string(count_img_tags(run.content)) + " <img> in article");
    return run;
}

} // namespace qv
