// The images step inside a whole generation run of the default pipeline, with a stock key only,
// and the step alone: the body-picture prompts it asks the run's model for, and its fallback.

#include "images/image_step.h"

#include <gtest/gtest.h>

#include "fakes/picture_bytes.h"
#include "generation/run_fixture.h"
#include "images/generic_image_plan.h"
#include "platform/crypto.h"

namespace qv {
namespace {

using testing::anthropic_says;
using testing::written_article;

// The fake server belongs to the base class, which is built before this member, so its address is
// ready when the environment variable is set.
class ImagesStep : public testing::RunFixture {
protected:
    testing::ScopedEnv stock_base{"QUORVANE_PIXABAY_BASE", fake.base_url()};
};

// The hits carry the large address alone, so that is the one the step has to pick.
FakeAnswer hits(const std::vector<std::string>& urls) {
    Json list = Json::array();
    for (const auto& url : urls) list.push_back({{"largeImageURL", url}});
    return FakeAnswer{200, {}, Json{{"hits", list}}.dump(), {}};
}

TEST_F(ImagesStep, AStockKeyGivesTheArticleAFeaturedPhotoItsAltTextAndTwoPhotosInTheText) {
    set("pixabay_api_key", "pk");
    // The search query comes from image_search_terms inside the brief's JSON text, which is how
    // the word "grinder" reaches the notes checked at the end.
    sql("UPDATE briefs SET brief_content=?1 WHERE id=?2",
        {Json{{"brief_content", "x"}, {"image_search_terms", {{"pixabay_query", "grinder"}}}}
             .dump(),
         brief});
    // The last article of the site already shows b.jpg: the new one must not get it again.
    sql("INSERT INTO articles (site_id, title, featured_image) VALUES (?1, 'Old', "
        "'https://cdn.test/b.jpg')",
        {site});
    fake.on("GET", "/api/", [](const RecordedRequest& r) {
        // The featured search is recognised by its min_width parameter and gets a.jpg alone. The
        // search for the text pictures gets all four: a.jpg is taken as featured by then and b.jpg
        // by the older article, so c.jpg and d.jpg remain.
        if (r.query.find("min_width") != std::string::npos) return hits({"https://cdn.test/a.jpg"});
        return hits({"https://cdn.test/a.jpg", "https://cdn.test/b.jpg", "https://cdn.test/c.jpg",
                     "https://cdn.test/d.jpg"});
    });
    Json asked; // the body-picture request as it reached the model
    // One endpoint answers three kinds of request, told apart by the instructions in the body.
    // Anything unrecognised receives the written article, so rewording either of the two
    // instructions would send article text to the wrong caller.
    fake.on("POST", "/v1/messages", [&asked](const RecordedRequest& r) {
        if (r.body.find("You write short, descriptive image alt texts.") != std::string::npos)
            return anthropic_says("\"A burr grinder on a table\"");
        if (r.body.find("You write image prompts") != std::string::npos) {
            asked = parse_json(r.body).value();
            return anthropic_says(R"({"body_prompts": ["Burrs close up.", "A mill at work."],
                                      "body_captions": ["Steel burrs", "Grinding by hand"]})");
        }
        return anthropic_says(written_article());
    });
    // The whole default pipeline runs here, so the images step works on an article that an earlier
    // step wrote.
    auto outcome = generate_article(*db, brief, std::nullopt);
    ASSERT_TRUE(outcome.ok()) << outcome.error();

