// The core store's command rows, called through the command table as the bridge calls them, and
// the set-up hook.

#include "commands/core_commands.h"

#include "store/store_fixture.h"

namespace qv::testing {
namespace {

// Drives the registered commands end to end: a name is looked up in the table, a CommandCall is
// built from the JSON arguments, and run_command turns it into a value or an error text. Tests
// compare that text and often query the database afterwards, which works because the commands and
// the SQL helpers share the db that comes with StoreTest. The table and registry are filled by the
// constructor, so they are ready before a test body starts. The set-up tests at the end skip this
// fixture and build their own folder, app and registry.
class CoreCommandsTest : public StoreTest {
protected:
    CoreCommandsTest() {
        register_core_commands(table);
        // State is registered by type, and the template argument names the type it is later found
        // under, so it has to match what the commands ask for.
        states.manage<Db>(db);
        states.manage<CoreServices>(services);
    }
    // The answer as the front end receives it: the JSON text of the value, or the error text.
    struct Reply {
        bool ok;
        std::string text;
    };
    Reply call(const std::string& name, const Json& args) { return call_with(name, args, states); }
    // Takes the registry as a parameter so that a test can pass an empty one. An unknown name and
    // a failed command both come back as ok == false with the bare error text, so a mistyped
    // command name shows up as a failed text comparison.
    Reply call_with(const std::string& name, std::optional<Json> args, const StateRegistry& with) {
        const CommandRow* row = table.find(name);
        if (!row) return {false, command_not_found(name)};
        // args is this function's own copy, so moving it away leaves the caller's JSON intact for
        // the failure messages that dump it after the call.
        CommandCall c(name, std::move(args), app, with);
        auto answer = run_command(*row, c);
        if (!answer.ok()) return {false, answer.error()};
        // The value is serialized, so a command without a result reads "null" and a count reads as
        // digits such as "2". Error texts are not serialized and carry no JSON quotes.
        return {true, answer->dump()};
    }

