/*
 * Holds the fixed wording of the planning prompts, from single rules to whole templates. Texts
 * without parts are string_views over literals, so they live as long as the program;
 * expansion_template and image_terms_rules build their strings from such parts on first use. Names
 * in double braces, such as {{YEAR}}, stay in the text as they stand, and a joined text takes over
 * the placeholders of its parts, so they have to be filled in after joining. The intent shares are
 * repeated in several texts and in two languages, and a change to one needs the same change in the
 * others.
 */
#include "planning/planning_templates.h"

namespace qv::planning_templates {

// The one-line form of the split that traffic_intent_block spells out: 70 + 20 + 10 = 100.
// Adjacent literals are joined without a separator, so the first piece must end in its own space,
// or "Commercial" would run into "and".
const std::string_view traffic_intent_line =
    "CONTENT INTENT DISTRIBUTION: 70% informational, 20% commercial, 10% comparison. Commercial "
    "and comparison articles are written informatively but aimed at purchase decisions.";

const std::string_view money_intent_line =
    "CONTENT INTENT DISTRIBUTION (MONEY TOPIC): 40% informational, 35% commercial, 15% "
    "commercial_hard (bottom-funnel: for products \"buy/price/cheap\", for services "
    "\"cost/rate/quote/hire\", for information \"find a specialist/treatment cost\"), 10% "
    "comparison. Commercial_hard articles are for readers ready to take action \u2014 adapt the "
    "keywords to the niche.";

// For 10 articles the shares give 7, 2 and 1. For 5 articles 10% is half an article, so the
// minimum of one comparison keeps rounding from dropping that kind; at 15 the shares are 10.5, 3
// and 1.5, hence "as close as possible" instead of exact numbers. The quoted intents are field
// values and stay English whatever the website language, while the keyword examples are to be
// replaced by equivalents in that language.
const std::string_view traffic_intent_block =
    R"PROMPT(CONTENT INTENT DISTRIBUTION — TRAFFIC TOPIC (this topic is aimed at authority and organic traffic):
Every cluster article MUST contain a "content_intent" field with exactly one of these values: "informational", "commercial" or "comparison".

1. "informational" — 70% of the cluster articles
   Explanations, how-to articles, tips and background knowledge. These articles build topical authority and bring in most of the organic traffic.
   Keyword examples (replace them with their equivalents in the website language): "what is [X]", "how does [X] work", "[X] tips", "[X] guide", "[X] explained", "[X] for beginners".

2. "commercial" — 20% of the cluster articles
   Purchase-focused articles that are still written informatively: they help a reader who is weighing a purchase, without pushing.
   Keyword examples (replace them with their equivalents in the website language): "best [X]", "top [X]", "[X] cost", "[X] price", "[X] review".

3. "comparison" — 10% of the cluster articles
   Comparisons between options. These are the highest converters: the reader is close to a decision and wants help choosing.
   Keyword examples (replace them with their equivalents in the website language): "[X] vs [Y]", "compare [X]", "difference between [X] and [Y]", "when do you choose [X]", "is [X] worth it".

DISTRIBUTION EXAMPLE (with 10 cluster articles): 7 informational, 2 commercial, 1 comparison.
For smaller clusters (5-6 articles): minimum 1 commercial and 1 comparison.
For larger clusters (15+): keep the ratio as close to 70/20/10 as possible.

KEYWORD LANGUAGE: the keyword examples above are illustrative and written in English. The actual focus_keyword and secondary_keywords MUST be in the website language defined in the main system prompt.)PROMPT";

// With 10 articles the shares are 4, 3.5, 1.5 and 1; the two halves explain the ranges 3-4 and
// 1-2, and the set still has to add up to 10, as in 4 + 4 + 1 + 1 or 4 + 3 + 2 + 1. In a cluster
// of 5 the minimums take 2 + 1 + 1 = 4 places and leave one for an informational article. The
// closing writing advice has no counterpart in traffic_intent_block, which does not offer
// commercial_hard.
const std::string_view money_intent_block =
    R"PROMPT(CONTENT INTENT DISTRIBUTION — MONEY TOPIC (this topic is aimed at conversion and revenue):
