/*
 * Tops an article up to three links to published articles of its cluster, working in stages that
 * hand their results on through local values. The FAQ is cleaned and stored first, so the content
 * read afterwards is the text that the final UPDATE compares against. The number of links still
 * wanted follows from the links already there. Keyword placement then runs on a copy of the
 * content, and what it could not place goes to a single model call. Each database step takes the
 * lock in its own scope, so none is held while the model answers.
 */
#include "links/links_pass.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/answers.h"
#include "ai/chat.h"
#include "ai/provider.h"
#include "links/link_markers.h"
#include "links/link_readers.h"
#include "platform/text.h"
#include "records/context_readers.h"
#include "records/html_text.h"
#include "records/orderings.h"
#include "store/article_row.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

namespace {

// Counted over markers and finished internal links together, not over what one run adds.
constexpr size_t k_links_aimed_for = 3;
// Shortens just the prompt's copy of a paragraph; the phrase that comes back is looked for in the
// whole paragraph.
constexpr size_t k_paragraph_chars = 450;
constexpr double k_temperature = 0.2;

constexpr std::string_view k_system_prompt =
    "You are an SEO editor adding internal links to a finished article. Never change the text.";

std::string article_label(ArticleId id) {
    return "article " + std::to_string(id.value);
}

// The FAQ list with the markers of every text in it replaced by their anchors, re-serialised
// with its members in their stored order; the stored text when nothing changed, and also when
// it is no JSON, so that a broken list is never made worse.
std::string faq_without_markers(const std::string& stored) {
    using Ordered = nlohmann::ordered_json;
    // The false turns exceptions off: text that is no JSON gives a discarded value, tested on the
    // next line, instead of a throw.
    Ordered list = Ordered::parse(stored, nullptr, false);
    if (list.is_discarded()) return stored;
    bool changed = false;
    // A lambda cannot name itself, so it is handed itself as `self` in order to recurse. Iterating
    // an object visits its values, so member names keep their text; numbers, booleans and nulls
    // pass through untouched.
    auto clean = [&](auto& self, Ordered& value) -> void {
        if (value.is_string()) {
            std::string cleaned = remove_link_markers(value.get_ref<const std::string&>());
            if (cleaned != value.get_ref<const std::string&>()) {
                value = std::move(cleaned);
                changed = true;
            }
        } else if (value.is_structured()) {
            for (Ordered& member : value) self(self, member);
        }
    };
    clean(clean, list);
    // Serialising again could alter the spacing of an untouched list, and clean_faq would then
    // take it for a change and write the row.
    if (!changed) return stored;
    // Compact output with non-ASCII characters kept as they are. The replace handler puts U+FFFD
    // in place of ill-formed UTF-8, where the default handler would throw.
    return list.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

// Stage 1: markers out of the FAQ heading's section and out of the faq_items answers.
Result<void> clean_faq(Db& db, ArticleId article_id) {
    // One lock spans both the read and the UPDATE, because this UPDATE does not compare the old
    // content as the pass's last one does.
    auto held = db.lock();
    auto article = find_article(held, article_id);
    // A failed read ends just this stage; read_pass_input looks the same article up again and
    // passes an error on to the caller.
    if (!article.ok() || !*article) return Ok();
    const std::string& content = (*article)->content;
    const std::string& faq = (*article)->faq_items;
    const std::string new_content = strip_faq_link_markers(content);
    const std::string new_faq = faq_without_markers(faq);
    if (new_content == content && new_faq == faq) return Ok();
    QV_TRY(execute(held, "UPDATE articles SET content=?1, faq_items=?2 WHERE id=?3",
                   {new_content, new_faq, article_id}));
    write_log(held, std::nullopt,
              article_label(article_id) +
                  ": internal link placeholders removed from the FAQ (they belong in the "
                  "article body)");
    return Ok();
}

// What stage 2 read: the article's content and intent, its site's domain and its targets.
struct PassInput {
    std::string content;
    std::string content_intent;
    std::string site_domain;
    std::vector<LinkCandidate> targets;
};

// Stage 2; none when the article gets no links from this pass.
Result<std::optional<PassInput>> read_pass_input(Db& db, ArticleId article_id) {
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto article, find_article(held, article_id));
    if (!article) return std::optional<PassInput>();
    // The targets are chosen by cluster, so an article outside one has nothing to link to.
    const auto cluster_id = article->cluster_id;
    if (!cluster_id) return std::optional<PassInput>();
    if (article->article_type == "product") return std::optional<PassInput>();
    PassInput input;
    input.content = article->content;
    if (trim(input.content).empty()) return std::optional<PassInput>();
    input.content_intent = article->content_intent;

    QV_ASSIGN_OR_RETURN(auto site, find_site(held, article->site_id));
    if (site) input.site_domain = site->domain;

    // The id condition keeps the article from linking to itself. A row whose focus_keyword is NULL
    // drops out too, since comparing NULL with '' is not true in SQL.
    QV_ASSIGN_OR_RETURN(auto target_rows,
                        query_json_rows(held,
                                        "SELECT title, slug, focus_keyword, secondary_keywords, "
                                        "content_intent FROM articles WHERE cluster_id=?1 AND "
                                        "status='published' AND focus_keyword != '' AND id != ?2",
                                        {*cluster_id, article_id}));
    input.targets = collect_link_candidates(target_rows);
    if (input.targets.empty()) return std::optional<PassInput>();
    return std::optional<PassInput>(std::move(input));
}

// Stage 3: the targets still to link, at most three, in the order they are tried.
std::vector<LinkCandidate> targets_to_link(const PassInput& input) {
    const ExistingLinks existing = scan_existing_links(input.content, input.site_domain);
    // With five targets, one marker and one internal link, limit is 3 and have is 2, so one target
    // is left to place. With two targets the limit is 2 and nothing is left.
    const size_t limit = std::min(k_links_aimed_for, input.targets.size());
    const size_t have = existing.marker_topics.size() + existing.internal_links;
    if (have >= limit) return {};
    std::vector<LinkCandidate> targets = filter_link_candidates(
        input.targets, existing.marker_topics, existing.internal_links, input.content);
    const bool informational = input.content_intent == "informational";
    // Sorting has to come before the cut below, which keeps the front of the list.
    if (informational) sort_cluster_articles_by_intent(targets);
    if (targets.size() > limit - have) targets.resize(limit - have);
    return targets;
}

// Paragraphs and targets are numbered from 0 by their place in the two vectors, and place_by_model
// uses the numbers in the answer as indexes into those same vectors. Tags are stripped before the
// cut, so the limit counts text and cannot end inside a tag.
std::string model_prompt(std::string_view html, const std::vector<ByteSpan>& paragraphs,
                         const std::vector<LinkCandidate>& targets) {
    std::string lines;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        const ByteSpan& span = paragraphs[i];
        if (i) lines += "\n";
        lines += "[" + std::to_string(i) + "] " +
                 cut_code_points(strip_tags(html.substr(span.begin, span.end - span.begin)),
                                 k_paragraph_chars);
    }
    std::string target_lines;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (i) target_lines += "\n";
        target_lines += std::to_string(i) + ". \"" + targets[i].title +
                        "\" (keyword: " + targets[i].focus_keyword + ")";
    }
    return "PARAGRAPHS:\n" + lines + "\n\nARTICLES TO LINK TO:\n" + target_lines +
           "\n\nFor each article pick the paragraph where its topic comes up most naturally and "
           "a 2-5 word phrase that is COPIED EXACTLY from that paragraph, with more text after "
           "it in the same sentence. One link per paragraph at most; skip an article when "
           "nothing fits.\nReturn JSON: "
           R"({"links": [{"paragraph": 0, "phrase": "exact words", "target": 0}]})";
}