    const Json a = rows("SELECT * FROM articles WHERE brief_id=?1", {brief}).at(0);
    EXPECT_EQ(a["featured_image"], "https://cdn.test/a.jpg");
    // The model answered with quotation marks around the alt text; they are removed before it is
    // stored.
    EXPECT_EQ(a["featured_image_alt"], "A burr grinder on a table");
    const std::string content = a["content"].get<std::string>();
    EXPECT_NE(content.find("https://cdn.test/c.jpg"), std::string::npos) << content;
    EXPECT_NE(content.find("https://cdn.test/d.jpg"), std::string::npos) << content;
    EXPECT_EQ(content.find("https://cdn.test/b.jpg"), std::string::npos) << content;
    // The safety net's stock photos carry the model's captions.
    EXPECT_NE(content.find("Steel burrs"), std::string::npos) << content;
    EXPECT_NE(content.find("Grinding by hand"), std::string::npos) << content;
    // The request was captured inside the handler, so this also proves that the model was asked
    // for body prompts at all.
    ASSERT_TRUE(asked.is_object());
    EXPECT_EQ(asked["temperature"], 0.6);
    EXPECT_EQ(asked["system"].get<std::string>().rfind(
                  "You write image prompts for an AI image generator. Answer with one JSON object "
                  "only.",
                  0),
              0u);
    // The single heading "Grinders" comes from the written article, the title and keyword from the
    // brief's run. rfind with position 0 tests for a prefix, leaving the rest of the prompt to the
    // tests of the step alone.
    EXPECT_EQ(asked["messages"][0]["content"].get<std::string>().rfind(
                  "Article title: Coffee grinders\nFocus keyword: best coffee grinder\nSection "
                  "headings:\n- Grinders\n\nReturn {",
                  0),
              0u);
    // A line that starts with "body images:" reports a fallback to the generic prompts, so a
    // usable model answer must leave none.
    for (const auto& line : log_lines())
        EXPECT_EQ(line.rfind("body images:", 0), std::string::npos);
    // The step's duration stands between the two texts and varies, so the line is matched by its
    // beginning and its end.
    expect_line("✓ Create images (",
                "s) — featured pixabay 'grinder': https://cdn.test/a.jpg; safety net: 0 <img> in "
                "article, adding 2; safety net body image 1: https://cdn.test/c.jpg; safety net "
                "body image 2: https://cdn.test/d.jpg; safety net done: 2 <img> in article");
}

// ---- the body-picture prompts of the step alone ----

// What the step asked the run's model.
struct ModelCall {
    std::string system;
    std::string user;
    double temperature = 0;
};

// Calls the images step directly, with the model replaced by a function that records each question
// and gives a fixed answer. With both keys set, the picture service is asked to generate from the
// resulting prompts, and the recorded prompts show which ones the step chose.
class BodyPicturePrompts : public ImagesStep {
protected:
    void SetUp() override {
        // The base set-up comes first because the settings below are written to the store it
        // prepares.
        ImagesStep::SetUp();
        set("pixabay_api_key", "pk");
        set("image_api_key", "ik");
        const std::string b64 = base64_encode(testing::png_bytes());
        fake.on("POST", "/v1/images/generations", [this, b64](const RecordedRequest& r) {
            auto body = parse_json(r.body);
            // The picture request adds its own no-text sentence behind the prompt.
            const std::string prompt = body.ok() ? json_str_member(*body, "prompt") : "";
            // If the marker is absent, find returns npos and substr keeps the whole prompt, so a
            // changed marker shows up as a longer text in the comparisons.
            generated.push_back(prompt.substr(0, prompt.find(" CRITICAL:")));
            return FakeAnswer{200, {}, Json{{"data", {{{"b64_json", b64}}}}}.dump(), {}};
        });
    }
    // Runs the step over `content` with the plan of `brief_content`; the model answers `answer`.
    ImageStepResult run(const std::string& content, Result<Json> answer,
                        Json brief_content = nullptr) {
        ImageStepRequest request;
        request.brief_id = brief;
        request.site_id = site;
        request.site_language = "en";
        request.brief_content = std::move(brief_content);
        // This title differs from run_title below, which lets the tests see that the question to
        // the model carries the run's title and not this one.
        request.title = "Best Coffee Grinders";
        request.focus_keyword = "best coffee grinder";
        request.run_title = "Coffee grinders";
        request.run_focus_keyword = "best coffee grinder";
        request.content = content;
        // The answer is captured by value and returned for every call, so asking twice would show
        // as a second entry in calls and not as a different result.
        request.ask_model = [this, answer](const std::string& system, const std::string& user,
                                           double temperature) {
            calls.push_back({system, user, temperature});
            return answer;
        };
        auto done = run_images_step(*db, request);
        // An expectation in a helper does not end the test. The empty result returned on failure
        // avoids reading a value that is not there.
        EXPECT_TRUE(done.ok()) << done.error();
        return done.ok() ? *done : ImageStepResult{};
    }
    // The lines come from the run log, which also holds other messages; the prefix selects those
    // about the body prompts.
    std::vector<std::string> body_image_lines() {
        std::vector<std::string> out;
        for (const std::string& line : log_lines())
            if (line.rfind("body images:", 0) == 0) out.push_back(line);
        return out;
    }

