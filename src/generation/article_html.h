#pragma once
// The text rules over article HTML that the whole program shares: prompt text from a page,
// clean-up of a document a model returned, the FAQ pairs of the FAQ markup, rel values of
// outbound links, repeated links inside one paragraph, and URL slugs unique per site. Every
// function works on the text with patterns, except the clean-up of what a model wrote, which
// parses it with the HTML5 parser of platform/html_clean.h.
//
// Tags are stripped by strip_tags of records/html_text.h, the one rule for that.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/regex.h"
#include "records/ids.h"
#include "store/db.h"

struct sqlite3;

namespace qv {

// One question (plain text) and its answer (inner HTML, tags kept) of an article's FAQ.
struct FaqItem {
    std::string question;
    std::string answer;

    bool operator==(const FaqItem&) const = default;
};

// The document without doctype, a plain <head> element, html and body tags and meta tags.
std::string clean_returned_html(std::string_view html);

// Article HTML that a model wrote, as the run stores it: clean_returned_html, then only the
// allowed markup of platform/html_clean.h (no scripts, handlers, frames, forms, script or data
// links), trimmed. The one parse in this file; the owner's own edits never come here.
std::string clean_model_article(std::string_view html);

// A text field that a model wrote (title, meta title and description, excerpt, FAQ question):
// its allowed markup with every tag stripped, so the text of a script or style goes too.
std::string model_plain_text(std::string_view text);

// The FAQ items of a model's answer: each "answer" text cleaned as article HTML (its links
// stay), every other text made plain; other values and the shape stay as they are.
Json clean_model_faq_items(const Json& items);

// The FAQ pairs marked with itemprop name/text, read from "faq-section" (else "FAQPage", else
// the start) on; each question with the first answer before the next question.
std::vector<FaqItem> extract_faq_items(std::string_view html);

// The items as stored in `articles.faq_items`: a compact JSON array of plain JSON objects, so
// each is written {answer, question}.
std::string faq_items_text(const std::vector<FaqItem>& items);

// Fills the empty FAQ lists of articles whose content has FAQ markup. Reports nothing; runs
// while the database is opened, on the connection before it is shared.
void backfill_faq_items(sqlite3* conn);

// The site's host as outbound-link rules compare it: the domain without leading "https://", then
// "http://", then "www." (each as often as it repeats) and without trailing "/"; case kept.
std::string own_host(std::string_view domain);

// True for a target that begins with "http" and does not contain `host` (any such target when
// `host` is empty): relative links, anchors and mail links are never outbound.
bool is_outbound_target(std::string_view target, std::string_view host);

// A link element: group 1 is the target, group 2 the inner HTML.
const Regex& link_element_pattern();

enum class Nofollow { Omit, Add };

// Gives every link to another host rel "noopener" (and "nofollow" with Nofollow::Add), keeping
// the link's other rel tokens; links to `domain` (scheme, "www." and trailing "/" ignored) and
// links that do not begin with "http" stay as they are.
std::string apply_link_rel(std::string_view html, std::string_view domain, Nofollow nofollow);

// True unless the global setting `external_link_rel` is exactly "dofollow". The caller holds
// the lock.
bool external_links_nofollow(Db::Locked& db);

// Inside each paragraph or list item, a second link to the same target (letter case and
// trailing "/" ignored) becomes its link text.
std::string links_in_paragraphs(std::string_view html);

// The slug, or the first of "{slug}-1", "{slug}-2", ... that no other article of the site uses
// ("artikel" for an empty slug). `ignore` is the article whose own slug does not count. The
// caller holds the lock for the whole search.
std::string slug_in_use(Db::Locked& db, SiteId site_id, std::string_view slug,
                        std::optional<ArticleId> ignore);

} // namespace qv
