/*
 * Holds the user messages for two scoring agents and one rewriting agent as constant text, with
 * article data marked by @@NAME@@ placeholders that the steps in review_steps.cpp fill. The JSON
 * answers to the two scoring prompts become reports in the run state, and those reports supply the
 * scores and issues of the third prompt. The reply keys spelled out in a prompt are therefore an
 * interface: the steps look them up by exact name. The include is needed for linking, because a
 * const at namespace scope is internal to its source unless an earlier declaration, here the
 * header's, makes it extern.
 */
#include "generation/review_prompts.h"

namespace qv {

// seo_review_step reads seo_scores, overall_seo_score, issues, weak_headings and the three
// suggested_ fields from the reply, so those names must change in both places together. The
// scoring arithmetic is left to the model, and the step stores what it answers: a title that has
// the keyword but is too long, has no specific element and is purely descriptive comes to 100 - 15
// - 20 - 25 = 40 by these rules. The suggested_ fields are also requested at 85 or more, then
// repeating the current text, so a filled field does not by itself mean that a change is wanted.
const std::string_view k_seo_review_user_prompt =
    R"PROMPT(You are the SEO SCORING AGENT. Analyze this article and score it on SEO quality. DO NOT rewrite anything — only score and list specific issues with exact quotes.

=== ARTICLE ===
TITLE: @@TITLE@@
FOCUS KEYWORD: "@@FOCUS@@"
SECONDARY KEYWORDS: @@SECONDARY@@
META TITLE: @@META_TITLE@@
META DESCRIPTION: @@META_DESC@@

CONTENT:
@@CONTENT@@

=== SCORE THESE CHECKS (0-100 each) ===

1. Title & H1 Optimization (weight: HIGH — the #1 CTR factor)
   A good title does three things at once: it contains the focus keyword, it matches the search intent, and it gives the reader a reason to click. If any of the three is missing, score below 70.
   - The focus keyword must appear in the title (if missing, score 0).
   - Maximum 60 characters (if longer, deduct 15 points).
   - At least one specificity element: a year, a number, a scope or a concrete payoff (if none, deduct 20 points).
   - Click motivation: a problem, a question or a practical promise (if the title is purely descriptive, deduct 25 points).
   - BANNED patterns (score below 50 when the title follows one of them):
     * "Hoe [onderwerp] de toekomst van [iets] veranderen/sturen"
     * "[Onderwerp]: voordelen, nadelen en tips"
     * "Alles wat je moet weten over [onderwerp]"
     * "Een complete gids voor [onderwerp]"
   - STRONG patterns (score 85 or more when well executed):
     * "[Keyword] in [year]: waarom [doelgroep] [probleem]"
     * "[Keyword]: wat werkt écht in de praktijk?"
     * "[Keyword] [year]: zo [concrete actie] zonder [pijn]"
   - For suggested_title: write three variations (one built on a problem, one on a question, one on a practical promise) and give only the strongest.

2. Keyword Placement Quality (weight: HIGH)
   - The focus keyword appears in the first paragraph.
   - The focus keyword (or a close variant) appears in at least 2 H2 headings.
   - Keyword density between 1% and 3%.
   - Quote every placement that reads forced or unnatural.
   - Check whether each secondary keyword is used; list the ones that are missing.
   - UNNATURAL KEYWORD INSERTION CHECK (ZERO TOLERANCE):
     The raw focus keyword phrase may stand verbatim ONLY in the h1, the h2 headings, the meta title, the meta description and the slug. In running text it must be adapted to the grammar of the sentence.
     * Every verbatim instance of the raw phrase in running text is a HIGH severity issue: quote it and give a natural rephrasing.
     * Flag "keyword collisions": the raw phrase dropped into a sentence without articles, prepositions or inflection. Examples (Dutch):
       - "Wie warmtepomp kopen overweegt..." → "Wie overweegt een warmtepomp te kopen..."
       - "Bij beste koffiemachine 2025 let je op..." → "Bij het kiezen van de beste koffiemachine let je op..."
       - "Hond trainen tips helpen je..." → "Deze tips voor het trainen van je hond helpen je..."
     * If more than 2 unnatural insertions are found, this check scores below 60.

3. Heading Quality (weight: HIGH)
   - Check every H2 and H3: does it carry a key term, is it short, is its intent clear?
   - Quote each weak heading and give a better version.

4. Meta Tags (weight: MEDIUM)
   - Meta title: 50-60 characters and contains the focus keyword.
   - Meta description: 140-160 characters, contains the focus keyword and ends with a call to action.
   - Both match the search intent of the focus keyword.

5. Content Structure (weight: MEDIUM)
   - A clean H2/H3 hierarchy without skipped levels.
   - Lists where they help scanning.
   - An FAQ section with at least 3 questions.
   - No generic introduction ("In this article we will...").
   - A conclusion with a summary or a call to action.

6. Internal Link Opportunities (weight: MEDIUM)
   - The article should hold 2-3 internal-link placeholders of the form [INTERNAL_LINK: anchor text | topic].
   - They stand naturally in body text or FAQ answers, never stacked together or in headings.
   - NEVER modify existing placeholders; only flag them when they are missing or badly placed.

7. Word Count (weight: HIGH)
   - Count the words of the article text.
   - Target: 1200-1600 words.

8. Incomplete Numbers Check (weight: CRITICAL — ZERO TOLERANCE)
   - A number followed by text instead of a unit ("het kost 250 per jaar waarbij...") fails.
   - Placeholders such as "X%", "[aantal]" or "N euro" fail.
   - Cut-off or merged numbers ("1.50020%", "van 3 tot") fail.
   - Score 0 when ANY is found, 100 when none.

=== INSTRUCTIONS ===
Score each check. For any check scoring below 85, provide SPECIFIC issues:
- the EXACT quote of the problematic text,
- the H2 section it stands in,
- a concrete fix (the replacement text, not advice).

RESPOND WITH VALID JSON (no markdown):
{
  "seo_scores": {
    "title_optimization": {"score": 0, "notes": "..."},
    "keyword_placement": {"score": 0, "notes": "..."},
    "heading_quality": {"score": 0, "notes": "..."},
    "meta_tags": {"score": 0, "notes": "..."},
    "content_structure": {"score": 0, "notes": "..."},
    "internal_links": {"score": 0, "notes": "..."},
    "word_count": {"score": 0, "notes": "...", "actual_count": 0},
    "incomplete_numbers": {"score": 0, "notes": "..."}
  },
  "overall_seo_score": 0,
  "issues": [
    {"area": "title_optimization", "severity": "high|medium|low", "problem": "exact quote and what is wrong", "fix": "the concrete replacement", "section": "H2 heading"}
  ],
  "unnatural_keyword_insertions": [
    {"quote": "exact sentence with the raw keyword", "fix": "natural rephrasing", "section": "H2 heading"}
  ],
  "weak_headings": [
    {"current": "current heading", "suggested": "better heading", "reason": "why"}
  ],
  "suggested_title": "a better title when the title score is below 85, otherwise the current title",
  "suggested_meta_title": "a better meta title when the meta score is below 85, otherwise the current one",
  "suggested_meta_description": "a better meta description when the meta score is below 85, otherwise the current one"
})PROMPT";

// RESEARCH has its own line right after the content: eeat_review_step fills it with nothing, or
// with a block that begins with a line break, which sets its heading off from the article by a
// blank line. The pass thresholds speak to the model alone; the step compares no score with them,
// so a language score of 79 is stored just as 81 is. The check names under eeat_scores travel on
// as line labels in the rewrite prompt's breakdown, so renaming one changes that text too. The
// reply lists that the step copies keep the same names in the report.
const std::string_view k_eeat_review_user_prompt =
    R"PROMPT(You are the EEAT SCORING AGENT. Analyze this article on content quality. DO NOT rewrite — only score and list specific issues with exact quotes.

=== ARTICLE ===
TITLE: @@TITLE@@
FOCUS KEYWORD: "@@FOCUS@@"

CONTENT:
@@CONTENT@@
@@RESEARCH@@

=== SCORE THESE CHECKS (0-100 each) ===

1. Language Accuracy (pass threshold: 80)
   - @@LANG@@ language quality: natural word order, idiom and spelling as a native writer uses them.
   - Translation artefacts: literal constructions carried over from English.
   - Grammar: agreement, articles, prepositions, inflection.
   - Every occurrence of the raw focus keyword in body text that lacks the proper articles or prepositions is a language error: quote it and give the corrected version.
   - LANGUAGE PURITY: flag English words where a native @@LANG@@ word exists, for example "game-changer", "tools", "skills", "insights", "tips", "performance", "mindset", "boost", "must-have", "challenge". Do NOT flag established loanwords, technical terms or names.

2. AI Detection Risk (pass threshold: 65)
   - Quote Dutch template phrases such as "In de wereld van...", "Het is belangrijk om...", "Kortom,", "Of je nu... of...", "Laten we eens kijken", "Dit artikel bespreekt".
   - Repeated sentence starters: three or more sentences opening the same way.
   - Filler words used more than once ("eigenlijk", "gewoon", "echt", "zeker", "natuurlijk").
   - BANNED AI FRAMING PATTERNS — each one found is a HIGH severity issue:
     * meta-references to the article itself ("in dit artikel", "hieronder lees je");
     * tricolon lists of three vague abstractions ("efficiënt, duurzaam en toekomstbestendig");
     * importance framing ("Dit is cruciaal", "Dat maakt het essentieel");
     * generic motivational closers ("Zo ben je klaar voor de toekomst!");
     * balanced hedges that say nothing ("Het hangt af van je situatie");
     * pattern conclusions ("Kortom, ... is een slimme keuze");
     * textbook definitions as an opening ("X is een Y die Z");
     * cliché metaphors as openers ("In een wereld die steeds sneller draait");
     * swap-test failures: a sentence that would fit unchanged in an article on any other topic;
     * balanced contrasts ("Niet alleen X, maar ook Y") used as filler.
   - RULE: Every sentence must add NEW, specific information.

3. EEAT Compliance (pass threshold: 50)
   - Claims are attributed to named authorities (organisations, studies, institutes), not to "experts" or "research".
   - Health, safety and finance topics advise the reader to consult a professional where a decision carries risk.
   - Factual accuracy: no claim that a careful expert would dispute.
   - Products and tools are mentioned neutrally as examples, never promotionally.

4. Information Density (pass threshold: 60)
   - Every H2 section holds at least one specific number, measurement or benchmark.
   - Concrete examples instead of abstractions.
   - Numbers always with context (unit, period, source or comparison).
   - Every section has at least 80-100 words; name thin sections by their H2 heading.

5. Readability (pass threshold: 55)
   - Average sentence length 12-20 words.
   - At most 5 sentences per paragraph.
   - Varied transitions between paragraphs.

6. Tone of Voice (pass threshold: 55)
   - Natural, authoritative, accessible and consistent from start to end.

7. Source & Reference Quality (weight: CRITICAL)
   - At least 2 real, verifiable named sources (organisations, official bodies, studies).
   - Missing sources are flagged, but this check never scores below 50 on that account alone.
   - NO specific years in body text, headings or FAQ: only the title of a comparison article may carry the year. Below 60 when the body holds several years.
   - Suggest sources ONLY when you are certain they exist and cover the claim. Well-known organisations per domain:
     * pets: Dierenbescherming, Licg, KNMvD, universities of veterinary medicine;
     * health: RIVM, Thuisarts.nl, Voedingscentrum, Gezondheidsraad, WHO;
     * finance: Nibud, AFM, De Nederlandsche Bank, Belastingdienst, CBS;
     * technology: Consumentenbond, TNO, Autoriteit Persoonsgegevens, Milieu Centraal.
   - ANTI-TEMPLATE RULE: vary the attribution; never open every source the same way ("Volgens X..." three times is a pattern).

=== CLAIM FACT-CHECK ===
Test every factual claim of the article with these seven tests:
1. Organisation status: does the organisation exist, under this name, with this role?
2. Country attribution: is a rule, programme or figure of one country presented as valid in another?
3. Local programmes: does the named subsidy, scheme or programme really exist in the reader's country?
4. Regulation and future dates: are laws, deadlines and future dates stated as certain when they are proposals or expired?
5. Cashback and discount programmes: are time-limited offers presented as permanent facts?
6. Chemistry-specific data: are figures that hold for one chemistry, type or model presented as universal?
7. Order of magnitude: is a number plausible, or off by a factor of ten or more?
List each claim that fails a test in "fact_check_issues" with a suggested_fix the rewriter can apply verbatim (remove the claim, or replace it with qualitative language).
GOLDEN RULE: When uncertain, FLAG.

=== FABRICATED STATISTICS CHECK (ZERO TOLERANCE) ===
- Every statistic without attribution is a HIGH severity issue. The fix replaces it with qualitative wording ("a large share", "most owners"), never with a made-up source.
- Flag statistics without a link or a named source in the same sentence.
- Flag vague time references ("recent research", "lately", "in recent years").
- Flag merge artefacts where a source name runs into an attribution opener ("Volgens CBSuit onderzoek blijkt").
- Flag hedges addressed to the editor ("[check this figure]", "source needed", "verify").
- Scoring of check 7: below 50 with 2 or more unattributed statistics; 50 with no real sources; 60 with fewer than 2 named sources; 70 with only vague authority claims ("experts say").

=== INSTRUCTIONS ===
For any check scoring below 85, provide:
- the EXACT quote of the problematic text,
- the H2 section it stands in,
- a concrete fix, naming the organisation to add where a source is missing.

RESPOND WITH VALID JSON (no markdown):
{
  "eeat_scores": {
    "language_accuracy": {"score": 0, "notes": "..."},
    "ai_detection": {"score": 0, "notes": "..."},
    "eeat_compliance": {"score": 0, "notes": "..."},
    "information_density": {"score": 0, "notes": "..."},
    "readability": {"score": 0, "notes": "..."},
    "tone_of_voice": {"score": 0, "notes": "..."},
    "source_quality": {"score": 0, "notes": "..."}
  },
  "overall_eeat_score": 0,
  "issues": [
    {"area": "language_accuracy", "severity": "high|medium|low", "problem": "exact quote and what is wrong", "fix": "the concrete replacement", "section": "H2 heading"}
  ],
  "language_errors": [
    {"broken": "exact wrong text", "corrected": "corrected text", "section": "H2 heading"}
  ],
  "thin_sections": ["H2 heading of a thin section"],
  "ai_phrases_found": ["exact AI-sounding phrase"],
  "promotional_mentions": ["exact promotional sentence"],
  "missing_expert_guidance": "what expert advice is missing, or none when adequate",
  "sources_found": ["named source in the article"],
  "sources_missing": ["organisation that should be cited"],
  "fabricated_statistics": ["exact unattributed statistic"],
  "fact_check_issues": [
    {"claim": "exact claim", "issue": "why it fails", "suggested_fix": "text to use instead", "severity": "high|medium"}
  ],
  "source_freshness_issues": ["exact dated reference"],
  "language_purity_issues": ["English word and its native replacement"]
})PROMPT";