    // These members belong to the derived class, so they are destroyed before the StoreTest base.
    CommandTable table;
    StateRegistry states;
};

TEST_F(CoreCommandsTest, TheCoreRowsWithTheirKinds) {
    const std::vector<std::pair<std::string, Runs>> rows = {
        {"add_briefs", Runs::Immediate},     {"brief_progress", Runs::Immediate},
        {"check_quality", Runs::Immediate},  {"delete_article", Runs::Background},
        {"delete_brief", Runs::Immediate},   {"delete_site", Runs::Immediate},
        {"generate_brief", Runs::Immediate}, {"get_article", Runs::Immediate},
        {"get_brief", Runs::Immediate},      {"get_quality", Runs::Immediate},
        {"get_settings", Runs::Immediate},   {"list_articles", Runs::Immediate},
        {"list_briefs", Runs::Immediate},    {"list_logs", Runs::Immediate},
        {"list_sites", Runs::Immediate},     {"pipeline_stats", Runs::Immediate},
        {"reject_brief", Runs::Immediate},   {"resend_briefs", Runs::Immediate},
        {"save_settings", Runs::Immediate},  {"save_site", Runs::Immediate},
        {"site_secret", Runs::Immediate},    {"update_article", Runs::Immediate},
        {"update_brief", Runs::Immediate},
    };
    // The size check and the lookups work together: with distinct names in the list, equal sizes
    // mean that no unlisted row exists. A new command therefore has to be added here too.
    EXPECT_EQ(table.size(), rows.size());
    for (const auto& [name, runs] : rows) {
        const CommandRow* row = table.find(name);
        // Stops the test on a missing row, because the next line dereferences the pointer.
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->runs, runs) << name;
    }
}

TEST_F(CoreCommandsTest, ArgumentsAreReadByTheirKindsBeforeAnythingRuns) {
    SiteId site = add_site();
    BriefId brief = add_brief(site);
    struct Case {
        std::string command;
        Json args;
        std::string expected; // the error text, or the beginning of the "invalid args" text
    };
    // An array counts as having no keys, so it gives the "missing" text, while a key that is
    // present but null is "invalid". Numbers are strict: 5.0 is refused as an id although it is
    // whole, and 1 is refused as a boolean. One wrong element refuses a whole list, as in ids [1,
    // "2"].
    const std::vector<Case> cases = {
        {"get_brief", Json::object(), "command get_brief missing required key id"},
        {"get_brief", Json::array({1}), "command get_brief missing required key id"},
        {"get_brief", {{"id", "5"}}, "invalid args `id` for command `get_brief`: "},
        {"get_brief", {{"id", 5.0}}, "invalid args `id` for command `get_brief`: "},
        {"get_brief", {{"id", nullptr}}, "invalid args `id` for command `get_brief`: "},
        {"update_brief",
         {{"id", brief},
          {"title", "t"},
          {"focusKeyword", "k"},
          {"secondaryKeywords", Json::array()}},
         "command update_brief missing required key instructions"},
        {"add_briefs", Json::object(), "command add_briefs missing required key siteId"},
        {"add_briefs",
         {{"siteId", site},
          {"lines", "a"},
          {"articleType", "general"},
          {"contentIntent", "informational"},
          {"schedule", 1}},
         "invalid args `schedule` for command `add_briefs`: "},
        {"save_settings",
         {{"values", {{"lead_days", 5}}}},
         "invalid args `values` for command `save_settings`: "},
        {"resend_briefs", {{"ids", {1, "2"}}}, "invalid args `ids` for command `resend_briefs`: "},
        {"reject_brief",
         {{"id", brief}, {"action", "discard"}},
         "command reject_brief missing required key feedback"},
    };
    for (const auto& c : cases) {
        Reply r = call(c.command, c.args);
        EXPECT_FALSE(r.ok) << c.command << " " << c.args.dump();
        // A prefix match, because the "invalid args" texts go on with a detail that is not pinned
        // here.
        EXPECT_TRUE(r.text.starts_with(c.expected)) << r.text;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 0);
    // The one brief is the one added at the top. It must still be pending, which shows that the
    // refused reject_brief changed nothing.
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs"), 1);
    EXPECT_EQ(brief_status(brief), "pending");
}

TEST_F(CoreCommandsTest, ListBriefs_AbsentNullAndNoObjectReadAlike) {
    SiteId site = add_site();
    add_brief(site);
    Reply empty = call("list_briefs", Json::object());
    // Without this check the comparisons below could pass on two identical error texts. The size
    // check at the end likewise rules out equal but empty lists.
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(
        call("list_briefs", {{"status", nullptr}, {"siteId", nullptr}, {"search", nullptr}}).text,
        empty.text);
    EXPECT_EQ(call("list_briefs", Json::array()).text, empty.text);
    EXPECT_EQ(Json::parse(empty.text).size(), 1u);
}

TEST_F(CoreCommandsTest, UnitCommandsAnswerNullAndCountsAndIdsAreIntegers) {
    SiteId site = add_site();
    BriefId brief = add_brief(site, "failed");
    Reply saved = call("save_settings", {{"values", {{"lead_days", "3"}}}});
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.text, "null");
    // The answer counts the briefs that were resent, not the ids passed: three ids go in and only
    // the failed brief counts.
    EXPECT_EQ(call("resend_briefs", {{"ids", {brief, 999, 1000}}}).text, "1");
    Reply id = call("save_site", {{"site", {{"name", "New"}, {"min_posts_per_day", 9}}}});
    // The id is parsed with std::stoll below, which would throw on an error text.
    ASSERT_TRUE(id.ok) << id.text;
    // The call gave a minimum of 9 and no maximum. The stored maximum must be 5, so it is not
    // raised to meet the minimum.
    EXPECT_EQ(one("SELECT max_posts_per_day FROM sites WHERE id=?1",
                  {static_cast<int64_t>(std::stoll(id.text))})["max_posts_per_day"],
              5);
    // An argument the command does not know is ignored rather than refused.
    EXPECT_EQ(call("delete_brief", {{"id", brief}, {"extra", "ignored"}}).text, "null");
    Reply settings = call("get_settings", Json::object());
    // Only the saved key comes back, and its value is still the string "3", not a number.
    EXPECT_EQ(settings.text, "{\"lead_days\":\"3\"}");
}