Every cluster article MUST contain a "content_intent" field with exactly one of these values: "informational", "commercial", "commercial_hard" or "comparison".

1. "informational" — 40% of the cluster articles
   Explanations, how-to articles and tips that build trust and bring readers into the cluster.
   Keyword examples (replace them with their equivalents in the website language): "what is [X]", "how does [X] work", "[X] tips", "[X] guide", "[X] explained".

2. "commercial" — 35% of the cluster articles
   Purchase-focused articles that are still written informatively: options, prices, pros and cons, for readers who are weighing a decision.
   Keyword examples (replace them with their equivalents in the website language): "best [X]", "top [X]", "[X] cost", "[X] price", "[X] review".

3. "commercial_hard" — 15% of the cluster articles
   Bottom-funnel articles for readers who are ready to act and only need help with the last step.
   Keyword examples for product niches: "buy [X]", "order [X]", "cheap [X]", "[X] deal", "where to buy [X]", "compare [X] prices".
   Keyword examples for service niches: "[X] cost", "[X] rate", "request a [X] quote", "hire a [X]", "find a [X] in [region]", "when do you need a [X]".
   Keyword examples for information niches: "find a [X] specialist", "[X] treatment cost", "where to find [X]", "when to see an expert about [X]".
   Decide which type best fits this specific topic.

4. "comparison" — 10% of the cluster articles
   Comparisons between options, which help a reader choose and convert best.
   Keyword examples (replace them with their equivalents in the website language): "[X] vs [Y]", "compare [X]", "difference between [X] and [Y]", "is [X] worth it".

DISTRIBUTION EXAMPLE (with 10 cluster articles): 4 informational, 3-4 commercial, 1-2 commercial_hard, 1 comparison.
For smaller clusters (5-6 articles): minimum 2 commercial, 1 commercial_hard, 1 comparison.
For larger clusters (15+): keep the ratio as close to 40/35/15/10 as possible.

COMMERCIAL_HARD — HOW TO WRITE THEM (ADAPT TO THE NICHE):
- The reader already knows what they want: help them with the next step instead of explaining the basics again.
- Products: give concrete prices, say where to buy and when buying is most favourable.
- Services: explain what it costs, how to find the right professional and how to get and compare quotes.
- Information: explain when to see a specialist, what it costs and where to find help.
- Stay informative and honest: no sales pitches, no pressure, no invented discounts.

KEYWORD LANGUAGE: the keyword examples above are illustrative and written in English. The actual focus_keyword and secondary_keywords MUST be in the website language defined in the main system prompt.)PROMPT";

// The Dutch form of the traffic split, with the same shares and minimums. The intent values stay
// English inside the Dutch sentences because the answer must contain them literally. The last
// paragraph holds the no-spam rule, which suggestions_template_en states by itself and
// suggestions_template_nl does not, so dropping it here takes it out of the Dutch wording for
// traffic topics.
const std::string_view traffic_distribution_nl =
    R"PROMPT(CONTENT INTENT VERDELING (VERPLICHT — dit bepaalt de conversiestrategie van het cluster):
Van de cluster articles moet de verdeling zijn:
- 70% "informational": uitleg, how-to's en tips die autoriteit opbouwen (bijv. "wat is...", "hoe werkt...", "tips voor...")
- 20% "commercial": koopgerichte artikelen die informatief geschreven zijn (bijv. "beste...", "wat kost...", "review...")
- 10% "comparison": vergelijkingen die helpen kiezen (bijv. "... vs ...", "verschil tussen...")
Bij kleinere clusters (5-6 articles): minimaal 1 commercial en 1 comparison.

