// The quality scorer over articles of 300, 2,000 (the typical article), 5,000 and 20,000 words
// of twelve repeated sentences, over generated Dutch, English, German and Spanish articles of
// 2,000, 20,000 and 200,000 words whose sentences never repeat and which hold accented words as
// such articles do, and over a hostile megabyte: unclosed tags and comments, 5,000 short
// paragraphs, no sentence marks and invalid bytes. Scoring runs under the database lock, so
// these times are time that every other command waits.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quality/categories.h"
#include "quality/quality.h"
#include "quality/varied_articles.h"
#include "scorer_inputs.h"

namespace {

using namespace qv;

// The phrase "koffiebonen kopen", which input_for sets as focus keyword, stands in none of these
// sentences; article() brings it in through its headings and its closing paragraph. A new sentence
// needs single spaces and none at its ends, since article() counts words by counting spaces.
const std::vector<std::string> k_sentences = {
    "Wie eenmaal versgebrande koffiebonen heeft geproefd, wil vaak niet meer terug.",
    "Het verschil zit vooral in de geur en in de zachte, volle smaak van de koffie.",
    "Let op de datum waarop de bonen gebrand zijn, want die zegt meer dan de houdbaarheid.",
    "Bewaar je bonen in een luchtdichte pot, op een donkere en koele plek in de keuken.",
    "Volgens onderzoek van de Universiteit Utrecht verliest gemalen koffie binnen 15 minuten "
    "een groot deel van zijn aroma.",
    "Kies daarom voor een lokale brander en maal pas vlak voor het zetten.",
    "Een goede molen kost tussen de 80 en 250 euro, afhankelijk van het type.",
    "Robusta is bitterder en geeft een dikkere crema dan arabica.",
    "Daarnaast speelt het water een grote rol: te hard water maakt de smaak vlak.",
    "Zo haal je elke ochtend het beste uit je kopje, ook zonder dure machine.",
    "In 2025 kocht een gemiddeld huishouden ruim 6 kilo koffie per jaar.",
    "Probeer eens een lichte branding van Ethiopische bonen voor een fruitige smaak.",
};

// An article of about `words` words: headings, paragraphs with blank lines, a list now and then.
std::string article(size_t words) {
    // Only the sentences count towards `words`; headings, list items and the conclusion come on
    // top. For 300 words the paragraphs add 59, 55, 52, 59, 55 and 52, so building stops at 332 in
    // the second section, before the first list, which comes in section 3. With 0 words only the
    // conclusion is left.
    std::string html;
    size_t counted = 0;
    // Runs on across paragraphs and sections, so the twelve sentences come round again every three
    // paragraphs instead of each paragraph opening with the same one.
    size_t s = 0;
    for (int section = 1; counted < words; ++section) {
        html += "<h2>Onderdeel " + std::to_string(section) + ": koffiebonen kopen</h2>\n\n";
        if (section % 3 == 0)
            html += "<h3>Tips voor thuis</h3>\n\n<ul><li>Maal vers</li><li>Weeg af</li></ul>\n\n";
        // The count is tested again before each paragraph, so a section may end early and the
        // article overshoots its target by less than one paragraph.
        for (int p = 0; p < 4 && counted < words; ++p) {
            html += "<p>";
            for (int k = 0; k < 4; ++k) {
                const std::string& sentence = k_sentences[s++ % k_sentences.size()];
                html += sentence + " ";
                // Spaces plus one gives the words: the first sentence has ten spaces and counts as
                // 11. The space that follows each sentence in the HTML is added apart from this
                // and does not count.
                counted +=
                    static_cast<size_t>(std::count(sentence.begin(), sentence.end(), ' ')) + 1;
            }
            html += "</p>\n\n";
        }
    }
    // Added after the loop, so an article of whatever size ends with this heading and names the
    // focus keyword in running text at least once.
    html += "<h2>Conclusie</h2>\n\n<p>Goede koffiebonen kopen hoeft niet duur te zijn.</p>\n";
    return html;
}

// Takes the text by value and moves it in, so a megabyte passed as a temporary is not copied
// again. The language is not set here and stays at the default of QualityInput, whereas
// varied_bench_input sets it.
QualityInput input_for(std::string content) {
    QualityInput in;
    in.content = std::move(content);
    in.title = "Koffiebonen kopen: waar let je op?";
    in.slug = "koffiebonen-kopen";
    in.excerpt = "Zo kies je goede bonen.";
    in.meta_title = "Koffiebonen kopen: de complete gids voor thuis";
    in.meta_description = "Koffiebonen kopen? Lees waar je op let bij branding, bewaren en malen, "
                          "en haal elke ochtend het beste uit je kopje koffie.";
    in.focus_keyword = "koffiebonen kopen";
    in.secondary_keywords = {"branding", "molen", "robusta"};
    in.faq_count = 3;
    in.has_cluster = true;
    return in;
}

// The preferred words all occur in the text that article() builds, while the forbidden one does
// not, so there the forbidden word is searched for without a hit.
ToneSettings tone() {
    ToneSettings t;
    t.formality = "casual";
    t.tone_descriptors = {"friendly", "expert"};
    t.forbidden_words = {"goedkoop"};
    t.preferred_vocabulary = {"vers", "smaak", "brander"};
    return t;
}

// The article and the tone settings are made before the loop, so only run_quality_checks is timed.
// The argument is the target word count for article(), not the exact length.
void BM_ScoreArticle(benchmark::State& state) {
    const QualityInput in = input_for(article(static_cast<size_t>(state.range(0))));
    const auto t = tone();
    for (auto _ : state) benchmark::DoNotOptimize(run_quality_checks(in, t, 70));
    // Read after the loop, when iterations() holds the number of rounds run. The size is in bytes
    // and includes the markup, so the throughput is for HTML and not for visible text.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.content.size()));
    state.counters["bytes"] = static_cast<double>(in.content.size());
}
BENCHMARK(BM_ScoreArticle)
    ->Arg(300)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);

