// The readability category: Flesch-Douma reading ease, sentence length, paragraph length and
// transition words.

#include "quality/categories.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unicode/utf8.h>

#include "platform/ascii.h"
#include "platform/text.h"
#include "quality/article_text.h"
#include "quality/phrases.h"
#include "quality/text_analysis.h"

namespace qv {

namespace {

// Turns an article into one readability score by adding the points of up to four measurements and
// holding the sum between 70 and 100. The checks read their text, sentences, paragraphs and word
// count from one ArticleText, so the parts describe the same text. Transition words are found in
// two stages fed by this one table: a cheap phrase scan picks candidates, and a Unicode-aware
// pattern settles the doubtful ones. Both stages need lower-cased text, because the entries are
// lower-case and nothing folds case later. The letter table, phrase set and pattern are built on
// first use and then kept.
constexpr std::array<std::string_view, 205> k_transition_words = {"daarom",
                                                                  "omdat",
                                                                  "want",
                                                                  "dus",
                                                                  "maar",
                                                                  "echter",
                                                                  "hoewel",
                                                                  "terwijl",
                                                                  "waardoor",
                                                                  "hierdoor",
                                                                  "verder",
                                                                  "ook",
                                                                  "daarnaast",
                                                                  "bovendien",
                                                                  "tevens",
                                                                  "namelijk",
                                                                  "immers",
                                                                  "bijvoorbeeld",
                                                                  "ten eerste",
                                                                  "ten tweede",
                                                                  "ten slotte",
                                                                  "tot slot",
                                                                  "vervolgens",
                                                                  "allereerst",
                                                                  "daarna",
                                                                  "enerzijds",
                                                                  "anderzijds",
                                                                  "toch",
                                                                  "zodoende",
                                                                  "kortom",
                                                                  "samenvattend",
                                                                  "concluderend",
                                                                  "overigens",
                                                                  "tenminste",
                                                                  "althans",
                                                                  "mits",
                                                                  "zodra",
                                                                  "tenzij",
                                                                  "wel",
                                                                  "nog",
                                                                  "dan",
                                                                  "al",
                                                                  "zo",
                                                                  "zelfs",
                                                                  "indien",
                                                                  "wanneer",
                                                                  "but",
                                                                  "so",
                                                                  "yet",
                                                                  "still",
                                                                  "while",
                                                                  "since",
                                                                  "because",
                                                                  "though",
                                                                  "then",
                                                                  "when",
                                                                  "if",
                                                                  "both",
                                                                  "either",
                                                                  "neither",
                                                                  "whether",
                                                                  "also",
                                                                  "however",
                                                                  "therefore",
                                                                  "furthermore",
                                                                  "moreover",
                                                                  "although",
                                                                  "nevertheless",
                                                                  "consequently",
                                                                  "additionally",
                                                                  "meanwhile",
                                                                  "nonetheless",
                                                                  "similarly",
                                                                  "likewise",
                                                                  "accordingly",
                                                                  "hence",
                                                                  "thus",
                                                                  "indeed",
                                                                  "specifically",
                                                                  "notably",
                                                                  "particularly",
                                                                  "finally",
                                                                  "subsequently",
                                                                  "ultimately",
                                                                  "essentially",
                                                                  "importantly",
                                                                  "overall",
                                                                  "regardless",
                                                                  "alternatively",
                                                                  "otherwise",
                                                                  "typically",
                                                                  "generally",
                                                                  "usually",
                                                                  "obviously",
                                                                  "clearly",
                                                                  "certainly",
                                                                  "naturally",
                                                                  "fortunately",
                                                                  "unfortunately",
                                                                  "interestingly",
                                                                  "for example",
                                                                  "for instance",
                                                                  "in addition",
                                                                  "in fact",
                                                                  "in contrast",
                                                                  "in particular",
                                                                  "as a result",
                                                                  "on the other hand",
                                                                  "in other words",
                                                                  "in conclusion",
                                                                  "at the same time",
                                                                  "of course",
                                                                  "after all",
                                                                  "even though",
                                                                  "as well",
                                                                  "not only",
                                                                  "rather than",
                                                                  "due to",
                                                                  "because of",
                                                                  "in order to",
                                                                  "such as",
                                                                  "as such",
                                                                  "that said",
                                                                  "having said",
                                                                  "with that",
                                                                  "to this end",
                                                                  "keep in mind",
                                                                  "it is worth",
                                                                  "worth noting",
                                                                  "this means",
                                                                  "this is",
                                                                  "that is",
                                                                  "this way",
                                                                  "in this case",
                                                                  "as mentioned",
                                                                  "pero",
                                                                  "porque",
                                                                  "aunque",
                                                                  "también",
                                                                  "además",
                                                                  "sin embargo",
                                                                  "por lo tanto",
                                                                  "por ejemplo",
                                                                  "en conclusión",
                                                                  "no obstante",
                                                                  "de hecho",
                                                                  "por otra parte",
                                                                  "en cambio",
                                                                  "finalmente",
                                                                  "en primer lugar",
                                                                  "generalmente",
                                                                  "mientras",
                                                                  "cuando",
                                                                  "desde",
                                                                  "aber",
                                                                  "auch",
                                                                  "weil",
                                                                  "wenn",
                                                                  "denn",
                                                                  "noch",
                                                                  "dann",
                                                                  "schon",
                                                                  "deshalb",
                                                                  "jedoch",
                                                                  "obwohl",
                                                                  "außerdem",
                                                                  "darüber hinaus",
                                                                  "zum beispiel",
                                                                  "folglich",
                                                                  "dennoch",
                                                                  "schließlich",
                                                                  "zunächst",
                                                                  "einerseits",
                                                                  "andererseits",
                                                                  "tatsächlich",
                                                                  "insbesondere",
                                                                  "allerdings",
                                                                  "grundsätzlich",
                                                                  "dabei",
                                                                  "dadurch",
                                                                  "daher",
                                                                  "mais",
                                                                  "car",
                                                                  "donc",
                                                                  "puis",
                                                                  "aussi",
                                                                  "cependant",
                                                                  "toutefois",
                                                                  "néanmoins",
                                                                  "par conséquent",
                                                                  "parce que",
                                                                  "bien que",
                                                                  "de plus",
                                                                  "par exemple",
                                                                  "en conclusion",
                                                                  "en fait",
                                                                  "en revanche",
                                                                  "premièrement",
                                                                  "deuxièmement",
                                                                  "finalement",
                                                                  "évidemment",
                                                                  "puisque",
                                                                  "lorsque",
                                                                  "quand",
                                                                  "depuis"};

// The letters a word keeps for the syllable count: the complement of the class
// "[^a-zA-Zàáâãäåæçèéêëìíîïðñòóôõöùúûüýþÿ]". Everything else, capital accented letters
// included, is removed before lower-casing.
constexpr std::u32string_view k_kept_accented = U"àáâãäåæçèéêëìíîïðñòóôõöùúûüýþÿ";
// Of the kept accented letters, ç, ð, ñ, þ and ÿ are absent here and so count as consonants.
// reading_kinds looks up just the accented letters in this list; its ASCII vowels come from a
// literal of its own, so a change to the plain vowels must be made there too.
constexpr std::u32string_view k_vowels = U"aeiouyàáâãäåæèéêëìíîïòóôõöùúûüý";

// Puts a backslash before each regex metacharacter so that an entry matches as plain text. The
// bytes of an accented letter are all 0x80 or above, match none of these characters and pass
// through unchanged. A hyphen needs no escape, since the result is used outside a character class.
std::string escape_literal(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// What each code point below U+0100 is to the reading ease: white space, a letter the syllable
// count keeps (a vowel or not), or neither. ASCII capitals count as their lower case; the kept
// accented letters are lower case already, so lower-casing them is ASCII work.
constexpr uint8_t k_dropped = 0;
// The kinds exclude each other, so one table lookup per character tells measure_reading_ease both
// where words end and what their letters are.
constexpr uint8_t k_consonant = 1;
constexpr uint8_t k_vowel = 2;
constexpr uint8_t k_blank = 3;
// Built once, on the first call, and shared by later calls. For example 'e', 'E' and 'é' are
// vowels, 'b' and 'ñ' are consonants, while 'É', digits and punctuation are dropped.
const std::array<uint8_t, 0x100>& reading_kinds() {
    static const std::array<uint8_t, 0x100> kinds = [] {
        // Zero-filling makes every entry k_dropped, which is why that kind must stay 0: the loops
        // below set just the letters and blanks.
        std::array<uint8_t, 0x100> out{};
        for (char c = 'a'; c <= 'z'; ++c) {
            const bool vowel = std::string_view("aeiouy").find(c) != std::string_view::npos;
            out[static_cast<unsigned char>(c)] = vowel ? k_vowel : k_consonant;
            // The capital takes over the kind just stored for its lower-case letter, so the text
            // never has to be lower-cased for the syllable count.
            out[static_cast<unsigned char>(c - 'a' + 'A')] = out[static_cast<unsigned char>(c)];
        }
        // The code point itself is the index, and operator[] does no range check; the
        // static_assert after this function keeps the list below U+0100.
        for (char32_t c : k_kept_accented)
            out[c] = k_vowels.find(c) != std::u32string_view::npos ? k_vowel : k_consonant;
        // The string_view leaves out the literal's closing NUL. Looping over the bare literal
        // would mark byte 0 as a blank too, and a NUL would then split words.
        for (char c : std::string_view(" \t\n\v\f\r")) out[static_cast<unsigned char>(c)] = k_blank;
        // Blanks above ASCII but below U+0100 must be entered here, because measure_reading_ease
        // asks is_white_space itself only from U+0100 up.
        for (char32_t c = 0x80; c < 0x100; ++c)
            if (is_white_space(c)) out[c] = k_blank;
        return out;
    }();
    return kinds;
}
// A letter from U+0100 up would be written past the end of the table, and measure_reading_ease
// would drop it anyway, since it looks letters up only below that limit. Adding such a letter
// therefore needs a change in both places.
static_assert(std::all_of(k_kept_accented.begin(), k_kept_accented.end(),
                          [](char32_t c) { return c < 0x100; }));

// The common start of each part of the report. Callers add their measured value and target, then
// read the points back from the same object for the total, so the reported points and the score
// cannot drift apart.
Json band(bool passed, int points) {
    return Json{{"passed", passed}, {"points", points}};
}

// `text` is valid UTF-8. The words are the non-empty pieces between runs of white space, read
// in the same pass as their letters.
ReadingEase measure_reading_ease(std::string_view text, size_t sentences) {
    ReadingEase out;
    // Kept as given, even when it is 0; the formula below applies its own minimum of 1.
    out.sentences = sentences;
    const std::array<uint8_t, 0x100>& kinds = reading_kinds();
    // The word being read: its kept letters and vowel groups, and whether its last kept letter
    // was a vowel. A word of fewer than 3 kept letters, or without a vowel, has 1 syllable.
    bool in_word = false;
    size_t letters = 0;
    size_t groups = 0;
    bool previous_vowel = false;
    // Closes the current word, if there is one, and resets the state for the next. Outside a word
    // it does nothing, so a run of several blanks, or blanks at the start or end of the text, adds
    // no empty words.
    auto end_word = [&] {
        if (!in_word) return;
        ++out.words;
        // Syllables are groups of adjacent vowels: "readability" has ea, a, i, i and y, so 5. "io"
        // has just 2 kept letters and counts 1, "123" has none and counts 1, and "hmm" has no
        // vowel group and is raised to 1. Each word thus adds at least one syllable.
        out.syllables += letters < 3 ? 1 : std::max<size_t>(groups, 1);
        in_word = false;
        letters = 0;
        groups = 0;
        previous_vowel = false;
    };
    const auto length = static_cast<int32_t>(text.size());
    // The header has no increment: each branch below must move i past the character it reads, by
    // ++i for ASCII or through U8_NEXT, which advances i over the whole sequence.
    for (int32_t i = 0; i < length;) {
        const auto byte = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
        uint8_t kind;
        if (byte < 0x80) {
            ++i;
            kind = kinds[byte];
        } else {
            UChar32 c;
            U8_NEXT(text.data(), i, length, c);
            // U8_NEXT gives a negative c for an ill-formed sequence, which would pass the test
            // below 0x100 and index outside the table. This is why the text must be valid UTF-8 on
            // entry; reading_ease cleans its argument for that reason.
            kind = c < 0x100                                  ? kinds[static_cast<size_t>(c)]
                   : is_white_space(static_cast<char32_t>(c)) ? k_blank
                                                              : k_dropped;
        }
        if (kind == k_blank) {
            end_word();
            continue;
        }
        // Set before dropped characters are skipped, so a piece made only of digits or
        // punctuation, such as a lone dash between blanks, is still a word.
        in_word = true;
        // Leaves previous_vowel alone, as if the character had been removed beforehand: the two
        // vowels in "co-op" touch and form one group, so the word counts 1 syllable.
        if (kind == k_dropped) continue;
        const bool vowel = kind == k_vowel;
        ++letters;
        // Counts a group at its first vowel, so the second "e" of "idee" adds nothing and the word
        // has 2 groups.
        if (vowel && !previous_vowel) ++groups;
        previous_vowel = vowel;
    }
    // Text that does not end in a blank leaves its last word open; without this call that word and
    // its syllables would be lost.
    end_word();
    // Without words there is nothing to divide by, and the score keeps the value it was
    // initialised with.
    if (out.words > 0) {
        const double w = static_cast<double>(out.words);
        // Text in which no sentence was recognised is treated as a single sentence, which avoids
        // dividing by zero.
        const double s = static_cast<double>(std::max<size_t>(out.sentences, 1));
        // Longer sentences and longer words both lower the score. With 100 words, 5 sentences and
        // 160 syllables it is 206.835 - 0.93 * 20 - 77 * 1.6 = 65.035. The result is not limited
        // to 0-100: many syllables per word can make it negative.
        out.score = 206.835 - 0.93 * (w / s) - 77 * (static_cast<double>(out.syllables) / w);
    }
    return out;
}

} // namespace

// Matches any table entry standing as a whole word. It has no case-insensitive flag, so callers
// must pass lower-cased text.
const Regex& transition_word_pattern() {
    static const Regex pattern = [] {
        // The group makes both word boundaries apply to each alternative; without it the first
        // would bind to the first entry alone and the last to the last entry alone. The order of
        // the entries does not matter, because the pattern is only asked whether it matches, and
        // "dan" failing at the boundary in "dann" lets the later entry be tried.
        std::string p = "\\b(?:";
        for (size_t i = 0; i < k_transition_words.size(); ++i) {
            if (i > 0) p += '|';
            // No entry may be empty. If the array's size were larger than its list, the extra
            // elements would be empty strings, an empty alternative would match at any word
            // boundary, and PhraseSet does not accept empty phrases.
            p += escape_literal(k_transition_words[i]);
        }
        p += ")\\b";
        return compile_check_pattern(p);
    }();
    return pattern;
}

// Every entry begins and ends with a letter. A sentence without a candidate occurrence cannot
// match and skips the pattern, which is slow to run (a Unicode word boundary and 205
// alternatives at every position); any other sentence gets the pattern's own answer.
const PhraseSet& transition_entries() {
    // Built from the same table as the pattern, and it must stay so: an entry known to the pattern
    // alone would never be found, because a sentence without a candidate here is rejected before
    // the pattern runs.
    static const PhraseSet entries(k_transition_words);
    return entries;
}

// Expects one sentence, already lower-cased. One candidate is enough to go on, so the search stops
// there. "maart" holds "maar" followed by an ASCII letter and is no candidate; in "alé" the "al"
// is one, because é is not ASCII, and the pattern then turns it down.
bool has_transition_word(std::string_view lower_sentence) {
    return whole_word_candidates(transition_entries(), lower_sentence, 1) > 0 &&
           transition_word_pattern().is_match(lower_sentence);
}

namespace {

// How many sentences hold a transition word. Where the sentences lower-case in place, the
// candidates of all of them are found in one pass over the lower-cased text, with the same
// neighbour test as within each sentence alone: a sentence's neighbours in the text are blanks
// or sentence marks, no word characters.
size_t sentences_with_transition(const ArticleText& article) {
    const std::vector<std::string_view>& sentences = article.sentences();
    // Without usable offsets into the lower-cased text, each sentence is lower-cased and tested by
    // itself.
    if (!article.lowers_in_place()) {
        size_t n = 0;
        for (std::string_view sentence : sentences)
            if (has_transition_word(to_lower(sentence))) ++n;
        return n;
    }
    const std::string& text = article.text();
    const std::string_view lower = article.lower();
    // Byte ranges of the sentences within the lower-cased text, end exclusive, at the same index
    // as their sentence. The scan below moves through them with a cursor that never goes back, so
    // they must stay in text order.
    std::vector<std::pair<size_t, size_t>> ranges;
    ranges.reserve(sentences.size());
    for (std::string_view s : sentences) {
        // The subtraction is valid because the sentences are views into article.text(); views into
        // a copy would give meaningless offsets. lower_offset then translates the position, so
        // offsets of one text are never applied to the other directly.
        const auto begin = static_cast<size_t>(s.data() - text.data());
        ranges.emplace_back(article.lower_offset(begin), article.lower_offset(begin + s.size()));
    }
    // Per sentence: 0 no candidate, 1 a candidate beside a character outside ASCII (whether that
    // is a word character is the pattern's to say), 2 a candidate between ASCII non-word
    // characters or the sentence's ends. Every entry begins and ends with a letter, so such an
    // occurrence has a word boundary on both sides: the pattern matches there.
    enum : char { None, Unsure, Certain };
    std::vector<char> found(sentences.size(), None);
    // The first sentence that does not end before the current occurrence does. Occurrences arrive
    // in order of their end, so this index only grows and the whole scan needs one walk over the
    // sentences.
    size_t k = 0;
    transition_entries().for_each_occurrence(lower, [&](size_t begin, size_t end, size_t) {
        while (k < ranges.size() && ranges[k].second < end) ++k;
        // The occurrence ends after the last sentence, and so will all later ones; answering false
        // stops the scan.
        if (k == ranges.size()) return false;
        const auto [from, to] = ranges[k];
        // An occurrence that starts before the sentence lies partly outside it and does not count:
        // with sentences at 0-10 and 12-30, one at 8-13 is tried against the second and skipped. A
        // sentence already Certain cannot improve. Answering true here means carry on scanning,
        // not that a match was found.
        if (begin < from || found[k] == Certain) return true;
        // At a sentence's edge a blank stands in for the neighbour, so the result is the same as
        // when the sentence is tested alone.
        const char before = begin > from ? lower[begin - 1] : ' ';
        const char after = end < to ? lower[end] : ' ';
        // The entry is part of a longer word, like "maar" in "maart". The sentence's state is left
        // as it was, since another occurrence may still qualify.
        if (is_ascii_word_byte(before) || is_ascii_word_byte(after)) return true;
        const bool ascii =
            static_cast<unsigned char>(before) < 0x80 && static_cast<unsigned char>(after) < 0x80;
        // Can raise Unsure to Certain but never the reverse, because a Certain sentence has
        // already returned above.
        found[k] = ascii ? Certain : Unsure;
        return true;
    });
    size_t n = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (found[i] == None) continue;
        const std::string_view piece =
            lower.substr(ranges[i].first, ranges[i].second - ranges[i].first);
        // Certain sentences are counted without running the slow pattern. For an Unsure one the
        // pattern searches the whole sentence, cut out so that its ends act as the ends of the
        // text, and its answer is final.
        if (found[i] == Certain || transition_word_pattern().is_match(ValidUtf8{piece})) ++n;
    }
    return n;
}

} // namespace

// Measures a text outside an article. Cleaning comes first so that the sentence split and the word
// count work on the same valid text, as measure_reading_ease requires.
ReadingEase reading_ease(std::string_view text) {
    const std::string valid = clean_utf8(text);
    return measure_reading_ease(valid, split_sentences(valid).size());
}

// Builds the ArticleText for this one call. The temporary lives until the inner call returns. A
// caller that already has an ArticleText should pass it to the other overload and spare the
// repeated work.
QualityCategory readability_check(std::string_view content) {
    return readability_check(ArticleText(content));
}

// Each part gives at most 25 points and records its measurement in the details. Sentence count n
// is shared by three of the parts, so the reading ease, average length and transition share rest
// on the same split.
QualityCategory readability_check(const ArticleText& article) {
    const std::string& text = article.text();
    const size_t n = article.sentences().size();
    Json details = Json::object();
    int total = 0;

    const ReadingEase reading = measure_reading_ease(text, n);
    const double ease = reading.score;
    Json flesch;
    // The bands lie inside one another, so they must be tested from narrow to wide; their bounds
    // are inclusive. An ease of 65 earns 25 points, 85 earns 20, 10 earns 15 and -3 earns 5
    // without passing.
    if (ease >= 30 && ease <= 80) {
        flesch = band(true, 25);
    } else if (ease >= 15 && ease <= 90) {
        flesch = band(true, 20);
    } else if (ease >= 0) {
        flesch = band(true, 15);
        flesch["note"] = "Low score typical for technical Dutch content";
    } else {
        flesch = band(false, 5);
    }
    // Rounded for display alone, after the band was chosen on the exact value: 29.96 is reported
    // as 30.0 but stays in the 20-point band.
    flesch["score"] = round_to(ease, 1);
    flesch["target"] = "30-80";
    // Must come before the move into details, which leaves flesch unusable. The other parts follow
    // the same order.
    total += flesch["points"].get<int>();
    details["flesch_douma"] = std::move(flesch);

    // Average sentence length, in words as count_words sees them.
    const double average =
        n > 0 ? static_cast<double>(article.words()) / static_cast<double>(n) : 0;
    // 240 words in 15 sentences average 16 and earn 25 points, an average of 10 earns 18, and 30
    // earns none. Without sentences the average is 0, which also earns none.
    Json length = average >= 12 && average <= 22  ? band(true, 25)
                  : average >= 8 && average <= 28 ? band(true, 18)
                                                  : band(false, 0);
    length["length"] = round_to(average, 1);
    length["target"] = "12-22";
    total += length["points"].get<int>();
    details["avg_sentence_length"] = std::move(length);

    const std::vector<std::string_view>& paragraphs = article.paragraphs();
    // Without paragraphs this part is missing from both the details and the total, so at most 75
    // points can be reached. The test also protects the division below.
    if (!paragraphs.empty()) {
        size_t long_count = 0;
        for (std::string_view p : paragraphs)
            if (count_sentences(p) >= 6) ++long_count;
        const double ratio =
            static_cast<double>(long_count) / static_cast<double>(paragraphs.size());
        // A paragraph is long from 6 sentences up. No long ones is tested first, since a ratio of
        // 0 would otherwise fall into the 20-point band. Of 10 paragraphs, 1 long one gives 20
        // points, 2 give 15 and 3 give 5, the last two without passing.
        Json para = long_count == 0 ? band(true, 25)
                    : ratio <= 0.15 ? band(true, 20)
                    : ratio <= 0.25 ? band(false, 15)
                                    : band(false, 5);
        para["long_paragraphs"] = long_count;
        para["total"] = paragraphs.size();
        total += para["points"].get<int>();
        details["paragraph_length"] = std::move(para);
    }

    const size_t with_transition = sentences_with_transition(article);
    const double share =
        n > 0 ? 100 * static_cast<double>(with_transition) / static_cast<double>(n) : 0;
    // Too many transition words cost points just as too few do: 3 of 12 sentences is 25% and earns
    // 25 points, 60% earns 18, and 70% or 4% earns none. Without sentences the share is 0.
    Json transitions = share >= 10 && share <= 55  ? band(true, 25)
                       : share >= 5 && share <= 65 ? band(true, 18)
                                                   : band(false, 0);
    transitions["percentage"] = round_to(share, 1);
    transitions["target"] = "10-55%";
    total += transitions["points"].get<int>();
    details["transition_words"] = std::move(transitions);

    // The floor hides weak totals: 25 + 18 + 5 + 0 = 48 becomes 70, while 25 + 25 + 20 + 18 = 88
    // stays 88. The points in the details are not raised, so they can add up to less than the
    // score.
    const int score = std::clamp(total, 70, 100);
    // The pass flag is true whatever the parts say. By the contract in quality.h, finish_report
    // sets the verdict by comparing the score with the category's threshold.
    return {"readability", static_cast<double>(score), true, std::move(details)};
}

} // namespace qv
