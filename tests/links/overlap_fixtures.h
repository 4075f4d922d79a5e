#pragma once
// Candidate lists for the overlap sweep and report: many items over a small vocabulary, with
// near-duplicates that differ by word order, letter case, plural endings, stopwords and one
// word more or less, so that every threshold is met, missed and hit exactly.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "records/record_types.h"

namespace qv::testing {

inline std::vector<OverlapCandidate> random_candidates(size_t n, uint32_t seed) {
    static const std::vector<std::string> k_words = [] {
        std::vector<std::string> out;
        const char* roots[] = {"koffie",  "bonen",  "molen",  "espresso", "filter", "melk",
                               "thee",    "beker",  "water",  "branden",  "malen",  "zetten",
                               "grinder", "coffee", "kettle", "barista",  "crema",  "latte",
                               "cold",    "brew",   "roast",  "dark",     "light",  "arabica"};
        for (const char* root : roots) {
            out.emplace_back(root);
            out.push_back(std::string(root) + "s");
        }
        for (int i = 0; i < 150; ++i) out.push_back("woord" + std::to_string(i));
        return out;
    }();
    static const std::vector<std::string> k_noise = {"de", "het",   "voor", "How", "to",
                                                     "a",  "guide", "Tips", "5g",  "x"};
    std::mt19937 random(seed);
    auto pick = [&](size_t size) {
        return std::uniform_int_distribution<size_t>(0, size - 1)(random);
    };
    auto phrase = [&](size_t words) {
        std::vector<std::string> out;
        for (size_t i = 0; i < words; ++i) out.push_back(k_words[pick(k_words.size())]);
        return out;
    };
    auto join = [](const std::vector<std::string>& words) {
        std::string out;
        for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
        return out;
    };
    // A variant: shuffled, sometimes upper-cased, a stopword added, a word dropped or added.
    auto vary = [&](std::vector<std::string> words) {
        std::shuffle(words.begin(), words.end(), random);
        const size_t how = pick(6);
        if (how == 0 && words.size() > 1) words.pop_back();
        if (how == 1) words.push_back(k_words[pick(k_words.size())]);
        if (how == 2) words.insert(words.begin(), k_noise[pick(k_noise.size())]);
        if (how == 3 && !words.empty())
            words.front()[0] =
                static_cast<char>(std::toupper(static_cast<unsigned char>(words.front()[0])));
        return words;
    };

    std::vector<OverlapCandidate> out;
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> bases;
    const char* statuses[] = {"published", "draft",   "pending",
                              "failed",    "writing", "pending_approval"};
    for (size_t i = 0; i < n; ++i) {
        std::vector<std::string> keyword, title;
        const size_t how = pick(10);
        if (!bases.empty() && how < 5) {
            const auto& base = bases[pick(bases.size())];
            keyword = vary(base.first);
            title = how < 3 ? base.second : vary(base.second);
        } else if (how == 5) {
            keyword = {k_noise[pick(k_noise.size())]}; // often no token at all
            title = phrase(1 + pick(6));
        } else {
            keyword = phrase(1 + pick(4));
            title = phrase(2 + pick(8));
            bases.emplace_back(keyword, title);
        }
        OverlapCandidate c;
        c.kind = pick(3) == 0 ? "article" : "planned";
        c.id = static_cast<int64_t>(1 + pick(n / 2 + 1)); // ids repeat: ties in the sweep's order
        c.status = statuses[pick(6)];
        c.focus_keyword = join(keyword);
        c.title = join(title);
        out.push_back(std::move(c));
    }
    return out;
}

// Titles as a site about one subject gathers them, half English and half Dutch: each drawn from
// a few patterns over small word lists, so that most titles share words with many others and
// the pairs' scores spread over every level; a few are repeated word for word.
inline std::vector<OverlapCandidate> alike_candidates(size_t n, uint32_t seed) {
    struct Language {
        std::vector<std::string> starts, things, whats, whos, ends;
    };
    static const Language k_languages[] = {
        {{"Best", "Cheap", "Quiet", "Compact", "Smart", "Electric"},
         {"coffee grinder", "espresso machine", "milk frother", "kettle", "coffee beans",
          "French press", "moka pot", "café crème maker"},
         {"buying guide", "review", "comparison", "tips", "mistakes to avoid", "test"},
         {"for beginners", "for home", "for the office", "under 100 euros", "for baristas"},
         {"2026", "this year", "explained", "in 5 steps", ""}},
        {{"Beste", "Goedkope", "Stille", "Compacte", "Slimme", "Elektrische"},
         {"koffiemolen", "espressomachine", "melkopschuimer", "waterkoker", "koffiebonen",
          "cafetière", "percolator", "crème-brûlée brander"},
         {"koopgids", "review", "vergelijking", "tips", "fouten om te vermijden", "test"},
         {"voor beginners", "voor thuis", "voor op kantoor", "onder 100 euro", "voor barista's"},
         {"2026", "dit jaar", "uitgelegd", "in 5 stappen", ""}},
    };
    std::mt19937 random(seed);
    auto pick = [&](const std::vector<std::string>& list) -> const std::string& {
        return list[std::uniform_int_distribution<size_t>(0, list.size() - 1)(random)];
    };
    std::vector<OverlapCandidate> out;
    for (size_t i = 0; i < n; ++i) {
        const Language& l = k_languages[i % 2];
        OverlapCandidate c;
        if (i > 10 && random() % 50 == 0) {
            c = out[random() % out.size()];
        } else {
            const std::string& thing = pick(l.things);
            c.focus_keyword = thing + (random() % 3 == 0 ? " " + pick(l.whats) : "");
            c.title = pick(l.starts) + " " + thing + ": " + pick(l.whats) + " " + pick(l.whos) +
                      " " + pick(l.ends);
        }
        c.id = static_cast<int64_t>(i + 1);
        c.kind = i % 11 == 0 ? "planned" : "article";
        c.status = c.kind == "planned" ? "pending" : "published";
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace qv::testing