// The overall scores stand before a fixed "/100", so their values must come without a suffix,
// while the breakdown lines bring their own. META_BLOCK supplies its own line break and heading,
// so no empty heading remains when there are no meta suggestions. The reply must carry the whole
// article in "content": tailored_rewrite_step fails on an empty one, and a partial one would pass
// that check. As the HTML travels inside a JSON string, the double quotes of the links in rule 14
// have to be escaped by the model for the answer to parse.
const std::string_view k_tailored_rewrite_user_prompt =
    R"PROMPT(You are the TARGETED REWRITE AGENT. Fix ONLY the specific issues listed below. Do NOT rewrite sections that are already good.

=== CURRENT SCORES ===
SEO Overall: @@SEO_OVERALL@@/100
EEAT Overall: @@EEAT_OVERALL@@/100

SEO Breakdown:
@@SEO_BREAKDOWN@@

EEAT Breakdown:
@@EEAT_BREAKDOWN@@

=== ARTICLE TO IMPROVE ===
TITLE: @@TITLE@@
FOCUS KEYWORD: "@@FOCUS@@"
SECONDARY KEYWORDS: @@SECONDARY@@

CONTENT:
@@CONTENT@@

=== SPECIFIC ISSUES TO FIX ===
@@ISSUES@@
@@META_BLOCK@@

