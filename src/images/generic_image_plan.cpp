#include "images/generic_image_plan.h"

#include <array>

namespace qv {

namespace {

// One language's caption templates. Their order follows the prompts: close-up, scene in use,
// detailed view.
struct CaptionRow {
    std::string_view language;
    std::array<const char*, 3> captions;
};

constexpr CaptionRow k_caption_rows[] = {
    {"en", {"A close-up view of %s", "An overview of %s in practice", "A detailed look at %s"}},
    {"de",
     {"Eine Nahaufnahme von %s", "Ein Überblick über %s in der Praxis",
      "Ein detaillierter Blick auf %s"}},
    {"fr",
     {"Une vue rapprochée de %s", "Un aperçu de %s en pratique", "Un regard détaillé sur %s"}},
    {"es",
     {"Una vista de cerca de %s", "Una visión general de %s en la práctica",
      "Una mirada detallada a %s"}},
    {"pt",
     {"Uma visão de perto de %s", "Uma visão geral de %s na prática",
      "Um olhar detalhado sobre %s"}},
    {"it",
     {"Una vista ravvicinata di %s", "Una panoramica di %s nella pratica",
      "Uno sguardo dettagliato su %s"}},
};

// Kept outside the table because it is the starting value that a matching row replaces.
constexpr std::array<const char*, 3> k_dutch_captions = {"Een close-up beeld van %s",
                                                         "Een overzicht van %s in de praktijk",
                                                         "Een gedetailleerd beeld van %s"};

} // namespace

std::vector<std::string> fill_caption_templates(const std::vector<std::string>& templates,
                                                const std::string& subject) {
    std::vector<std::string> out;
    for (const std::string& text : templates) {
        std::string filled;
        size_t start = 0;
        // Searches the template and not the growing result, so a subject that itself contains "%s"
        // is copied as it is. With "An overview of %s in practice" and "tea", the mark is found at
        // 15, the copy resumes at 17, and the last push adds " in practice". A template without
        // the mark passes through unchanged.
        for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", start)) {
            filled += text.substr(start, at - start) + subject;
            start = at + 2;
        }
        out.push_back(filled + text.substr(start));
    }
    return out;
}

Json generic_image_plan(const std::string& fallback_subject, const std::string& preferred_subject,
                        std::string_view language) {
    const std::string& subject = preferred_subject.empty() ? fallback_subject : preferred_subject;
    std::array<const char*, 3> row = k_dutch_captions;
    // The whole code must match in lower case, so "en" finds its row but "en-GB" keeps the Dutch
    // captions.
    for (const CaptionRow& candidate : k_caption_rows)
        if (candidate.language == language) row = candidate.captions;
    const std::vector<std::string> captions =
        fill_caption_templates({row.begin(), row.end()}, subject);
    // The prompts stay English whatever the language; only the captions vary with it.
    const std::vector<std::string> prompts = {
        "Close-up detail photograph of " + subject +
            ". Photorealistic, natural soft lighting, shallow depth of field, warm tones. Focus "
            "on textures and details that make the subject visually interesting.",
        "Wide-angle lifestyle photograph showing " + subject +
            " in a natural everyday environment. Bright natural daylight, clean composition, "
            "warm and inviting atmosphere.",
        "Top-down or angled view of " + subject +
            " with complementary elements arranged around it. Studio-quality lighting, modern "
            "minimalist styling, neutral background.",
    };
    return Json{{"body_captions", captions}, {"body_prompts", prompts}};
}

} // namespace qv