// The text is hostile but the fields around it are the ordinary Dutch ones from input_for, so this
// run differs from BM_ScoreArticle in its content alone.
void BM_ScoreHostileMegabyte(benchmark::State& state) {
    const QualityInput in = input_for(bench::hostile_megabyte());
    const auto t = tone();
    for (auto _ : state) benchmark::DoNotOptimize(run_quality_checks(in, t, 70));
    state.counters["bytes"] = static_cast<double>(in.content.size());
}
BENCHMARK(BM_ScoreHostileMegabyte)->Unit(benchmark::kMillisecond);

// Generated text whose sentences never repeat, in Dutch, English, German and Spanish with
// accented words in each, so no cache of a sentence or a word is flattered by repetition and the
// checks take the path that real text in these languages takes. Every input field is set and the
// tone settings ask for each kind of test, so every category does its whole work.
QualityInput varied_bench_input(const std::string& language, size_t words) {
    const testing::Vocabulary& w = bench::accented_vocabulary(language);
    testing::ArticleOptions options;
    options.words = words;
    QualityInput in;
    in.language = language;
    // The second argument depends on the size alone: 4024 for 2,000 words and 22024 for 20,000. A
    // repeated run therefore asks for the article with the same arguments.
    in.content = testing::varied_article_html(w, 2024 + words, options);
    in.focus_keyword = w.topics.front();
    // The title ends with the focus keyword, and the meta title and meta description both start
    // with the title, so all three contain it.
    in.title = w.headings.front() + " " + w.topics.front();
    in.slug = w.topics.front();
    // Works on the slug's own copy, so the shared vocabulary keeps its spaces. Only spaces are
    // replaced; accented letters stay in the slug.
    std::replace(in.slug.begin(), in.slug.end(), ' ', '-');
    in.meta_title = in.title + ": " + w.objects.front();
    // The indexing here and in varied_bench_tone is unchecked: a vocabulary needs at least seven
    // objects, five tone words, two topics and two manners.
    in.meta_description = in.title + ", " + w.objects[1] + " " + w.manners.front() + " " +
                          w.objects[2] + " " + w.manners[1] + " " + w.objects[3] + ".";
    in.excerpt = w.subjects.front() + " " + w.verbs.front() + " " + w.objects.front();
    in.secondary_keywords = {w.objects[4], w.topics[1], w.objects[5]};
    in.faq_count = 3;
    in.has_cluster = true;
    return in;
}

// Forbidden and preferred words come from different places in the vocabulary, so no entry is
// picked for both lists.
ToneSettings varied_bench_tone(const std::string& language) {
    const testing::Vocabulary& w = bench::accented_vocabulary(language);
    ToneSettings t;
    t.formality = "professional";
    t.tone_descriptors = {"expert", "friendly", "professional", "authoritative", "conversational"};
    t.forbidden_words = {w.tone_words[0], w.tone_words[4]};
    t.preferred_vocabulary = {w.tone_words[1], w.tone_words[2], w.objects[6]};
    return t;
}

void BM_ScoreVaried(benchmark::State& state, const std::string& language) {
    const QualityInput in = varied_bench_input(language, static_cast<size_t>(state.range(0)));
    const ToneSettings t = varied_bench_tone(language);
    for (auto _ : state) benchmark::DoNotOptimize(run_quality_checks(in, t, 70));
    state.counters["bytes"] = static_cast<double>(in.content.size());
}
// The second macro argument becomes part of the benchmark's name, as in BM_ScoreVaried/nl/2000,
// and the third is passed on as `language`.
BENCHMARK_CAPTURE(BM_ScoreVaried, nl, std::string("nl"))
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScoreVaried, en, std::string("en"))
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScoreVaried, de, std::string("de"))
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScoreVaried, es, std::string("es"))
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