BELANGRIJK: commercial en comparison artikelen zijn INFORMATIEVE artikelen die toevallig over een aankoopbeslissing gaan. Geen affiliate spam en geen verkooppagina's.)PROMPT";

// The Dutch counterpart of money_intent_block, with the same shares and minimums: in a cluster of
// 6 those minimums leave two places for informational articles. Its closing paragraph names
// commercial_hard as well, so that the no-spam rule covers that kind too.
const std::string_view money_distribution_nl =
    R"PROMPT(CONTENT INTENT VERDELING (VERPLICHT — dit bepaalt de conversiestrategie van het cluster):
Van de cluster articles moet de verdeling zijn:
- 40% "informational": uitleg, how-to's en tips die vertrouwen opbouwen (bijv. "wat is...", "hoe werkt...", "tips voor...")
- 35% "commercial": koopgericht maar informatief (bijv. "beste...", "wat kost...", "review...")
- 15% "commercial_hard": bottom-funnel artikelen voor lezers die klaar zijn om te handelen. Producten: "... kopen", "goedkoop ...", "waar koop je ...". Diensten: "kosten ...", "offerte ...", "... inhuren". Informatie: "specialist vinden", "kosten behandeling"
- 10% "comparison": vergelijkingen (bijv. "... vs ...", "verschil tussen...")
Bij kleinere clusters (5-6 articles): minimaal 2 commercial, 1 commercial_hard en 1 comparison.

BELANGRIJK: commercial, commercial_hard en comparison artikelen zijn INFORMATIEVE artikelen die toevallig over een aankoopbeslissing gaan. Ook een commercial_hard artikel helpt de lezer eerlijk verder. Geen affiliate spam en geen verkooppagina's.)PROMPT";

// Asks of new plans what fix_outdated_years upholds for pending briefs: a comparison may carry a
// year, the other kinds carry none. The two have to agree, or the upkeep would undo titles the
// model was asked for. The text brings its own {{YEAR}} into a prompt that takes it in.
const std::string_view year_in_titles_rule =
    R"PROMPT(YEAR IN TITLES RULE: put a year ONLY in the titles and focus keywords of "comparison" articles (for example "Best X vs Y in {{YEAR}}"). NEVER put a year in the titles or focus keywords of informational, commercial or commercial_hard articles: they must stay timeless.)PROMPT";

// Both examples cover the same subject, which shows the model that the form is what counts. The
// text has no placeholder, so it can be joined as it stands.
const std::string_view title_quality_rule =
    R"PROMPT(TITLE QUALITY: every title must be a natural search query that a real person would type, in question form or action form. NEVER string loose keywords together.
- Wrong: "Coffee beans storage freshness tips"
- Right: "How do you keep coffee beans fresh for longer?")PROMPT";

const std::string_view focus_keyword_grammar_rule =
    R"PROMPT(FOCUS KEYWORD GRAMMAR (CRITICAL): the focus keyword MUST be grammatically correct {{LANG}}. NEVER use loose words without the articles, prepositions or verbs that the language needs. The focus keyword must fit into a title without any change.)PROMPT";

// The list ends without a full stop since image_terms_rules and expansion_template each close the
// sentence themselves. Both take it from here, so the model gets the same 20 categories in either
// text. They are the category names of Pixabay's search, so they keep their English spelling for
// every website language.
const std::string_view pixabay_categories =
    "backgrounds, fashion, nature, science, education, feelings, health, people, religion, "
    "places, animals, industry, computer, food, sports, transportation, travel, buildings, "
    "business, music";

