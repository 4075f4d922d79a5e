// The clients of the suggestion and search-results services against local fakes that record
// what they were sent, and the keyword-list work on top of them.

#include "planning/keyword_clients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakes/fake_server.h"
#include "fakes/scoped_env.h"
#include "planning/keyword_fakes.h"
#include "platform/json.h"

namespace qv::testing {
namespace {

using Texts = std::vector<std::string>;
using namespace std::chrono_literals;

// A JSON answer of `length` bytes: `head`, white space, `tail`.
StreamedAnswer padded_json(std::string head, std::string tail, size_t length) {
    // The bytes are made on demand by offset, so a 40 MiB body is never built as one string. White
    // space between JSON tokens means nothing, so answers of different lengths parse to the same
    // value. The length must be at least that of head and tail together.
    return StreamedAnswer{
        200, {{"Content-Type", "application/json"}}, length, [head, tail, length](size_t offset) {
            if (offset < head.size()) return head.substr(offset);
            // With a length of 65536 and the tail "]", pad_end is 65535: blanks run from the end
            // of the head up to offset 65534, and the last byte is the bracket.
            const size_t pad_end = length - tail.size();
            if (offset >= pad_end) return tail.substr(offset - pad_end);
            return std::string(std::min<size_t>(pad_end - offset, 64 * 1024), ' ');
        }};
}

class KeywordClients : public ::testing::Test {
protected:
    KeywordClients()
        : suggest_env("QUORVANE_SUGGEST_BASE", suggest.base_url() + "/"),
          serper_env("QUORVANE_SERPER_BASE", serper.base_url()), client(keyword_client(clock)) {}

    std::vector<RecordedRequest> suggest_requests() { return suggest.requests(); }

