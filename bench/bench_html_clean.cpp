// The clean-up of model-written article HTML over a typical 2,000-word article (headings,
// paragraphs with links and emphasis, a list, a table, a figure, the FAQ block), the same
// article carrying a 200 KB inline picture, and the article with a hostile tag in every
// paragraph. It runs once per generation run at the clean_html step and once when the article
// is stored.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/html_clean.h"

namespace {

const char* const k_sentences[] = {
    "Wie eenmaal versgebrande koffiebonen heeft geproefd, wil vaak niet meer terug.",
    "Het verschil zit vooral in de geur en in de <strong>zachte, volle smaak</strong> van de "
    "koffie.",
    "Let op de datum waarop de bonen gebrand zijn, want die zegt meer dan de houdbaarheid.",
    "Volgens <a href=\"https://www.consumentenbond.example/koffie\" target=\"_blank\" "
    "rel=\"noopener nofollow\">de Consumentenbond</a> verliest gemalen koffie snel aroma.",
    "Kies daarom voor een <em>lokale brander</em> en maal pas vlak voor het zetten.",
    "Een goede molen kost tussen de 80 en 250 euro, afhankelijk van het type &amp; merk.",
    "Lees ook <a href=\"/koffiemolens\">onze gids over koffiemolens</a> voor meer tips.",
    "Daarnaast speelt het water een grote rol: te hard water maakt de smaak vlak.",
};

std::string article(size_t words, const std::string& extra_per_paragraph) {
    std::string html = "<h1>Koffiebonen kopen</h1>\n<p class=\"featured-snippet\">Vers gebrand, "
                       "heel en luchtdicht bewaard.</p>\n";
    size_t counted = 0;
    size_t s = 0;
    for (int section = 1; counted < words; ++section) {
        html += "<h2>Onderdeel " + std::to_string(section) + "</h2>\n";
        if (section % 3 == 0)
            html += "<ul><li>Maal vers</li><li>Weeg af</li><li>Gebruik zacht water</li></ul>\n";
        if (section == 4)
            html += "<table><thead><tr><th>Molen</th><th>Prijs</th></tr></thead><tbody><tr><td>"
                    "Hand</td><td>&euro; 40</td></tr><tr><td>Elektrisch</td><td>&euro; 150</td>"
                    "</tr></tbody></table>\n";
        for (int p = 0; p < 3 && counted < words; ++p) {
            html += "<p>";
            for (int k = 0; k < 4; ++k) {
                const std::string sentence = k_sentences[s++ % std::size(k_sentences)];
                html += sentence + " ";
                counted += static_cast<size_t>(std::count(sentence.begin(), sentence.end(), ' '));
            }
            html += extra_per_paragraph + "</p>\n";
        }
    }
    html += "<div class=\"faq-section\" itemscope itemtype=\"https://schema.org/FAQPage\">";
    for (int q = 0; q < 5; ++q)
        html += "<div itemscope itemprop=\"mainEntity\" itemtype=\"https://schema.org/Question\">"
                "<h3 itemprop=\"name\">Hoe lang blijven bonen vers?</h3><div itemscope "
                "itemprop=\"acceptedAnswer\" itemtype=\"https://schema.org/Answer\"><p "
                "itemprop=\"text\">Ongeveer vier weken na het branden.</p></div></div>";
    return html + "</div>\n";
}

std::string figure(size_t base64_bytes) {
    return "\n<figure class=\"article-image\"><img src=\"data:image/webp;base64," +
           std::string(base64_bytes, 'Q') +
           "\" alt=\"Koffiebonen &amp; molen\" loading=\"lazy\" /><figcaption>Vers "
           "gebrand</figcaption></figure>\n";
}

void run(benchmark::State& state, const std::string& html) {
    for (auto _ : state) benchmark::DoNotOptimize(qv::clean_article_html(html));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
    state.counters["bytes"] = static_cast<double>(html.size());
}

void BM_CleanTypicalArticle(benchmark::State& state) {
    run(state, article(2000, "") + figure(0));
}
BENCHMARK(BM_CleanTypicalArticle)->Unit(benchmark::kMicrosecond);

void BM_CleanArticleWithInlinePicture(benchmark::State& state) {
    run(state, article(2000, "") + figure(200 * 1024));
}
BENCHMARK(BM_CleanArticleWithInlinePicture)->Unit(benchmark::kMicrosecond);

void BM_CleanArticleWithHostileMarkup(benchmark::State& state) {
    run(state, article(2000, "<img src=\"x.png\" onerror=\"steal()\"><script>steal()</script>"
                             "<a href=\"javascript:steal()\">x</a><span style=\"a\">y</span>"));
}
BENCHMARK(BM_CleanArticleWithHostileMarkup)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