// Where the time of the varied article goes, per category, and how each category grows from
// 2,000 to 20,000 and 200,000 words.
const char* const k_varied_languages[] = {"nl", "en", "de", "es"};
// The first argument indexes k_varied_languages without a bounds check and the second is the word
// count: {2, 20000} times German at 20,000 words. The check receives the tone settings even where
// it ignores them, so one template serves all the categories.
template <typename F> void varied_category(benchmark::State& state, F check) {
    const std::string language = k_varied_languages[state.range(0)];
    const QualityInput in = varied_bench_input(language, static_cast<size_t>(state.range(1)));
    const ToneSettings t = varied_bench_tone(language);
    for (auto _ : state) benchmark::DoNotOptimize(check(in, t));
}
void BM_Varied_AiDetection(benchmark::State& s) {
    varied_category(s, [](const QualityInput& in, const ToneSettings&) {
        return ai_detection_check(in.content);
    });
}
void BM_Varied_Seo(benchmark::State& s) {
    varied_category(
        s, [](const QualityInput& in, const ToneSettings&) { return seo_score_check(in); });
}
// The 2026 is fixed here and in BM_Typical_Eeat, so both time the check with the same second
// argument.
void BM_Varied_Eeat(benchmark::State& s) {
    varied_category(s, [](const QualityInput& in, const ToneSettings&) {
        return eeat_compliance_check(in, 2026);
    });
}
void BM_Varied_Readability(benchmark::State& s) {
    varied_category(s, [](const QualityInput& in, const ToneSettings&) {
        return readability_check(in.content);
    });
}
void BM_Varied_Completeness(benchmark::State& s) {
    varied_category(s, [](const QualityInput& in, const ToneSettings&) {
        return content_completeness_check(in);
    });
}
// The one varied category that uses the tone settings; the others leave that parameter unnamed.
void BM_Varied_Tone(benchmark::State& s) {
    varied_category(s, [](const QualityInput& in, const ToneSettings& t) {
        return tone_of_voice_check(in.content, t);
    });
}
void BM_Varied_Density(benchmark::State& s) {
    varied_category(s, [](const QualityInput& in, const ToneSettings&) {
        return information_density_check(in.content);
    });
}
// The first argument is the language (0 Dutch, 1 English, 2 German, 3 Spanish), the second the
// words.
void varied_sizes(benchmark::internal::Benchmark* b) {
    // The order of the lists must match varied_category, which reads the language first. Four
    // languages times three sizes give twelve runs per category. A new language needs an entry in
    // k_varied_languages as well as an index here.
    b->ArgsProduct({{0, 1, 2, 3}, {2000, 20000, 200000}});
}
BENCHMARK(BM_Varied_AiDetection)->Apply(varied_sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Varied_Seo)->Apply(varied_sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Varied_Eeat)->Apply(varied_sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Varied_Readability)->Apply(varied_sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Varied_Completeness)->Apply(varied_sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Varied_Tone)->Apply(varied_sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Varied_Density)->Apply(varied_sizes)->Unit(benchmark::kMicrosecond);

// Where the time of the typical article goes.
template <typename F> void per_category(benchmark::State& state, F check) {
    // Builds the same input as BM_ScoreArticle does for the same argument, so a category's time
    // can be set beside the whole score.
    const QualityInput in = input_for(article(static_cast<size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(check(in));
}
void BM_Typical_AiDetection(benchmark::State& s) {
    per_category(s, [](const QualityInput& in) { return ai_detection_check(in.content); });
}
void BM_Typical_Seo(benchmark::State& s) {
    per_category(s, [](const QualityInput& in) { return seo_score_check(in); });
}
void BM_Typical_Eeat(benchmark::State& s) {
    per_category(s, [](const QualityInput& in) { return eeat_compliance_check(in, 2026); });
}
void BM_Typical_Readability(benchmark::State& s) {
    per_category(s, [](const QualityInput& in) { return readability_check(in.content); });
}
void BM_Typical_Completeness(benchmark::State& s) {
    per_category(s, [](const QualityInput& in) { return content_completeness_check(in); });
}
// The settings are made once, outside the timed loop. The lambda holds them by reference, which is
// sound because per_category finishes before `t` goes out of scope.
void BM_Typical_Tone(benchmark::State& s) {
    const auto t = tone();
    per_category(s, [&](const QualityInput& in) { return tone_of_voice_check(in.content, t); });
}
void BM_Typical_Density(benchmark::State& s) {
    per_category(s, [](const QualityInput& in) { return information_density_check(in.content); });
}
// These times are in microseconds while BM_ScoreArticle reports milliseconds, so convert before
// comparing them.
BENCHMARK(BM_Typical_AiDetection)->Arg(300)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Typical_Seo)->Arg(300)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Typical_Eeat)->Arg(300)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Typical_Readability)->Arg(300)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Typical_Completeness)->Arg(300)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Typical_Tone)->Arg(300)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Typical_Density)->Arg(300)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace. The BENCHMARK lines above
// register their runs during static initialisation, before main starts.
BENCHMARK_MAIN();
