/*
 * Loads the .html files of the corpus folder as pairs of file name and raw bytes, for tests that
 * want real articles beside made-up ones.
 */
#pragma once
// The corpus of hand-written Dutch and English articles under tests/quality/corpus.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qv::testing {

struct CorpusArticle {
    std::string name;
    std::string html;
};

inline std::vector<CorpusArticle> corpus_articles() {
    std::vector<CorpusArticle> out;
    // QV_SOURCE_DIR has to be defined by the build. A missing folder makes the iterator below
    // throw.
    const std::filesystem::path folder =
        std::filesystem::path(QV_SOURCE_DIR) / "tests" / "quality" / "corpus";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".html") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        out.push_back({entry.path().filename().string(), text.str()});
    }
    // Directory order is unspecified, so sorting by name keeps runs comparable.
    std::sort(out.begin(), out.end(),
              [](const CorpusArticle& a, const CorpusArticle& b) { return a.name < b.name; });
    return out;
}

} // namespace qv::testing