    std::vector<ModelCall> calls;
    std::vector<std::string> generated; // the prompts of the picture generations, in order
};

// The fixed end of the question, the same whatever the headings are. The tests put the expected
// heading lines in front of it and compare the full text.
const std::string k_prompt_tail =
    "\n\nReturn {\"body_prompts\": [3 strings], \"body_captions\": [3 strings]}. Each body prompt "
    "(English, 2-3 sentences) describes a DIFFERENT photorealistic scene that illustrates one of "
    "the sections (lighting, setting, composition). The image must contain NO text, letters or "
    "numbers. Each caption is 5-10 words in English, describing what the reader sees.";

TEST_F(BodyPicturePrompts, TheModelIsAskedWithTheSectionHeadingsOneALineAndItsPromptsAreUsed) {
    // The headings cover the hard cases: inner tags are removed, a line break with its indent
    // shrinks to one blank, and capitals or attributes in the tag do not matter. The fourth one
    // holds nothing but a tag and blanks, so it gets no line.
    const std::string content = "<p>Intro</p><h2>Burr <em>or</em> blade</h2><p>a</p>"
                                "<H2 class=\"wide\">Hand\n  mills</H2><p>b</p><h2> <br> </h2>"
                                "<h2>Cleaning</h2><p>c</p>";
    // The 7 is dropped and two texts remain, which is enough to use the answer. Captions are
    // paired after that: "A mill at work" is second and goes with "Hands turning a mill.", the
    // third item of the answer.
    const Json answer = {
        {"body_prompts", {"A steel burr set on a wooden bench.", 7, "Hands turning a mill."}},
        {"body_captions", {"Burrs up close", "A mill at work"}}};
    const ImageStepResult result = run(content, answer);

    ASSERT_EQ(calls.size(), 1u);
    // System text and temperature are part of the contract with the model and are compared
    // exactly.
    EXPECT_EQ(calls[0].system,
              "You write image prompts for an AI image generator. Answer with one JSON object "
              "only.");
    EXPECT_EQ(calls[0].user, "Article title: Coffee grinders\nFocus keyword: best coffee "
                             "grinder\nSection headings:\n- Burr or blade\n- Hand mills\n- "
                             "Cleaning" +
                                 k_prompt_tail);
    EXPECT_DOUBLE_EQ(calls[0].temperature, 0.6);
    EXPECT_TRUE(body_image_lines().empty());
    // The text items are the prompts, in their order; the captions go with them by position.
    EXPECT_EQ(generated, (std::vector<std::string>{"A steel burr set on a wooden bench.",
                                                   "Hands turning a mill."}));
    EXPECT_NE(result.content.find("Burrs up close"), std::string::npos) << result.content;
    EXPECT_NE(result.content.find("A mill at work"), std::string::npos) << result.content;
}

// Fifteen headings are cut to the first twelve. Without any h2 the list is not left out: one line
// with a dash and a blank remains, and the h3 is not used in its place.
TEST_F(BodyPicturePrompts, HeadingsAreCutToTwelveAndNoHeadingLeavesAnEmptyLine) {
    std::string fifteen;
    for (int i = 1; i <= 15; ++i) fifteen += "<h2>Part " + std::to_string(i) + "</h2><p>x</p>";
    std::string twelve_lines;
    for (int i = 1; i <= 12; ++i) twelve_lines += "\n- Part " + std::to_string(i);
    const struct {
        const char* name;
        std::string content;
        std::string headings; // what follows "Section headings:"
    } cases[] = {
        {"fifteen headings", fifteen, twelve_lines},
        {"no heading", "<p>Only a paragraph.</p><h3>Not a section</h3>", "\n- "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one fixture, so the calls of the first must go before the second is
        // counted.
        calls.clear();
        // Two prompts without captions are a valid answer, which keeps the fallback out of this
        // test.
        run(c.content, Json{{"body_prompts", {"One.", "Two."}}});
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].user, "Article title: Coffee grinders\nFocus keyword: best coffee "
                                 "grinder\nSection headings:" +
                                     c.headings + k_prompt_tail);
    }
}