TEST_F(CoreCommandsTest, OwnerFacingErrorsPassThroughUnchanged) {
    SiteId site = add_site();
    add_brief(site, "published");
    EXPECT_EQ(call("delete_site", {{"id", site}}).text,
              "This site has published articles and cannot be removed");
    EXPECT_EQ(call("get_brief", {{"id", 999}}).text, "Brief not found");
    EXPECT_EQ(call("get_article", {{"id", 999}}).text, "Article not found");
    // This id sits inside the article object, so a string there gives a plain sentence and not the
    // "invalid args" text that a wrong top-level id gets.
    EXPECT_EQ(call("update_article", {{"article", {{"id", "3"}}}}).text, "Missing id");
    // The arguments are well formed, including the null templateId, so the error can only come
    // from the unknown site.
    EXPECT_EQ(call("add_briefs", {{"siteId", 999},
                                  {"lines", "a | b"},
                                  {"articleType", "general"},
                                  {"contentIntent", "informational"},
                                  {"schedule", true},
                                  {"templateId", nullptr}})
                  .text,
              "site not found");
}

// Texts that would be cut, travel into prompts and file names, or be stored as a key are
// refused with a sentence, and nothing of the call is stored.
TEST_F(CoreCommandsTest, LooseInputsAreRefusedAndNothingIsStored) {
    using namespace std::string_literals;
    SiteId site = add_site("S", "{\"overlap_mode\":\"off\"}");
    ArticleId article = add_article(site);
    // Builds a call that is valid apart from the parts passed in, so each refusal can be traced to
    // one input.
    auto briefs = [&](std::string lines, std::string intent = "informational") {
        return Json{{"siteId", site},          {"lines", lines},    {"articleType", "general"},
                    {"contentIntent", intent}, {"schedule", false}, {"templateId", nullptr}};
    };
    const std::string long_title(100000, 'x');
    // The UTF-8 bytes of U+202E, which reverses the display direction. All three bytes are above
    // 0x7F, so a check for ASCII control characters alone would not catch them.
    const std::string rtl_override = "\xE2\x80\xAE";
    // Several cases pair a good part with a bad one, such as a valid first line or a valid
    // lead_days, to show that the whole call is refused. The 256-character keyword is one over the
    // limit. The slug literal is split because "\x01b" would be read as the single character 0x1B.
    const struct {
        std::string command;
        Json args;
        std::string error;
    } cases[] = {
        {"add_briefs", briefs("ok | fine\nnul | cut\0here"s),
         "Line 2: remove the control character (an invisible character such as NUL) from the "
         "keyword or title."},
        {"add_briefs", briefs("kw | " + long_title),
         "Line 1: a title can be at most 500 characters."},
        {"add_briefs", briefs(std::string(256, 'k') + " | t"),
         "Line 1: a keyword can be at most 255 characters."},
        {"add_briefs", briefs("kw | t", "../../x"),
         "The search intent must be informational, commercial, commercial_hard or comparison."},
        {"update_article",
         {{"article",
           {{"id", article},
            {"title", "T"},
            {"slug", "a\x01"
                     "b"}}}},
         "The slug cannot contain control characters (invisible characters such as NUL or a "
         "tab). Remove them and save again."},
        {"save_site",
         {{"site", {{"id", site}, {"name", "S"}, {"language", "zz-Hant-" + rtl_override}}}},
         "The language must be a language code such as nl or en-GB."},
        {"save_settings",
         {{"values", {{"language", "../../etc"}}}},
         "The language must be a language code such as nl or en-GB."},
        {"save_settings",
         {{"values", {{"lead_days", "3"}, {"openai_api_key", "\0"s}}}},
         "An API key cannot contain control characters (invisible characters such as NUL or a "
         "line break). Paste the key again."},
    };
    for (const auto& c : cases) {
        Reply reply = call(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(reply.text, c.error) << c.args.dump();
    }
    // These counts have to come before the accepted calls below, which do store a brief and
    // languages.
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs"), 0);
    EXPECT_EQ(
        count(
            "SELECT COUNT(*) FROM settings WHERE key IN ('lead_days','openai_api_key','language')"),
        0);
    // The pattern also matches "ab", so a slug stored with its control character stripped would be
    // found as well.
    EXPECT_EQ(count("SELECT COUNT(*) FROM articles WHERE slug LIKE 'a%b'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sites WHERE language LIKE 'zz%'"), 0);

    // The forms that are meant keep working: a tab between keyword and title, 500 characters,
    // a regional language code, an empty language.
    Reply added = call("add_briefs", briefs("kw\t| " + std::string(500, 't'), "commercial_hard"));
    EXPECT_EQ(added.text, "1");
    EXPECT_TRUE(
        call("save_site", {{"site", {{"id", site}, {"name", "S"}, {"language", "es-419"}}}}).ok);
    EXPECT_TRUE(call("save_site", {{"site", {{"id", site}, {"name", "S"}, {"language", ""}}}}).ok);
    EXPECT_TRUE(
        call("save_settings", {{"values", {{"language", "nl-BE"}, {"openai_api_key", ""}}}}).ok);
}

TEST_F(CoreCommandsTest, AddBriefsThenWriteNowThroughTheTable) {
    SiteId site = add_site("S", "{\"overlap_mode\":\"off\"}");
    Reply added = call("add_briefs", {{"siteId", site},
                                      {"lines", "shoes | Best shoes\nboots | Boots"},
                                      {"articleType", "general"},
                                      {"contentIntent", "informational"},
                                      {"schedule", true},
                                      {"templateId", nullptr}});
    ASSERT_TRUE(added.ok) << added.text;
    EXPECT_EQ(added.text, "2");
    BriefId first(count("SELECT MIN(id) FROM briefs"));
    // The call answers at once and leaves the writing to a task. The brief is already claimed by
    // then, so the second call is refused although no task has run yet.
    EXPECT_EQ(call("generate_brief", {{"id", first}}).text, "null");
    EXPECT_EQ(call("generate_brief", {{"id", first}}).text, "This brief is already being written.");
    app.run_tasks();
    // The id appears once, so the refused second call queued no work.
    EXPECT_EQ(fakes.generation->generated, std::vector<BriefId>{first});
    Reply progress = call("brief_progress", {{"id", first}});
    ASSERT_TRUE(progress.ok);
    // The generation fake recorded the brief, but its status is still "writing" after the tasks
    // have run.
    EXPECT_EQ(Json::parse(progress.text)["status"], "writing");
}

TEST_F(CoreCommandsTest, WithoutRegisteredStateTheCommandDoesNotRun) {
    StateRegistry none;
    // list_sites gets no arguments here, so the failure comes from the empty registry, and the
    // text must name the state that was not found.
    Reply r = call_with("list_sites", Json::object(), none);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.text.find("`db`"), std::string::npos) << r.text;
}

