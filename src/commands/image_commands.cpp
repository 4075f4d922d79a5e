/*
 * Makes and stores the pictures and alternative texts of an article, and searches a stock service
 * for pictures to choose from. The rows at the end only read arguments; the work is in the
 * functions above them. Those that change an article read what they need from the database, call
 * the slow services with no lock held here, then lock again for one UPDATE and announce the
 * change. A failure before that UPDATE leaves the article as it was.
 */
#include "commands/image_commands.h"

#include <chrono>

#include "commands/readers.h"
#include "commands/responders.h"
#include "images/alt_text.h"
#include "images/article_images.h"
#include "images/image_plan.h"
#include "images/image_settings.h"
#include "platform/ascii.h"
#include "platform/http.h"
#include "platform/time.h"
#include "publish/picture_download.h"
#include "store/article_row.h"
#include "store/brief_row.h"
#include "store/store.h"

namespace qv {

namespace {

struct ArticleTexts {
    std::string title, focus_keyword, excerpt, language;
};

// The texts an alternative text is written from; the lock is taken and released here.
Result<ArticleTexts> article_texts(Db& db, ArticleId id) {
    auto held = db.lock();
    // The inner join means that an article whose site row is gone yields no row, so it is reported
    // as not found just like an unknown id.
    QV_ASSIGN_OR_RETURN(auto rows, query_json_rows(held,
                                                   "SELECT a.title, a.focus_keyword, a.excerpt, "
                                                   "s.language FROM articles a JOIN sites s ON "
                                                   "s.id=a.site_id WHERE a.id=?1",
                                                   {id}));
    if (rows.empty()) return Error("Article not found");
    const Json& row = rows.front();
    // The language comes from the site, not the article; a row without one falls back to `nl`, so
    // the model always gets a language.
    return ArticleTexts{json_str_member(row, "title"), json_str_member(row, "focus_keyword"),
                        json_str_member(row, "excerpt"),
                        json_optional_str(row, "language").value_or("nl")};
}

// Rebuilds the pictures of an article from its title, keyword, content and the optional plan in
// its brief, then stores the new content. The answer is the text of the run's notes, not the
// pictures.
Result<std::string> regenerate_images(App& app, Db& db, ArticleId id) {
    const ImageServiceKeys keys = image_generation_settings(db);
    Article article;
    std::optional<Brief> brief;
    {
        // The block ends the lock before pictures are made. Holding it through the service calls
        // would keep other users of the database waiting. `article` and `brief` are declared
        // outside so that they outlive it.
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(article, load_article(held, id));
        // A brief that cannot be read only means that there is no image plan.
        if (article.brief_id) {
            auto found = find_brief(held, *article.brief_id);
            if (found.ok()) brief = std::move(*found);
        }
    }
    // Either key is enough to go on. The test comes after the load, so an unknown article reports
    // its own error even when no key is set.
    if (!keys.image_api_key && !keys.pixabay_api_key)
        return Error("Add an OpenAI or Pixabay key in Settings");
    const ImageRequestSettings settings = image_request_settings(image_provider_settings(db));
    // A missing brief and brief content that isn't valid JSON both become a null `Json`, so
    // neither stops the run.
    const Json brief_content = brief ? parse_json(brief->brief_content).value_or(Json()) : Json();
    const ImagePlan plan = read_image_plan(json_member(brief_content, "image_search_terms"));
    ImageRunResult run = create_article_images(article.title, article.focus_keyword,
                                               article.content, {}, settings, plan);
    // Stays SQL NULL when the run made no featured picture. COALESCE(NULL, featured_image) then
    // keeps the stored one, while the content is replaced in either case.
    SqlValue featured = nullptr;
    if (run.featured) featured = run.featured->source();
    {
        auto held = db.lock();
        QV_TRY(execute(held,
                       "UPDATE articles SET content=?1, featured_image=COALESCE(?2, "
                       "featured_image), updated_at=datetime('now') WHERE id=?3",
                       {run.content, featured, id}));
    }
    // Sent after the block has released the lock and only when the UPDATE succeeded, so listeners
    // that read again find the new row.
    emit_data_changed(app);
    // Notes "a" and "b" give "a; b". A run without notes answers an empty text, which is still a
    // success.
    return join(run.notes, "; ");
}

Result<std::string> generate_featured_alt(App& app, Db& db, ArticleId id) {
    const ImageProviderSettings settings = image_provider_settings(db);
    // One of the two keys will do, and testing them first spares the database read when no model
    // can be called.
    if (!settings.image_text && !settings.image_api_key)
        return Error("Add a Claude or OpenAI key for picture texts in Settings");
    QV_ASSIGN_OR_RETURN(ArticleTexts texts, article_texts(db, id));
    auto alt = generate_alt_text(settings, texts.title, texts.focus_keyword, texts.excerpt,
                                 texts.language);
    // Here the text is the whole purpose, so its absence is an error and the stored one stays.
    // `set_featured_image` treats the same case as harmless.
    if (!alt) return Error("The model returned no alt text");
    {
        auto held = db.lock();
        QV_TRY(execute(held, "UPDATE articles SET featured_image_alt=?1 WHERE id=?2", {*alt, id}));
    }
    emit_data_changed(app);
    return *alt;
}

// Stores a chosen picture as the featured one. The download and the article must succeed; the
// alternative text is a bonus whose failure doesn't stop the change.
Result<void> set_featured_image(App& app, Db& db, ArticleId id, const std::string& url) {
    auto picture = download_image(url, system_clock());
    if (!picture) return Error("Could not download that image");
    QV_ASSIGN_OR_RETURN(ArticleTexts texts, article_texts(db, id));
    const ImageProviderSettings settings = image_provider_settings(db);
    auto alt = generate_alt_text(settings, texts.title, texts.focus_keyword, texts.excerpt,
                                 texts.language);
    // NULL when the model gave no text, and COALESCE then leaves the earlier alternative text in
    // place beside the new picture.
    SqlValue alt_value = nullptr;
    if (alt) alt_value = *alt;
    {
        auto held = db.lock();
        // Picture and text go into one statement, so no reader sees the new picture with only half
        // of the change made.
        QV_TRY(execute(held,
                       "UPDATE articles SET featured_image=?1, featured_image_alt=COALESCE(?2, "
                       "featured_image_alt), updated_at=datetime('now') WHERE id=?3",
                       {*picture, alt_value, id}));
    }
    emit_data_changed(app);
    return Ok();
}

// Picture addresses for the owner to pick from; every failure of the service is an empty list.
Result<std::vector<std::string>> search_stock_images(Db& db, const std::string& query) {
    const ImageServiceKeys keys = image_generation_settings(db);
    // The missing key is reported as an error, unlike a failed request, so the owner can tell it
    // from a search without hits.
    if (!keys.pixabay_api_key) return Error("Add a Pixabay API key in Settings");
    HttpRequest request;
    // Key and query are both encoded; otherwise a query such as "salt&pepper" would end at the "&"
    // and start another parameter. One page of at most 12 hits is requested.
    request.url = service_base("pixabay", "https://pixabay.com") +
                  "/api/?key=" + url_encode_query(*keys.pixabay_api_key) +
                  "&q=" + url_encode_query(query) + "&image_type=photo&per_page=12&safesearch=true";
    request.timeout = std::chrono::seconds(15);
    request.max_body_bytes = k_max_service_answer_bytes;
    std::vector<std::string> out;
    auto response = http_send(request);
    if (!response.ok() || response->status < 200 || response->status > 299) return out;
    // With exceptions switched off, malformed JSON gives a discarded value, which the next test
    // catches.
    const Json body = Json::parse(body_text(*response), nullptr, false);
    // The order matters: `body` is const, and indexing a const object by a key it lacks is
    // undefined, so `contains` must come before `body["hits"]`.
    if (body.is_discarded() || !body.is_object() || !body.contains("hits") ||
        !body["hits"].is_array())
        return out;
    // A hit without a usable address is skipped, so the list can be shorter than the service's
    // hits; their order is kept.
    for (const Json& hit : body["hits"])
        if (auto url = pixabay_hit_url(hit)) out.push_back(std::move(*url));
    return out;
}

} // namespace

void register_image_commands(CommandTable& table) {
    table.add(
        {"regenerate_images", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(ArticleId id, read_id_arg<ArticleId>(call, "articleId"));
             return respond_text(regenerate_images(call.app(), *db, id));
         }});
    table.add(
        {"generate_featured_alt", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(ArticleId id, read_id_arg<ArticleId>(call, "articleId"));
             return respond_text(generate_featured_alt(call.app(), *db, id));
         }});
    table.add(
        {"set_featured_image", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(ArticleId id, read_id_arg<ArticleId>(call, "articleId"));
             QV_ASSIGN_OR_RETURN(std::string url, read_text_arg(call, "url"));
             return respond_unit(set_featured_image(call.app(), *db, id, url));
         }});
    table.add(
        {"search_stock_images", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(std::string query, read_text_arg(call, "query"));
             return respond_text_list(search_stock_images(*db, query));
         }});
}

} // namespace qv