    // Members are built in the order declared here, so the fakes have their addresses before the
    // environment variables name them, and the client comes last. Moving it up would build it
    // before the variables are set.
    FakeServer suggest;
    FakeServer serper;
    ScopedEnv suggest_env;
    ScopedEnv serper_env;
    ManualClock clock;
    KeywordClient client;
};

TEST_F(KeywordClients, SuggestSendsTheFormEncodedQueryAndKeepsTheTextsOfTheSecondArray) {
    suggest.on("GET", "/complete/search",
               FakeAnswer{200,
                          {{"Content-Type", "text/javascript; charset=UTF-8"}},
                          R"(["koffie",[" Koffie Bonen ",3,"Koffie Kopen",null]])"});

    EXPECT_EQ(google_suggest(client, "koffie & thee/é+*-._~", "nl"),
              (Texts{" Koffie Bonen ", "Koffie Kopen"}));

    const auto sent = suggest_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    // A space becomes +, so a real plus has to become %2B; é goes out as its two UTF-8 bytes C3
    // A9; ~ is escaped while * - . _ pass as they are. An unescaped & would end the q parameter
    // early.
    EXPECT_EQ(sent[0].query, "client=firefox&q=koffie+%26+thee%2F%C3%A9%2B*-._%7E&hl=nl");
    EXPECT_FALSE(sent[0].header("User-Agent")) << sent[0].header("User-Agent").value_or("");
}

TEST_F(KeywordClients, SearchSendsTheKeyAndFourMembersAndReadsRelatedSearchesAndQuestions) {
    serper.on("POST", "/search", FakeAnswer{200, {}, R"({
        "organic": [{"title": "not read"}],
        "relatedSearches": [{"query": " Beste Koffie "}, {"title": "no query"}, {"query": "0"},
                            {"query": "  "}, {"query": 7}, "loose", {"query": "Koffie Bonen"}],
        "peopleAlsoAsk": [{"question": "Wat is KOFFIE?"}, {"question": ["x"]},
                          {"question": "Wat is koffie?"}]
    })"});

    // Here the country comes before the language, the reverse of collect_keyword_ideas. Both are
    // strings, so a swap would compile; "be" and "nl" differ to expose it.
    const SerperIdeas ideas = serper_search(client, "the-key", "koffie", "be", "nl");
    // Unusable entries are skipped without losing their neighbours: the object without a query,
    // the text "0", the blank one, the number and the loose string. What is left is trimmed and
    // lower-cased.
    EXPECT_EQ(ideas.related, (Texts{"beste koffie", "koffie bonen"}));
    EXPECT_EQ(ideas.questions, (Texts{"wat is koffie?", "wat is koffie?"})); // repeats stay

    const auto sent = serper.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/search");
    EXPECT_EQ(sent[0].header("X-API-KEY"), "the-key");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(sent[0].header("User-Agent"));
    EXPECT_EQ(Json::parse(sent[0].body),
              Json::parse(R"({"q": "koffie", "gl": "be", "hl": "nl", "num": 10})"));
}

// Every way a service can go wrong gives an empty answer, and none of them hangs the run:
// a stalled service is cut off at the client's time-out.
TEST_F(KeywordClients, AnyFailureOfAServiceGivesAnEmptyAnswer) {
    // The stalled answers below are held back for 5 s and carry good ideas, so a client that
    // waited for them would fail the test.
    client.suggest_timeout = 300ms;
    client.search_timeout = 300ms;
    const std::string good_suggest = R"(["q",["koffie bonen"]])";
    const std::string good_search = R"({"relatedSearches":[{"query":"koffie bonen"}]})";
    const std::string html = "<!DOCTYPE html><html><body>Sorry, something went wrong</body></html>";
    struct Case {
        const char* what;
        FakeAnswer suggest_answer;
        FakeAnswer search_answer;
    };
    // The first four cases carry bodies that would yield "koffie bonen" if read, so an empty
    // answer shows that the status was heeded. The later ones with status 200 have to be turned
    // down by their content or their lateness.
    const Case cases[] = {
        {"server error with a JSON body", {500, {}, good_suggest}, {500, {}, good_search}},
        {"refused key", {403, {}, good_suggest}, {401, {}, good_search}},
        {"rate limit", {429, {}, good_suggest}, {429, {}, good_search}},
        {"redirect",
         {302, {{"Location", "/elsewhere"}}, good_suggest},
         {301, {{"Location", "/elsewhere"}}, good_search}},
        {"HTML page",
         {200, {{"Content-Type", "text/html"}}, html},
         {200, {{"Content-Type", "text/html"}}, html}},
        {"empty body", {200, {}, ""}, {204, {}, ""}},
        {"stall", {200, {}, good_suggest, 5s}, {200, {}, good_search, 5s}},
        {"other shapes", {200, {}, R"({"q":["koffie bonen"]})"}, {200, {}, R"(["koffie"])"}},
        {"second element no array",
         {200, {}, R"(["q","koffie bonen"])"},
         {200, {}, R"({"relatedSearches":{"query":"koffie bonen"}})"}},
        {"one element", {200, {}, R"([["koffie bonen"]])"}, {200, {}, "null"}},
    };
    for (const Case& c : cases) {
        FakeServer s1, s2;
        answer_always(s1, "GET", "/complete/search", c.suggest_answer);
        answer_always(s2, "POST", "/search", c.search_answer);
        client.suggest_base = s1.base_url();
        client.search_base = s2.base_url();
        EXPECT_TRUE(google_suggest(client, "koffie", "nl").empty()) << c.what;
        const SerperIdeas ideas = serper_search(client, "key", "koffie", "nl", "nl");
        EXPECT_TRUE(ideas.related.empty() && ideas.questions.empty()) << c.what;
        // Exactly one request per service means that a failure is not retried and a redirect is
        // not followed: /elsewhere is on the same fake, so a second request would be counted here.
        EXPECT_EQ(s1.requests().size(), 1u) << c.what;
        EXPECT_EQ(s2.requests().size(), 1u) << c.what;
    }
}

TEST_F(KeywordClients, OnlyHttpAndHttpsAreSpokenAndBodiesAreCapped) {
    // The ftp address names the port where the suggestion fake really listens. A client that
    // ignored the scheme and spoke HTTP there would leave a request, which the check after the
    // loop rules out for both services.
    for (const std::string& base : Texts{"ftp://127.0.0.1:" + std::to_string(suggest.port()),
                                         "file:///etc", "gopher://127.0.0.1:1"}) {
        client.suggest_base = base;
        client.search_base = base;
        EXPECT_TRUE(google_suggest(client, "koffie", "nl").empty()) << base;
        EXPECT_TRUE(serper_search(client, "key", "koffie", "nl", "nl").related.empty()) << base;
    }
    EXPECT_TRUE(suggest.requests().empty());

    // Answers that are read as ideas while they stay below the caps; past them the transfer
    // stops instead of filling memory.
    client = keyword_client(clock);
    // Both heads lack their closing bracket, which padded_json puts in the very last byte. A
    // transfer stopped at a cap therefore leaves text that is not valid JSON.
    const std::string suggest_head = R"(["q",["koffie bonen"])";
    const std::string search_head = R"({"relatedSearches":[{"query":"koffie bonen"}])";
    suggest.stream("GET", "/complete/search", padded_json(suggest_head, "]", 64u << 10));
    serper.stream("POST", "/search", padded_json(search_head, "}", 1u << 20));
    EXPECT_EQ(google_suggest(client, "koffie", "nl"), Texts{"koffie bonen"});
    EXPECT_EQ(serper_search(client, "key", "koffie", "nl", "nl").related, Texts{"koffie bonen"});

    // These are the same ideas in longer answers, so size alone makes the difference. The
    // suggestion cap lies somewhere between 64 KiB and 2 MiB and the search cap between 1 MiB and
    // 40 MiB; the exact limits are not pinned.
    suggest.stream("GET", "/complete/search", padded_json(suggest_head, "]", 2u << 20));
    serper.stream("POST", "/search", padded_json(search_head, "}", 40u << 20));
    EXPECT_TRUE(google_suggest(client, "koffie", "nl").empty());
    EXPECT_TRUE(serper_search(client, "key", "koffie", "nl", "nl").related.empty());
    EXPECT_EQ(suggest.requests().size(), 2u);
    EXPECT_EQ(serper.requests().size(), 2u);
}

TEST_F(KeywordClients, PickingNormalisesAndSkipsTheSeedRepeatsAndBadLengths) {
    const std::string long80(80, 'k');
    const std::string long81(81, 'k');
    struct Case {
        const char* what;
        std::string seed;
        Texts candidates;
        size_t maximum;
        Texts picked;
    };
    // Candidates are trimmed and lower-cased, then have to be 3 to 80 characters long: "één" has 3
    // in 5 bytes and stays, "éé" has 2 in 4 bytes and goes. The seed is compared as given, so "
    // Koffie" does not shut out "koffie"; callers have to normalise it first.
    const Case cases[] = {
        {"too short and repeats",
         "koffie",
         {"Koffie Bonen ", "koffie bonen", "ko"},
         8,
         {"koffie bonen"}},
        {"the seed", "koffie", {" KOFFIE", "koffie kopen"}, 8, {"koffie kopen"}},
        {"blank and zero", "koffie", {"   ", "0", " 0 ", "thee"}, 8, {"thee"}},
        {"80 and 81 characters", "koffie", {long81, long80}, 8, {long80}},
        {"characters, not bytes", "koffie", {"één", "éé"}, 8, {"één"}},
        {"maximum", "x", {"aaa", "bbb", "ccc", "ddd"}, 2, {"aaa", "bbb"}},
        {"none wanted", "x", {"aaa"}, 0, {}},
        {"seed as it stands", " Koffie", {"koffie"}, 8, {"koffie"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pick_brief_keywords(c.seed, c.candidates, c.maximum), c.picked) << c.what;

    // Unlike picking, this compares texts exactly, and the first of several equal texts keeps its
    // place.
    EXPECT_EQ(dedupe_keyword_ideas(Texts{"b", "a", "B", "b", "a ", "a"}),
              (Texts{"b", "a", "B", "a "}));
    EXPECT_EQ(read_keyword_list(R"(["a","b"])"), (Texts{"a", "b"}));
    // A stored list is read whole or not at all: the number in ["a",2] costs the "a" too.
    for (const char* text : {"koffie", R"({"a":1})", R"(["a",2])", "", "null"})
        EXPECT_TRUE(read_keyword_list(text).empty()) << text;
}

// ---- collect_keyword_ideas ----

TEST_F(KeywordClients, ListsOfFiveToTenStayAndLongerOnesAreCutWithoutARequest) {
    SuggestFake fake(suggest);
    for (size_t n : {5u, 8u, 9u, 10u, 11u, 14u}) {
        Texts current;
        for (size_t i = 0; i < n; ++i) current.push_back("Keyword " + std::to_string(i));
        const Texts got = collect_keyword_ideas(current, "koffie", "nl", "nl", client, "key");
        // Ten entries stay whole, but eleven are cut to the first 8, not to 10. The capital of
        // "Keyword" survives either way, so neither path normalises.
        if (n <= 10)
            EXPECT_EQ(got, current) << n;
        else
            EXPECT_EQ(got, Texts(current.begin(), current.begin() + 8)) << n;
    }
    // A blank seed leaves nothing to ask about.
    EXPECT_EQ(collect_keyword_ideas({"a", "b", "c", "d"}, " \t ", "nl", "nl", client, "key"),
              (Texts{"a", "b", "c", "d"}));
    EXPECT_TRUE(suggest.requests().empty());
    EXPECT_TRUE(serper.requests().empty());
    EXPECT_EQ(clock.slept(), 0ns);
}

TEST_F(KeywordClients, TheSevenPrefixesOfTheSiteLanguageAreAskedInOrderWithPauses) {
    SuggestFake fake(suggest);
    struct Case {
        std::string language;
        Texts prefixes;
    };
    // Language codes are matched exactly: "NL", "nld" and the empty one fall back to the English
    // prefixes, yet hl still carries the code as given.
    const Texts english = {"", "best ", "how to ", "what is ", "why ", "tips ", "cost of "};
    const Case cases[] = {
        {"nl", {"", "beste ", "hoe ", "wat is ", "waarom ", "tips ", "kosten "}},
        {"de", {"", "beste ", "wie ", "was ist ", "warum ", "tipps ", "kosten "}},
        {"es", {"", "mejor ", "cómo ", "qué es ", "por qué ", "consejos ", "costo "}},
        {"fr", {"", "meilleur ", "comment ", "qu est ce que ", "pourquoi ", "conseils ", "coût "}},
        {"en", english},
        {"NL", english},
        {"nld", english},
        {"", english},
    };
    for (const Case& c : cases) {
        const size_t before = suggest.requests().size();
        const auto slept = clock.slept();
        // Nothing comes back, so every prefix is asked and the list stays as it was.
        EXPECT_EQ(collect_keyword_ideas({"Koffie Thee"}, "  Koffie ", c.language, "nl", client,
                                        std::nullopt),
                  Texts{"Koffie Thee"});
        const auto sent = suggest.requests();
        ASSERT_EQ(sent.size(), before + 7) << c.language;
        for (size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(query_param(sent[before + i].query, "q"), c.prefixes[i] + "koffie")
                << c.language;
            EXPECT_EQ(query_param(sent[before + i].query, "hl"), c.language);
        }
        // This is 100 ms for each of the seven requests. A run that ends after its first request
        // sleeps 0 ms, so the pause follows a request, the seventh included.
        EXPECT_EQ(clock.slept() - slept, 700ms) << c.language;
    }
    EXPECT_TRUE(serper.requests().empty()); // no key, no search
}

TEST_F(KeywordClients, TwentyDistinctSuggestionsEndTheSuggestionPhase) {
    SuggestFake fake(suggest);
    // The numbers 0 to 18 give 19 texts; with the repeat and the variant the answer has 21
    // entries, 20 of them distinct. They are counted before lower-casing, although picking later
    // folds "Koffie 0" into "koffie 0".
    Texts twenty;
    for (int i = 0; i < 19; ++i) twenty.push_back("koffie " + std::to_string(i));
    twenty.push_back("koffie 0"); // a repeat does not count
    twenty.push_back("Koffie 0"); // a case variant does
    fake.answers["koffie"] = twenty;

    const Texts got = collect_keyword_ideas({}, "koffie", "nl", "nl", client, "key");
    EXPECT_EQ(got, (Texts{"koffie 0", "koffie 1", "koffie 2", "koffie 3", "koffie 4", "koffie 5",
                          "koffie 6", "koffie 7"}));
    EXPECT_EQ(suggest.requests().size(), 1u);
    EXPECT_TRUE(serper.requests().empty()); // eight picks: no paid search
    EXPECT_EQ(clock.slept(), 0ns);

    // Without "Koffie 0" the count stops at 19, so all seven prefixes are asked: 1 earlier request
    // plus 7 makes 8.
    fake.answers["koffie"].pop_back(); // 19 distinct: the next prefix is asked
    collect_keyword_ideas({}, "koffie", "nl", "nl", client, "key");
    EXPECT_EQ(suggest.requests().size(), 8u);
}

TEST_F(KeywordClients, ATopUpKeepsTheCurrentKeywordsFirstAndSearchesOnlyWhenShort) {
    SuggestFake fake(suggest);
    // "koffie" is the seed, "ko" is too short and the second "koffie bonen" is a repeat, which
    // leaves three suggestions. With "espresso" that makes four, short of eight, so the search is
    // asked; it adds two, as its "koffiemolen" is a repeat.
    fake.answers["koffie"] = {"Koffie Bonen", "koffie", "ko", "koffiemolen"};
    fake.answers["beste koffie"] = {"beste koffie", "koffie bonen"};
    serper.on("POST", "/search", FakeAnswer{200, {}, R"({
        "relatedSearches": [{"query": "Koffie Zetten"}, {"query": "koffiemolen"}],
        "peopleAlsoAsk": [{"question": "Is koffie gezond?"}]})"});

    const Texts got =
        collect_keyword_ideas({" Espresso ", "KOFFIE"}, " Koffie", "nl", "be", client, "key");
    // Current ones normalised (the seed itself dropped), then suggestions, related, questions.
    EXPECT_EQ(got, (Texts{"espresso", "koffie bonen", "koffiemolen", "beste koffie",
                          "koffie zetten", "is koffie gezond?"}));
    const auto searched = serper.requests();
    ASSERT_EQ(searched.size(), 1u);
    EXPECT_EQ(Json::parse(searched[0].body),
              Json::parse(R"({"q": "koffie", "gl": "be", "hl": "nl", "num": 10})"));
    // The seven prefixes take 700 ms, as in a run without a key; the other 200 ms come with the
    // search.
    EXPECT_EQ(clock.slept(), 900ms);

    // Without a key, or with an empty one, the search is never asked.
    for (const std::optional<std::string>& key :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        EXPECT_EQ(collect_keyword_ideas({"espresso"}, "koffie", "nl", "be", client, key),
                  (Texts{"espresso", "koffie bonen", "koffiemolen", "beste koffie"}));
    }
    EXPECT_EQ(serper.requests().size(), 1u);
}

TEST_F(KeywordClients, ATopUpThatFindsNothingNewReturnsTheListAsItWas) {
    SuggestFake fake(suggest);
    fake.answers["koffie"] = {"Espresso", "KOFFIE"};
    serper.on("POST", "/search", FakeAnswer{500, {}, "{}"});
    // "Espresso" equals a current keyword once normalised, "KOFFIE" is the seed and the search
    // fails, so nothing is added. The list then comes back untouched, with its blanks and with the
    // "x" that picking would drop as too short.
    const Texts current = {" Espresso ", "Koffie Bonen", "x"};
    EXPECT_EQ(collect_keyword_ideas(current, "koffie", "nl", "nl", client, "key"), current);
    EXPECT_EQ(serper.requests().size(), 1u);
}

} // namespace
} // namespace qv::testing