TEST(SetupApp, RegistersTheStoreAndStartsTheLoop) {
    TempFolder dir;
    TestApp app(dir.path());
    ManualClock clock;
    StateRegistry states;
    SetupOptions options;
    // options keeps only a pointer, so the clock has to outlive whatever set-up starts with it.
    options.clock = &clock;
    auto ready = setup_app(app, states, options);
    // The streamed error() is evaluated only when the assertion fails, so it is not called on a
    // successful result.
    ASSERT_TRUE(ready.ok()) << ready.error();
    EXPECT_NE(states.find<Db>(), nullptr);
    EXPECT_NE(states.find<CoreServices>(), nullptr);
    EXPECT_EQ(app.spawned(), 1);
    // Discards the spawned loop while the clock and the registry still exist. Both are declared
    // after app and so are destroyed before it.
    app.drop_tasks();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "quorvane.db"));
}

TEST(SetupApp, AFolderWhereTheDatabaseShouldBeStopsStartUp) {
    TempFolder dir;
    TestApp app(dir.path());
    // A directory under the database's file name makes opening the database fail.
    std::filesystem::create_directory(dir.path() / "quorvane.db");
    StateRegistry states;
    auto ready = setup_app(app, states);
    EXPECT_FALSE(ready.ok());
    // Nothing is registered and no loop is spawned, so a failed start leaves no half-built state
    // behind in the registry or the app.
    EXPECT_EQ(states.find<Db>(), nullptr);
    EXPECT_EQ(app.spawned(), 0);
}

} // namespace
} // namespace qv::testing
