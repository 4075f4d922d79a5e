/*
 * Holds the fixed prompt texts and maps a step name to the one it starts from. Some texts are
 * constants here, the article prompt comes from the template catalogue, and the polish and
 * proofread texts are passed in by the caller. Placeholders are returned as they stand, so the
 * text is not ready to send until they are filled.
 */
#include "pipeline/default_prompts.h"

#include "ai/prompts.h"

namespace qv {

// A const at namespace scope is private to its file unless first declared extern, so the header
// has to be included above these definitions for other files to link to them.
const std::string_view k_research_query_prompt =
    "Generate 6-8 specific Google search queries in @@LANG@@ that would surface verified facts, "
    "statistics, and authoritative sources for an article about:\n"
    "Topic: \"@@TITLE@@\"\n"
    "Focus keyword: \"@@FOCUS@@\"\n"
    "Article type: @@ARTICLE_TYPE@@\n"
    "\n"
    "Each query should target SPECIFIC factual claims (numbers, organizations, studies). Avoid "
    "generic queries.\n"
    "\n"
    "Return JSON only:\n"
    "{ \"queries\": [\"query 1\", \"query 2\", ...] }";

const std::string_view k_seo_review_system_prompt =
    "You are a senior SEO analyst. You ONLY analyze and score articles \u2014 you do NOT rewrite "
    "them. You work in @@LANG@@. Be strict but fair in scoring. When you find issues, quote the "
    "exact problematic text.";

const std::string_view k_eeat_review_system_prompt =
    "You are a senior content quality analyst specializing in E-E-A-T (Experience, Expertise, "
    "Authoritativeness, Trustworthiness) and @@LANG@@ language quality. You ONLY analyze and "
    "score \u2014 you do NOT rewrite. Be strict. Always quote exact problematic text.";

// The prompt names fact_check_issues[] and suggested_fix literally, so the review handed to this
// step has to use the same names.
const std::string_view k_tailored_rewrite_system_prompt =
    "You are a senior @@LANG@@ content editor and SEO specialist. You ALWAYS prioritize factual "
    "accuracy over style. When the EEAT review flags a fact_check_issues[] entry, you MUST apply "
    "the suggested_fix verbatim \u2014 remove wrong claims, replace uncertain facts with "
    "qualitative language. Never defend or keep a flagged claim. You receive an article with a "
    "detailed list of specific issues found by reviewers. Your job is to fix ONLY those issues "
    "\u2014 do not rewrite sections that are already good. You write flawless @@LANG@@ with no "
    "translation artifacts. You produce content that scores 85+ on all quality metrics.";

std::string pipeline_default_prompt(std::string_view step, std::string_view lang,
                                    const RefinementPrompts& refinement) {
    if (step == "write") return prompt_templates(lang, PageKind::Article, 0).system_prompt;
    if (step == "research") return std::string(k_research_query_prompt);
    if (step == "seo_review") return std::string(k_seo_review_system_prompt);
    if (step == "eeat_review") return std::string(k_eeat_review_system_prompt);
    if (step == "tailored_rewrite") return std::string(k_tailored_rewrite_system_prompt);
    // Copied into a new string, so the caller's views need to stay valid only during the call.
    if (step == "final_polish") return std::string(refinement.polish);
    if (step == "proofread") return std::string(refinement.proofread);
    // Reached by steps such as "clean_html", and by a different spelling such as "Write".
    return "";
}

} // namespace qv