// Stage 5: markers for the targets that no keyword placed, where the model finds a phrase.
// A missing provider, a failed call or an unusable answer leaves the HTML as it is.
std::string place_by_model(Db& db, std::string html, const std::vector<LinkCandidate>& unplaced) {
    // Lives outside the block below so that the configuration outlasts the lock, which is released
    // before the call.
    std::optional<ProviderConfig> provider;
    {
        auto held = db.lock();
        auto config = text_provider_config(held);
        if (!config.ok()) return html;
        provider = std::move(config).value();
    }
    // The spans are byte offsets into `html` as it stands here, so the text must stay unchanged
    // until the insertions begin.
    const std::vector<ByteSpan> paragraphs = linkable_paragraphs(html);
    if (paragraphs.empty()) return html;
    const ChatClient client;
    auto answer = chat_json(*provider, client, k_system_prompt,
                            model_prompt(html, paragraphs, unplaced), k_temperature);
    if (!answer.ok()) return html;

    std::vector<LinkSuggestion> suggestions;
    // An answer whose "links" is not a list leaves the suggestions empty, and the HTML comes back
    // unchanged. Elements that cannot be read are passed over one by one.
    if (const Json& links = json_member(*answer, "links"); links.is_array()) {
        for (const Json& element : links)
            if (auto suggestion = read_link_suggestion(element)) suggestions.push_back(*suggestion);
    }
    sort_link_suggestions_by_paragraph(suggestions);
    std::optional<uint64_t> previous;
    // Last paragraph first, so the spans of the paragraphs still to come keep their offsets.
    for (const LinkSuggestion& suggestion : suggestions) {
        // Needs equal paragraphs side by side, which the sort provides. The first suggestion uses
        // its paragraph up even when it places nothing, so a paragraph gains at most one marker
        // here.
        if (previous == suggestion.paragraph) continue;
        previous = suggestion.paragraph;
        // Both numbers come from the model and may point past the end of either list.
        if (suggestion.paragraph >= paragraphs.size() || suggestion.target >= unplaced.size())
            continue;
        const ByteSpan& span = paragraphs[suggestion.paragraph];
        auto linked =
            insert_link_marker(std::string_view(html).substr(span.begin, span.end - span.begin),
                               suggestion.phrase, unplaced[suggestion.target].focus_keyword);
        if (linked) html = html.substr(0, span.begin) + *linked + html.substr(span.end);
    }
    return html;
}

} // namespace