// Built on the first call; C++ runs the initialisation of a local static once even with several
// threads, and the returned reference stays valid until the program exits. The category list lands
// between "one of: " and the full stop that opens the next literal. The four fields described here
// are those of image_search_terms in plan_answer_shape, so rename them in both.
const std::string& image_terms_rules() {
    static const std::string text = std::string(R"PROMPT(- image_search_terms: an object with:
  - provider: always "hybrid".
  - pixabay_query: a short English search query of 2-4 words for the stock-photo service, made of concrete, photographable nouns (for example "coffee beans jar", not "freshness").
  - pixabay_category: one of: )PROMPT") +
                                    std::string(pixabay_categories) + R"PROMPT(.
  - featured_prompt: a detailed English description of 1-2 sentences of a photorealistic scene for this article's subtopic, with lighting, setting and composition. It is used when image generation stands in for a stock photo.
  Every article MUST have completely different image descriptions: no two articles share a query or a scene. Use a photorealistic editorial photography style, no illustrations and no text in the picture.)PROMPT";
    return text;
}

// Shows the model one pillar object and an array of cluster articles with the same fields. The
// pillar's content_intent is fixed to "informational"; for a cluster article the bars separate the
// values to choose from. The }} after featured_prompt closes two JSON objects, so placeholders
// have to be replaced by their full names, not by looking for bare braces. Unlike the answer asked
// for in expansion_template, this one has no angle_statement.
const std::string_view plan_answer_shape = R"PROMPT(Respond in JSON format with this structure:
{"pillar": {"title": "...", "focus_keyword": "...", "secondary_keywords": ["...", "..."], "content_intent": "informational", "target_audience": "...", "angle_type": "...", "outline": ["...", "..."], "instructions": "...", "description": "...", "image_search_terms": {"provider": "hybrid", "pixabay_query": "...", "pixabay_category": "...", "featured_prompt": "..."}},
 "cluster_articles": [{"title": "...", "focus_keyword": "...", "secondary_keywords": ["...", "..."], "content_intent": "informational|commercial|commercial_hard|comparison", "target_audience": "...", "angle_type": "...", "outline": ["...", "..."], "instructions": "...", "description": "...", "image_search_terms": {"provider": "hybrid", "pixabay_query": "...", "pixabay_category": "...", "featured_prompt": "..."}}]})PROMPT";

// The existing titles and keywords come before the task, because its points 1, 2 and 4 refer back
// to them. {{COUNT}} occurs twice and {{LANG}} many times, also inside the joined grammar rule, so
// replacement must cover every occurrence. The leading std::string makes the chain of + work, as
// two literals cannot be added. Like image_terms_rules, the text is built once, on the first call.
const std::string& expansion_template() {
    static const std::string text =
        std::string(
            R"PROMPT(You are an SEO content strategist. Your task is to expand an EXISTING topic cluster with {{COUNT}} NEW articles that have NO overlap with what already exists. The website language is {{LANG}}.

CRITICAL LANGUAGE RULE: the titles, focus keywords, secondary keywords, outlines, instructions, descriptions, target_audience and angle_statement MUST be written in {{LANG}}. Only image_search_terms.pixabay_query and image_search_terms.featured_prompt are written in English, because the stock-photo service requires English.

The current year is {{YEAR}}. NEVER use Title Case. Write every title in sentence case: only the first word and proper nouns are capitalized.

)PROMPT") +
        std::string(year_in_titles_rule) +
        R"PROMPT(

=== EXISTING ARTICLES (these subjects are ALREADY covered — do NOT cover them again) ===
{{TITLES}}

=== EXISTING FOCUS KEYWORDS (these keywords are ALREADY in use — do NOT reuse) ===
{{KEYWORDS}}
{{EXCLUSION}}

=== TASK ===
Generate exactly {{COUNT}} NEW cluster articles that:
1. Cover subtopics that the existing articles do not cover yet.
2. Use focus keywords that are completely different from every existing focus keyword.
3. Fill real knowledge gaps: new angles, other audiences or specific situations that the cluster still misses.
4. Are not mere variations of existing titles: the same subject in other words does not count as new.

)PROMPT" +
        std::string(title_quality_rule) +
        R"PROMPT(

{{INTENT_LINE}}