=== RULES (DO NOT BREAK) ===
1. Keep EVERY [INTERNAL_LINK: anchor text | topic] placeholder exactly as it is written.
2. Keep the H2/H3 structure, unless a heading was flagged as weak: then use the suggested replacement.
3. The focus keyword stands verbatim ONLY in the title, the h1, the h2 headings and the meta fields; in body text use it 3-5 times, grammatically adapted to the sentence.
4. Keyword density stays between 1% and 3%.
5. The article stays between 1200 and 1600 words.
6. Add no new sections. Sources may be woven into existing paragraphs.
7. Remove nothing that was not flagged.
8. Every sentence adds new, specific information.
9. Prefer specific facts over generic statements.
10. Explain technical terms the first time they are used.
11. Give numbers their context (unit, period, comparison).
12. Mention products only as neutral examples.
13. Write flawless @@LANG@@.
14. Reference at least 2 real, authoritative organisations as HTML links (<a href="URL" target="_blank" rel="noopener nofollow">name</a>); when the article has fewer, add them mid-sentence at the claim they support.
14b. When you are not certain of a URL, do NOT guess: write a source placeholder instead, <source name="Organisation name" query="search query that finds the page"/>. The pipeline resolves it through a web search. Link directly only to canonical home pages you know for certain.
15. Never invent statistics.
16. Fix the grammar of the focus keyword in the first paragraph.

=== OUTPUT FORMAT ===
RESPOND WITH VALID JSON (no markdown):
{
  "title": "the improved title",
  "content": "the full improved article HTML",
  "meta_title": "50-60 characters",
  "meta_description": "140-160 characters",
  "changes_summary": "what was changed and why",
  "word_count": 0,
  "expected_scores": {"seo": 0, "eeat": 0}
})PROMPT";

} // namespace qv
