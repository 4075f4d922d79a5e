#include "generation/finishing_steps.h"

#include <chrono>
#include <string>
#include <utility>

#include "generation/article_html.h"
#include "generation/prompt_blocks.h"
#include "pipeline/step_options.h"
#include "platform/http.h"
#include "platform/utf8.h"
#include "refine/polish.h"
#include "refine/prompt_fields.h"
#include "refine/prompt_helpers.h"
#include "refine/research.h"

namespace qv {

namespace {

constexpr std::chrono::seconds k_link_check_timeout{5};

Result<HttpResponse> check_request(HttpSession& session, const std::string& method,
                                   const std::string& target) {
    HttpRequest request;
    request.method = method;
    request.url = target;
    request.user_agent = "LinkValidator/1.0";
    request.timeout = k_link_check_timeout;
    request.connect_timeout = k_link_check_timeout;
    request.max_redirects = 0; // a redirect answer already shows the page exists
    // The status decides; the page itself is never needed, so the transfer stops at its first
    // byte.
    request.max_body_bytes = 0;
    request.on_overflow = BodyOverflow::Truncate;
    request.origin = AddressOrigin::Outside;
    return session.send(request);
}

// A time-out, a transport error, an unexpected status or a target on a local or private address
// all count as broken. Servers that refuse HEAD (403, 405) get a second chance with a GET.
bool link_works(HttpSession& session, const std::string& target) {
    auto head = check_request(session, "HEAD", target);
    if (!head.ok()) return false;
    if (head->status >= 200 && head->status <= 399) return true;
    if (head->status != 403 && head->status != 405) return false;
    auto get = check_request(session, "GET", target);
    return get.ok() && get->status >= 200 && get->status <= 299;
}

} // namespace

StepOutcome resolve_sources_step(const Step& step, const RunContext& context, RunState& state) {
    QV_ASSIGN_OR_RETURN(ProviderConfig provider,
                        step_llm_options(context.input.provider, *context.input.db, step.config));
    const RefineContext call = model_call_context(context, std::move(provider));
    Json working = research_variables(state);
    const std::string content = article_text(working);
    if (!source_tag_names(content).empty()) {
        ResolvedSources resolved =
            resolve_sources(content, call.keys.serper_key.value_or(""),
                            search_country(call.language, call.country), call.language);
        set_article_content(working, resolved.content);
    }
    state.article = std::move(working);
    state.article = verify_citations(research_variables(state)).first;
    return std::string("sources resolved");
}

StepOutcome final_polish_step(const Step& step, const RunContext& context, RunState& state) {
    const std::string instructions = editing_instructions(step, context, state);
    QV_ASSIGN_OR_RETURN(ProviderConfig provider,
                        step_llm_options(context.input.provider, *context.input.db, step.config));
    const RefineContext call = model_call_context(context, std::move(provider));
    // The pass answers an article also when its model calls fail: it then keeps the content.
    auto polished = refine_article(instructions, call, context.facts, research_variables(state));
    state.article = std::move(polished.first);
    return std::string("polished");
}

StepOutcome ensure_product_blocks_step(const Step& /*step*/, const RunContext& context,
                                       RunState& state) {
    state.article["content"] = append_product_block_markers(
        json_str_member(state.article, "content"), brief_product_names(context.input.brief));
    return std::string("ok");
}

StepOutcome clean_html_step(const Step& /*step*/, const RunContext& /*context*/, RunState& state) {
    state.article["content"] = clean_model_article(json_str_member(state.article, "content"));
    return std::string("ok");
}

StepOutcome validate_links_step(const Step& /*step*/, const RunContext& context, RunState& state) {
    std::string content = json_str_member(state.article, "content");
    // Match offsets are into the text as matched, which for ill-formed UTF-8 is a cleaned copy.
    if (!is_valid_utf8(content)) content = valid_utf8(content);
    bool nofollow = true;
    {
        auto held = context.input.db->lock();
        nofollow = external_links_nofollow(held);
    }
    const std::string rel = nofollow ? "nofollow noopener" : "noopener";
    const std::string host = own_host(context.input.site.domain);

    // One client for the whole check: the links of an article often point at a few servers,
    // and a new connection for each link cost more than the checks themselves.
    HttpSession session(AddressOrigin::Outside);
    std::string out;
    size_t copied = 0;
    for (const Match& link : link_element_pattern().find_all(content)) {
        out.append(content, copied, link.begin() - copied);
        copied = link.end();
        const std::string& target = link.group(1)->text;
        const std::string& inner = link.group(2)->text;
        if (!is_outbound_target(target, host))
            out += link.text();
        else if (link_works(session, target))
            out += "<a href=\"" + target + "\" rel=\"" + rel + "\" target=\"_blank\">" + inner +
                   "</a>";
        else
            out += inner;
    }
    out.append(content, copied, std::string::npos);
    state.article["content"] = links_in_paragraphs(out);
    return std::string("ok");
}

} // namespace qv