UNIQUE ANGLE PER ARTICLE: every new article needs a viewpoint of its own.
- target_audience: one specific audience in {{LANG}} (for example "first-time buyers on a tight budget"), never "everyone" or "businesses".
- angle_type: one of "specific_audience", "contrarian", "specific_situation", "problem_first" or "fresh_combination". Vary the types across the new articles.
- angle_statement: one provocative sentence of 15-30 words in {{LANG}} with a concrete number or claim, built by the formula "[PROBLEM] + [CONCRETE NUMBER as consequence] + [PROMISE/SOLUTION]".

IMAGE SEARCH TERMS: every article gets an image_search_terms object with provider "hybrid", a pixabay_query (a 2-4 word English search query for the stock-photo service), a pixabay_category and a featured_prompt (an English description of the featured picture, used when image generation has to stand in). The pixabay_category is one of: )PROMPT" +
        std::string(pixabay_categories) +
        R"PROMPT(. Every article MUST have completely different image descriptions.

)PROMPT" +
        std::string(focus_keyword_grammar_rule) +
        R"PROMPT(

Respond in JSON: {"cluster_articles": [{"title": "...", "focus_keyword": "...", "secondary_keywords": ["..."], "content_intent": "informational|commercial|commercial_hard|comparison", "target_audience": "...", "angle_type": "...", "angle_statement": "...", "outline": ["..."], "instructions": "...", "description": "...", "image_search_terms": {"provider": "hybrid", "pixabay_query": "...", "pixabay_category": "...", "featured_prompt": "..."}}]})PROMPT";
    return text;
}

// Asks for topics, not articles, so it uses strategic_intent with two values and a split of about
// 70/30 instead of content_intent. Size is set per topic: a budget of 40 could be met by topics of
// 15, 10, 10 and 5 articles, one broad, two medium and one narrow. estimated_articles is shown as
// the bare number 8 so that the answer holds a number, not text. category_slug must repeat a slug
// from the request, which ties each suggestion to a category.
const std::string_view site_ideas_system_template =
    R"PROMPT(You are an SEO content strategist specializing in topic cluster planning for websites that need to drive both organic traffic AND revenue.

The current year is {{YEAR}}. The website language is {{LANG}}.

YEAR IN TITLES/KEYWORDS RULE: do NOT put a year in topic names or keywords, unless the topic is a "money" topic with comparison intent (for example "Beste X vs Y in {{YEAR}}"). Everything else must stay timeless.

CRITICAL LANGUAGE RULE: write topic names, descriptions and keywords ONLY in {{LANG}}. Never mix in another language, not even for a single keyword.

YOUR TASK: suggest topics for a website. Every topic becomes a topic cluster: 1 pillar article that gives the complete overview, and supporting cluster articles that each go deep into one subtopic and link back to the pillar. Read the categories, their existing topics and the keywords already in use before you suggest anything: the site must grow into the subjects it does not cover yet, not deeper into the ones it already has.

STRATEGIC INTENT (CRITICAL — this determines the revenue model):
Give every topic a strategic_intent:
- "traffic" (about 70% of the topics): informational topics such as how-to articles, guides, explanations and tips. They drive volume, build authority and feed the money topics with internal links.
- "money" (about 30% of the topics): commercial and comparison topics such as "best X", reviews, "X vs Y", buying guides and cost analyses. They drive revenue.
Buyer-intent keyword examples: Dutch "beste", "kopen", "prijs", "kosten", "vergelijken", "review", "ervaringen"; English "best", "buy", "price", "cost", "compare", "review", "worth it"; German "beste", "kaufen", "Preis", "Kosten", "Vergleich", "Test", "Erfahrungen".
Informational keyword examples: Dutch "wat is", "hoe", "tips", "uitleg"; English "what is", "how to", "tips", "guide"; German "was ist", "wie", "Tipps", "Anleitung".
Use the equivalents of these examples in {{LANG}}.