// The FAQ cleaning must stay ahead of read_pass_input: it may rewrite the content, and a copy read
// before it would no longer match in the final UPDATE.
Result<void> internal_links_pass(Db& db, ArticleId article_id, ExperienceMeasure* experience) {
    QV_TRY(clean_faq(db, article_id));
    QV_ASSIGN_OR_RETURN(auto input, read_pass_input(db, article_id));
    if (!input) return Ok();
    const std::vector<LinkCandidate> targets = targets_to_link(*input);
    if (targets.empty()) return Ok();

    // Works on a copy, because the content as read is needed again for counting markers and for
    // the UPDATE's comparison.
    std::string html = input->content;
    std::vector<LinkCandidate> unplaced;
    // Markers build up in `html`, so a later target is placed in text that already holds the
    // earlier ones.
    for (const LinkCandidate& target : targets) {
        if (auto placed =
                place_link_by_phrase(html, target.focus_keyword, target.secondary_keywords))
            html = std::move(*placed);
        else
            unplaced.push_back(target);
    }
    if (!unplaced.empty()) html = place_by_model(db, std::move(html), unplaced);

    const size_t before = count_link_markers(input->content);
    const size_t after = count_link_markers(html);
    // The sizes are unsigned, so a drop from 2 to 1 would wrap to a huge number without this test.
    const size_t added = after > before ? after - before : 0;
    if (html != input->content) {
        auto held = db.lock();
        // Written only over the content the markers were placed in: an edit made while the
        // model was asked (or a second pass) is kept, and this pass's markers are dropped.
        QV_ASSIGN_OR_RETURN(const int64_t changed,
                            execute(held,
                                    "UPDATE articles SET content=?1, updated_at=datetime('now') "
                                    "WHERE id=?2 AND content=?3",
                                    {html, article_id, input->content}));
        // No row matched: the content differs from what was read, or the article no longer exists.
        // The pass still ends as a success.
        if (changed == 0) {
            write_log(held, std::nullopt,
                      article_label(article_id) +
                          ": internal links not added, the article changed while they were "
                          "being placed");
            return Ok();
        }
        write_log(held, std::nullopt,
                  article_label(article_id) + ": internal links had been removed, " +
                      std::to_string(added) + " added back before publishing");
    }
    // Runs after the block that held the lock has closed. Its result is dropped because the
    // markers are already stored, and a failed scoring does not undo them.
    if (after > before) (void)check_article_quality(db, article_id, experience);
    return Ok();
}

} // namespace qv