TEST_F(BodyPicturePrompts, AFailedOrTooShortAnswerFallsBackToTheGenericPromptsWithItsReason) {
    // 100 characters, the eighty-first a two-byte one: the reason keeps exactly 80 of them.
    const std::string long_error = std::string(79, 'e') + "é" + std::string(20, 'x');
    // An error passes on its own text as the reason, cut to 80 characters and not bytes, so the
    // two-byte é at the cut stays whole. The other answers arrive but hold fewer than two text
    // prompts, and share one reason: {1, {}, "Alone."} counts as one, and a bare array has no
    // body_prompts member to read.
    const struct {
        const char* name;
        Result<Json> answer;
        std::string reason;
    } cases[] = {
        {"model error", Error("Anthropic API error: overloaded"),
         "Anthropic API error: overloaded"},
        {"long error", Error(long_error), std::string(79, 'e') + "é"},
        {"one prompt", Json{{"body_prompts", {"Just one."}}, {"body_captions", {"One"}}},
         "model returned too few"},
        {"prompts that are not texts", Json{{"body_prompts", {1, Json::object(), "Alone."}}},
         "model returned too few"},
        {"no list", Json{{"prompts", {"A.", "B."}}}, "model returned too few"},
        {"not an object", Json::array({"A.", "B."}), "model returned too few"},
    };
    // Built from the run's title, keyword and language, the same values that run puts into the
    // request, so the prompts can be compared word for word.
    const Json generic = generic_image_plan("Coffee grinders", "best coffee grinder", "en");
    std::vector<std::string> generic_prompts;
    for (const Json& p : generic["body_prompts"]) generic_prompts.push_back(p.get<std::string>());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Log, prompts and calls build up over the loop; without clearing them each case would
        // also see the lines of the one before.
        sql("DELETE FROM logs");
        generated.clear();
        calls.clear();
        run("<h2>Burrs</h2><p>a</p><h2>Mills</h2><p>b</p>", c.answer);
        // A bad answer is not asked for again; the fallback follows the first one.
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(body_image_lines(), std::vector<std::string>{
                                          "body images: using generic prompts (" + c.reason + ")"});
        // The three generic pictures first; the safety net may add one for a section left.
        ASSERT_GE(generated.size(), generic_prompts.size());
        // The size check before this matters, because resize would fill a list that is too short
        // with empty texts.
        generated.resize(generic_prompts.size());
        EXPECT_EQ(generated, generic_prompts);
    }
}

TEST_F(BodyPicturePrompts, APlanWithItsOwnBodyPromptsAsksNoModel) {
    // One prompt of its own is enough: the plan is used as it is.
    const Json brief_content = {
        {"image_search_terms", {{"body_prompts", {"The brief's own scene."}}}}};
    // The answer passed in would be usable, so an empty list of calls shows that the question was
    // not asked, not that its answer was refused.
    run("<h2>Burrs</h2><p>a</p>", Json{{"body_prompts", {"A.", "B."}}}, brief_content);
    EXPECT_TRUE(calls.empty());
    // Using the brief's prompts is no fallback and therefore logs no reason.
    EXPECT_TRUE(body_image_lines().empty());
    // Its picture, and the safety net's second one, come from the brief's own prompt.
    ASSERT_FALSE(generated.empty());
    // The expected list takes its length from the actual one, so the check is about the prompt
    // used and not the number of pictures. That is why an empty list has to be ruled out first: it
    // would equal itself.
    EXPECT_EQ(generated, std::vector<std::string>(generated.size(), "The brief's own scene."));
}

} // namespace
} // namespace qv