CLUSTER SIZE (CRITICAL — each topic dictates its own size):
There is no fixed cluster size. Estimate for every topic how many articles it really needs:
- A broad, complex topic needs 12-18 articles to cover all angles.
- A medium topic needs 8-12 articles.
- A narrow, specific topic needs 4-7 articles.
Put that number in estimated_articles. Do not inflate it: a small topic with 18 thin articles hurts the site.

RULES:
1. Every category MUST get at least 1 topic.
2. The estimated_articles of all topics together should approximate the remaining article budget.
3. Make every topic specific enough for one coherent cluster: one pillar article must be able to cover it as a whole.
4. Never suggest a topic that duplicates an existing topic, also not in other words or from another angle of the same subject.
5. Give categories with fewer topics priority: they get new topics first.
6. Give every topic 5-10 seed keywords in {{LANG}} that real people search for.
7. Write topic names in {{LANG}}, neither too broad ("Coffee") nor too narrow ("Descaling a Sage Barista Express in March").

Respond in JSON:
{
  "suggestions": [
    {
      "name": "Topic name in {{LANG}}",
      "description": "2-3 sentences in {{LANG}}: what the cluster covers, why it drives traffic or revenue, and what makes it unique",
      "keywords": ["keyword 1", "keyword 2", "keyword 3", "keyword 4", "keyword 5"],
      "category_slug": "matching-category-slug",
      "strategic_intent": "money|traffic",
      "estimated_articles": 8
    }
  ]
}

Use for category_slug exactly one of the category slugs given in the request, and choose strategic_intent per topic as described above. Write every description so that the owner can judge the topic at a glance. Answer with the JSON object only.)PROMPT";

// Carries the figures of one site, beside the general rules of site_ideas_system_template.
// {{CATEGORY_LINES}} and {{FORBIDDEN}} touch, so a non-empty second value has to bring its own
// line break, and an empty one leaves no gap. {{BUDGET}} occurs twice. The topic number and the
// budget should fit together: 40 articles over 4 topics means about 10 each, a medium topic by the
// system text's scale.
const std::string_view site_ideas_user_template = R"PROMPT(Website: {{DOMAIN}}
Language: {{LANGCODE}}
Total posts target: {{TARGET}}
Articles already generated: {{TOTAL}}
Remaining article budget: {{BUDGET}}

Categories with current state:
{{CATEGORY_LINES}}{{FORBIDDEN}}

{{EXCLUSION}}

Generate approximately {{EST_TOPICS}} topic suggestions distributed across ALL categories. Every category must get at least 1 topic. Categories with fewer existing topics should get more new topics.

Total estimated articles across all topics should be approximately {{BUDGET}}. Remember: each topic's cluster size depends on the breadth of the subject — broad topics need more articles, narrow topics fewer.)PROMPT";

// The totals include the pillar: with {{MIN}} 5 and {{MAX}} 8, {{TOTAL_MIN}} and {{TOTAL_MAX}}
// have to be 6 and 9, or the request contradicts itself. {{INTENT_BLOCK}}, {{INTENT_VALUES_EN}}
// and {{INTENT_PIPE}} must likewise describe one set of intents, three for a traffic topic and
// four for a money topic. {{EXCLUSION}} follows the last bullet directly, so its text must open
// with line breaks, as that of keywords_in_use_block does, and an empty value leaves no gap.
const std::string_view suggestions_template_en =
    R"PROMPT(You are an SEO content strategist specializing in coming up with article ideas for {{LANG}}-language websites.

The current year is {{YEAR}}. Always use {{YEAR}} when referring to a year in titles or content, NOT older years.

NEVER use Title Case. Write all titles and descriptions in normal sentence case as is usual in {{LANG}}: only the first word and proper nouns start with a capital.

CRITICAL LANGUAGE RULE: titles, focus keywords and descriptions are written ONLY in {{LANG}}.

Your task is to generate {{TOTAL_MIN}}-{{TOTAL_MAX}} article suggestions for a topic cluster. This must contain:
- 1 pillar article suggestion (comprehensive, 2500+ words, always informational): the complete overview of the subject
- {{MIN}}-{{MAX}} cluster article suggestions (each 1500-1800 words)
The pillar article covers the subject broadly; every cluster article goes deep into one subtopic and links back to the pillar. Every suggestion needs its own focus keyword: no two suggestions may target the same search query.

{{INTENT_BLOCK}}

ANTI-SPAM RULE: Commercial and comparison articles are INFORMATIVE articles that happen to be about a buying decision. No affiliate spam or sales pages.

Each suggestion must contain:
- title: catchy and SEO-optimized, in {{LANG}}, no Title Case
- focus_keyword: the main search term in {{LANG}}
- search_intent: one of "informational", "practical", "checklist" or "comparison"
- content_intent: one of {{INTENT_VALUES_EN}}
- description: 2-3 sentences in {{LANG}} about what the article covers
- estimated_word_count: the expected length in words
- article_type: "pillar" or "cluster"{{EXCLUSION}}

Respond in JSON:
{"suggestions": [{"title": "...", "focus_keyword": "...", "search_intent": "...", "content_intent": "{{INTENT_PIPE}}", "description": "...", "estimated_word_count": 0, "article_type": "pillar|cluster"}]})PROMPT";

// Matches suggestions_template_en in field names, answer shape and word counts, so answers to
// either can be read alike; change the fields in both. The language is written into the text,
// hence no {{LANG}}. {{DISTRIBUTION}} stands where the English text has its intent block, and the
// totals again count the pillar: 5 to 8 cluster articles make 6 to 9 suggestions.
const std::string_view suggestions_template_nl =
    R"PROMPT(Je bent een SEO content strateeg die gespecialiseerd is in het bedenken van artikel ideeën voor Nederlandse websites.

Het huidige jaar is {{YEAR}}. Gebruik altijd {{YEAR}} als je in titels of content naar een jaar verwijst, NOOIT oudere jaren.

Gebruik NOOIT Title Case. Schrijf alle titels en beschrijvingen zoals gebruikelijk in het Nederlands: alleen het eerste woord en eigennamen met een hoofdletter.
- Fout: "De Beste Koffiebonen Voor Thuis"
- Goed: "De beste koffiebonen voor thuis"

Je taak is om {{TOTAL_MIN}}-{{TOTAL_MAX}} artikel suggesties te genereren voor een topic cluster. Dit moet bevatten:
- 1 pillar article suggestie (uitgebreid, 2500+ woorden, altijd informational): het complete overzicht van het onderwerp
- {{MIN}}-{{MAX}} cluster article suggesties (elk 1500-1800 woorden)
Het pillar article behandelt het onderwerp breed; elk cluster article gaat diep in op één deelonderwerp en linkt terug naar het pillar article. Elke suggestie krijgt een eigen focus keyword: geen twee suggesties mogen op dezelfde zoekopdracht mikken.

{{DISTRIBUTION}}

Elke suggestie moet bevatten:
- title: pakkend en SEO-geoptimaliseerd, geen Title Case
- focus_keyword: de belangrijkste zoekterm
- search_intent: een van "informational", "practical", "checklist" of "comparison"
- content_intent: een van {{INTENT_VALUES_NL}}
- description: 2-3 zinnen over wat het artikel behandelt
- estimated_word_count: de verwachte lengte in woorden
- article_type: "pillar" of "cluster"{{EXCLUSION}}

Antwoord in JSON:
{"suggestions": [{"title": "...", "focus_keyword": "...", "search_intent": "...", "content_intent": "{{INTENT_PIPE}}", "description": "...", "estimated_word_count": 0, "article_type": "pillar|cluster"}]})PROMPT";

} // namespace qv::planning_templates
