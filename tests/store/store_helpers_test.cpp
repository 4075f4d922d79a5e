// Rows as JSON, settings, sites, log lines and sealed credentials.

#include <algorithm>
#include <fstream>
#include <functional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <type_traits>

#include "store/articles.h"
#include "store/briefs.h"
#include "store/secrets.h"
#include "store/settings.h"
#include "store/sites.h"
#include "store/store_fixture.h"
#include "workflows/article_tasks.h"

namespace qv::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A row keeps SQLite's own kind of value where JSON has one. Infinite numbers and blobs have no
// JSON form, so they become null, the same as SQL NULL.
TEST_F(StoreTest, RowValuesFollowTheStorageClassOfEachValue) {
    struct Case {
        const char* select;
        Json expected;
    };
    // 9e999 is past the largest double, so SQLite reads the literal as infinity. INT64_MAX checks
    // that a large integer does not pass through a double, which would round it.
    const std::vector<Case> cases = {
        {"SELECT 0.5 AS v", 0.5},
        {"SELECT 9e999 AS v", nullptr}, // infinite
        {"SELECT -9e999 AS v", nullptr},
        {"SELECT 1 AS v", 1},
        {"SELECT 9223372036854775807 AS v", INT64_MAX},
        {"SELECT 'text' AS v", "text"},
        {"SELECT NULL AS v", nullptr},
        {"SELECT x'00ff' AS v", nullptr},
    };
    for (const auto& c : cases) {
        Json row = one(c.select);
        EXPECT_EQ(row["v"], c.expected) << c.select;
        // The type is compared apart from the value because the JSON library treats an integer and
        // a float of equal value as equal. Without this line, 1.0 would pass where 1 is expected.
        EXPECT_EQ(row["v"].type(), c.expected.type()) << c.select;
    }
    // An integer 1 is a number, never true.
    EXPECT_EQ(json_dump(one("SELECT 1 AS v")), "{\"v\":1}");
}

TEST_F(StoreTest, RowMembersAreSortedAndALaterColumnOfTheSameNameWins) {
    // The select order is name, b, name, a, while the dump is a, b, name. The object has one
    // "name" member, and the value of the third column replaces that of the first.
    Json row = one("SELECT 'first' AS name, 2 AS b, 'second' AS name, 1 AS a");
    EXPECT_EQ(json_dump(row), "{\"a\":1,\"b\":2,\"name\":\"second\"}");
}

// The text form must be byte for byte what the JSON library writes for the row objects.
std::string rows_dumped(Db& db, std::string_view sql, const std::vector<SqlValue>& params = {}) {
    // The query works through the lock handle, so the handle has to outlive the call. It is
    // released on return, which lets rows_text and rows_dumped run one after the other within a
    // single comparison.
    auto held = db.lock();
    auto rows = query_json_rows(held, sql, params);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void. The function therefore goes on after a failed query, and the check of ok() below keeps
    // it from reading rows that are not there.
    EXPECT_TRUE(rows.ok()) << sql;
    Json array = Json::array();
    if (rows.ok())
        for (auto& row : *rows) array.push_back(std::move(row));
    return json_dump(array);
}

// The form under test. It takes the same arguments as rows_dumped, so one statement can be run
// through both and the two strings compared.
std::string rows_text(Db& db, std::string_view sql, const std::vector<SqlValue>& params = {}) {
    auto held = db.lock();
    auto text = query_json_rows_text(held, sql, params);
    EXPECT_TRUE(text.ok()) << sql;
    // A failed query gives an empty string here but "[]" in rows_dumped. If both fail, the
    // comparison in the caller fails as well and does not match by accident.
    return text.ok() ? *text : std::string();
}

TEST_F(StoreTest, RowsAsTextAreTheDumpOfTheRowObjects) {
    // Chosen for the places where two writers could differ: doubles that need 17 digits, whole
    // doubles on both sides of 1e15, the two ends of the 64-bit integers, column names that need
    // escaping or repeat, and "b" beside "B", which are different members. "WHERE 0" gives no
    // rows, so both forms have to write an empty array.
    const std::vector<std::string> selects = {
        "SELECT 0.1 AS v, 71.25 AS w, -0.0 AS x, 1e100 AS y, 1.5e-7 AS z, 123456789012.5 AS u",
        "SELECT 9e999 AS v, -9e999 AS w, 0.30000000000000004 AS x, 100.0 AS y",
        "SELECT 87.0 AS a, -3.0 AS b, 999999999999999.0 AS c, 1e15 AS d, -1e15 AS e, "
        "-999999999999999.0 AS f, 4503599627370496.0 AS g, 0.0 AS h, 1e16 AS i",
        "SELECT 9223372036854775807 AS v, -9223372036854775808 AS w, 0 AS x, -1 AS y",
        "SELECT '' AS v, NULL AS w, x'00ff' AS x, x'' AS y",
        "SELECT 'first' AS name, 2 AS b, 'second' AS name, 1 AS a, 3 AS B, 4 AS \"\u00e9\"",
        "SELECT 'x' AS \"q\"\"uote\", 'y' AS \"back\\slash\"",
        "SELECT 1 AS v WHERE 0",
        "SELECT value AS v, value * 0.1 AS w FROM (SELECT 1 AS value UNION ALL SELECT 2 UNION "
        "ALL SELECT 3) ORDER BY value",
    };
    // EXPECT lets the remaining statements run after a mismatch, so one run shows every statement
    // that differs.
    for (const auto& select : selects)
        EXPECT_EQ(rows_text(*db, select), rows_dumped(*db, select)) << select;
}

TEST_F(StoreTest, TextValuesAsTextAreEscapedAndRepairedAsTheDumpDoes) {
    // The text with a NUL inside is built with its length of 10, since the constructor without a
    // length would stop at the NUL and leave just "nul". The invalid sequences check that the text
    // form repairs bad UTF-8 in the same way as the dump, whatever that repair is.
    const std::vector<std::string> values = {
        "",
        "plain",
        "a \"quoted\" \\ back\\slash",
        std::string("nul\0inside", 10),
        "\x01\x08\t\n\x0b\x0c\r\x1f\x7f",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe4\xb8\xad",
        "\xff",             // never a UTF-8 byte
        "\xc3",             // cut short at the end
        "\xc3(",            // a lead byte followed by ASCII
        "\xe2\x82",         // three-byte sequence cut short
        "\xe0\x80\xaf",     // overlong
        "\xed\xa0\x80",     // a surrogate
        "\xf4\x90\x80\x80", // past U+10FFFF
        "\x80\x80 lone continuation",
        "\xc0\xaf\"\xf5\n",
        "ok \xe2\x82\xac then \xe2\x82 bad then \"\xc3\xa9\"",
    };
    for (const auto& value : values) {
        // The value is bound and not written into the statement, so quotes, NULs and invalid bytes
        // reach the query without any SQL quoting. PrintToString shows unprintable bytes as
        // escapes in a failure message.
        EXPECT_EQ(rows_text(*db, "SELECT ?1 AS v", {value}),
                  rows_dumped(*db, "SELECT ?1 AS v", {value}))
            << ::testing::PrintToString(value);
    }
    // One byte that needs care at every place of a 20-byte text, so at each place in the
    // eight-byte steps of the scan and in the bytes after them.
    for (const std::string special : {"\"", "\\", "\x01", "\x1f", "\xc3\xa9", "\xff", "\x7f"})
        for (size_t at = 0; at < 20; ++at) {
            // The special text takes the place of one 'a'. A one-byte special keeps the length at
            // 20, while the two-byte "\xc3\xa9" makes it 21, so at place 7 its bytes fall on both
            // sides of the first eight-byte step.
            std::string value(20, 'a');
            value.replace(at, 1, special);
            // ASSERT stops at the first mismatch, as the following places would probably repeat
            // the same failure many times over.
            ASSERT_EQ(rows_text(*db, "SELECT ?1 AS v", {value}),
                      rows_dumped(*db, "SELECT ?1 AS v", {value}))
                << ::testing::PrintToString(value);
        }
    // Random byte strings over the bytes where escaping and UTF-8 repair differ.
    const unsigned char alphabet[] = {'a',  '"',  '\\', 0x00, 0x01, 0x1f, 0x7f,
                                      0x80, 0x9f, 0xa0, 0xbf, 0xc0, 0xc2, 0xdf,
                                      0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
    // A fixed seed gives the same 2000 strings in each run, so a failure can be repeated. The
    // arithmetic is unsigned and wraps at 32 bits, which is well defined.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of a generator with a power-of-two modulus repeat after very few steps.
        // Dropping eight of them keeps the remainders taken below from following a short cycle.
        return seed >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        std::string value;
        // Lengths run from 0 to 29, so the empty string, strings shorter than one step and strings
        // with up to three whole steps all can occur.
        size_t length = next() % 30; // across the eight-byte steps of the scan too
        for (size_t i = 0; i < length; ++i)
            value += static_cast<char>(alphabet[next() % sizeof alphabet]);
        // Both sides run the same statement with the same bytes. The dump is the reference, so no
        // expected text has to be worked out for random input.
        ASSERT_EQ(rows_text(*db, "SELECT ?1 AS v", {value}),
                  rows_dumped(*db, "SELECT ?1 AS v", {value}))
            << ::testing::PrintToString(value);
    }
}

// The text form reports a failure through its result, with SQLite's wording unchanged, and not as
// an empty or partial array. The test after this one expects the same message from the row
// objects.
TEST_F(StoreTest, RowsAsTextOfABadQueryIsTheDatabaseMessage) {
    auto held = db->lock();
    auto bad = query_json_rows_text(held, "SELECT nope FROM briefs");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "no such column: nope");
}

TEST_F(StoreTest, QueryThatMatchesNothingIsAnEmptyListAndABadQueryIsTheDatabaseMessage) {
    auto held = db->lock();
    // No match is a successful result with an empty list, so a caller has to check ok() for
    // failure and empty() for absence. The two are not interchangeable.
    auto none = query_json_rows(held, "SELECT * FROM briefs WHERE id=?1", {12345});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    auto bad = query_json_rows(held, "SELECT nope FROM briefs");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "no such column: nope");
}

TEST_F(StoreTest, ChunkRowsCarryNoEmbedding) {
    sql("INSERT INTO style_documents (name) VALUES ('doc')");
    sql("INSERT INTO document_chunks (document_id, chunk_index, content, embedding) VALUES "
        "(1, 0, 'text', x'0000803f')");
    // SELECT * includes the blob column, and the row carries null in its place by the same rule as
    // for any blob. A caller that needs the bytes has to read them another way than through JSON
    // rows.
    Json row = one("SELECT * FROM document_chunks");
    EXPECT_TRUE(row["embedding"].is_null());
    EXPECT_EQ(row["content"], "text");
}

TEST_F(StoreTest, GetSetting_EmptyValueIsTheSameAsNoRow) {
    sql("INSERT INTO settings (key, value) VALUES ('lead_days', ''), ('auto_generate', '1')");
    auto held = db->lock();
    // A cleared setting and one that was never stored both give nullopt, so callers apply their
    // default in one place. The third key shows that a stored value does come back.
    EXPECT_EQ(get_setting(held, "lead_days"), std::nullopt);
    EXPECT_EQ(get_setting(held, "never_stored"), std::nullopt);
    EXPECT_EQ(get_setting(held, "auto_generate"), "1");
}

TEST(ParseJsonMember, GivesTheJsonOfAStringMemberOrNull) {
    // The member has to be a string whose text is itself JSON. The number 5 gives null although it
    // is valid JSON, because it is not a string, and "{not json" gives null instead of throwing.
    Json object = {{"obj", "{\"a\":1}"}, {"bad", "{not json"}, {"empty", ""},
                   {"five", 5},          {"list", "[1,2]"},    {"null", nullptr}};
    EXPECT_EQ(parse_json_member(object, "obj"), Json({{"a", 1}}));
    EXPECT_EQ(parse_json_member(object, "list"), Json::array({1, 2}));
    for (const char* name : {"bad", "empty", "five", "null", "missing"})
        EXPECT_TRUE(parse_json_member(object, name).is_null()) << name;
}

TEST_F(StoreTest, WriteLog_WithoutBriefStoresNull) {
    {
        // The block releases the lock before the rows are read back below.
        auto held = db->lock();
        write_log(held, std::nullopt, "a line");
        write_log(held, BriefId(7), "pipeline: article (default, 3 steps)");
    }
    // Ordering by id gives the lines in the order they were written, so the first is the one
    // without a brief. It must hold NULL and not 0 or another number that could be taken for an
    // id.
    auto lines = rows("SELECT brief_id, message FROM logs ORDER BY id");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0]["brief_id"].is_null());
    EXPECT_EQ(lines[1]["brief_id"], 7);
}

TEST_F(StoreTest, SetBriefStatus_SetsStatusAndErrorAndLogsTheChange) {
    SiteId site = add_site();
    BriefId brief = add_brief(site, "writing");
    // The error goes to two places: the brief's error column and the end of the log line, after a
    // colon.
    ASSERT_TRUE(
        set_brief_status(*db, brief, BriefStatus::Failed, std::string("model timed out")).ok());
    Json row = one("SELECT status, error FROM briefs WHERE id=?1", {brief});
    EXPECT_EQ(row["status"], "failed");
    EXPECT_EQ(row["error"], "model timed out");
    // Leaving out the error clears the stored one, so a brief that is tried again does not keep
    // the message of its last failure. The log line then ends after the status word.
    ASSERT_TRUE(set_brief_status(*db, brief, BriefStatus::Pending).ok());
    EXPECT_TRUE(one("SELECT error FROM briefs WHERE id=?1", {brief})["error"].is_null());
    auto lines = rows("SELECT message FROM logs WHERE brief_id=?1 ORDER BY id", {brief});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["message"], "status -> failed: model timed out");
    EXPECT_EQ(lines[1]["message"], "status -> pending");
}

TEST_F(StoreTest, StatusesReachTheRowAsTheirStoredWordThroughABoundParameter) {
    SiteId site = add_site();
    BriefId brief = add_brief(site);
    // The words are written out here and not taken from the code under test. A renamed word then
    // fails this test instead of silently parting from the rows already stored.
    const std::vector<std::pair<BriefStatus, std::string>> brief_words = {
        {BriefStatus::Pending, "pending"},
        {BriefStatus::Writing, "writing"},
        {BriefStatus::Rewriting, "rewriting"},
        {BriefStatus::QualityCheck, "quality_check"},
        {BriefStatus::PendingApproval, "pending_approval"},
        {BriefStatus::Approved, "approved"},
        {BriefStatus::Published, "published"},
        {BriefStatus::Rejected, "rejected"},
        {BriefStatus::Failed, "failed"},
    };
    for (const auto& [status, word] : brief_words) {
        SCOPED_TRACE(word);
        // One brief goes through the whole list in this order, including steps such as published
        // to rejected. set_brief_status has to accept these, so it is not the place that guards
        // the workflow's order.
        ASSERT_TRUE(set_brief_status(*db, brief, status).ok());
        // Stored as text, so statements and the front end that compare the word still match.
        Json row = one("SELECT status, typeof(status) AS kind FROM briefs WHERE id=?1", {brief});
        EXPECT_EQ(row["status"], word);
        EXPECT_EQ(row["kind"], "text");
        // Compares with a literal in the statement, as other SQL does. A status bound as a number
        // would not match here even if it were turned back into the word on reading.
        EXPECT_EQ(
            count("SELECT COUNT(*) FROM briefs WHERE id=?1 AND status='" + word + "'", {brief}), 1);
        // The newest log line belongs to the change just made, because the ids grow with each
        // line.
        EXPECT_EQ(one("SELECT message FROM logs WHERE brief_id=?1 ORDER BY id DESC LIMIT 1",
                      {brief})["message"],
                  "status -> " + word);
    }

    ArticleId article = add_article(site);
    const std::vector<std::pair<ArticleStatus, std::string>> article_words = {
        {ArticleStatus::Draft, "draft"},
        {ArticleStatus::Scheduled, "scheduled"},
        {ArticleStatus::Published, "published"},
        {ArticleStatus::WpDraft, "wp_draft"},
    };
    for (const auto& [status, word] : article_words) {
        SCOPED_TRACE(word);
        // The article's status goes through a plain UPDATE, so this covers the conversion of the
        // enum into a bound parameter without a setter in between.
        sql("UPDATE articles SET status=?1 WHERE id=?2", {status, article});
        Json row =
            one("SELECT status, typeof(status) AS kind FROM articles WHERE id=?1", {article});
        EXPECT_EQ(row["status"], word);
        EXPECT_EQ(row["kind"], "text");
    }
}

// What the id and status types turn into compile errors. Each refusal has its accepted
// counterpart beside it, so that a changed signature cannot make the refusal pass by itself.
using SetStatus = decltype(&set_brief_status);
// A function's type does not carry its default arguments, so the error has to be listed here
// although calls may leave it out. With three arguments the check would be false for any types,
// and the refusals below would prove nothing. A broken assertion stops the build.
static_assert(
    std::is_invocable_v<SetStatus, Db&, BriefId, BriefStatus, std::optional<std::string>>);
// A misspelt status word no longer reaches the database.
static_assert(
    !std::is_invocable_v<SetStatus, Db&, BriefId, std::string, std::optional<std::string>>);
static_assert(
    !std::is_invocable_v<SetStatus, Db&, BriefId, const char*, std::optional<std::string>>);
// An article's status is not a brief's.
static_assert(
    !std::is_invocable_v<SetStatus, Db&, BriefId, ArticleStatus, std::optional<std::string>>);
// Nor is a site's or an article's id a brief's, nor a bare integer any id.
static_assert(
    !std::is_invocable_v<SetStatus, Db&, SiteId, BriefStatus, std::optional<std::string>>);
static_assert(
    !std::is_invocable_v<SetStatus, Db&, ArticleId, BriefStatus, std::optional<std::string>>);
static_assert(
    !std::is_invocable_v<SetStatus, Db&, int64_t, BriefStatus, std::optional<std::string>>);
using GetBrief = decltype(&get_brief);
// The accepted call for the two refusals below: the same function and the same Db, with just the
// id type changed.
static_assert(std::is_invocable_v<GetBrief, Db&, BriefId>);
static_assert(!std::is_invocable_v<GetBrief, Db&, SiteId>);
static_assert(!std::is_invocable_v<GetBrief, Db&, ArticleId>);
using DeleteArticle = decltype(&delete_article);
// Accepts the full list of four arguments, so the refusal below can be due to nothing but the
// BriefId.
static_assert(std::is_invocable_v<DeleteArticle, App&, Db&, CoreServices&, ArticleId>);
static_assert(!std::is_invocable_v<DeleteArticle, App&, Db&, CoreServices&, BriefId>);

// Returns the file's raw bytes. The stream buffer iterator does not skip white space, and binary
// mode leaves line ends alone. A file that cannot be opened gives an empty string, not an error.
std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(StoreTest, CredentialSettings_AreSealedInTheFileAndReadBackPlain) {
    const std::string secret = "sk-live-0123456789abcdefSECRET";
    // One credential and one ordinary setting are saved in the same call, to show that sealing
    // depends on the key's name.
    ASSERT_TRUE(save_settings(*db, {{"openai_api_key", secret}, {"openai_model", "gpt-4o"}}).ok());
    Json stored = one("SELECT value FROM settings WHERE key='openai_api_key'");
    EXPECT_TRUE(is_sealed(stored["value"].get<std::string>()));
    // Being recognised as sealed does not by itself show that the secret is absent from the stored
    // text, so that is checked separately.
    EXPECT_THAT(stored["value"].get<std::string>(), Not(HasSubstr(secret)));
    EXPECT_EQ(one("SELECT value FROM settings WHERE key='openai_model'")["value"], "gpt-4o");
    {
        auto held = db->lock();
        // get_setting opens the seal, so code that uses a credential gets the plain value and need
        // not know how it is stored.
        EXPECT_EQ(get_setting(held, "openai_api_key"), secret);
    }
    // The views are told that the key is saved, not what it is.
    auto all = get_settings(*db);
    ASSERT_TRUE(all.ok());
    // The placeholder stands in the member's place. The dump of the whole object is searched too,
    // so the secret may not turn up under another name either.
    EXPECT_EQ((*all)["openai_api_key"], k_saved_secret);
    EXPECT_THAT(json_dump(*all), Not(HasSubstr(secret)));

    // Not in the file either, write-ahead log included.
    {
        // The checkpoint copies pages from the write-ahead log into the database file. Both files
        // are searched afterwards, so the result does not depend on how much of the log was moved.
        auto held = db->lock();
        (void)execute(held, "PRAGMA wal_checkpoint(FULL)");
    }
    for (const char* file : {"quorvane.db", "quorvane.db-wal"}) {
        // SQLite may have no write-ahead log file at this point, so a file is searched only if it
        // is there.
        if (std::filesystem::exists(dir.path() / file)) {
            EXPECT_THAT(read_bytes(dir.path() / file), Not(HasSubstr(secret))) << file;
        }
    }
}

TEST_F(StoreTest, CredentialStoredPlainByAnotherWriter_IsReadUnchanged) {
    // Written with plain SQL to go around save_settings, which would have sealed it. Reading must
    // pass such a value through, because a text without the seal is not treated as a damaged one.
    sql("INSERT INTO settings (key, value) VALUES ('serper_api_key', 'plain-key')");
    auto held = db->lock();
    EXPECT_EQ(get_setting(held, "serper_api_key"), "plain-key");
}

TEST_F(StoreTest, SealedCredentials_SurviveAReopenWithTheKeyFileAndNotWithoutIt) {
    ASSERT_TRUE(save_settings(*db, {{"anthropic_api_key", "ant-secret"}}).ok());
    // Closes the store first, so the value has to come from the files and not from anything held
    // in memory.
    db.reset();
    {
        // The block ends the lock and then the reopened store, in that order, before the key file
        // is replaced below.
        auto reopened = open_store(dir.path(), clock);
        ASSERT_TRUE(reopened.ok());
        auto held = (*reopened)->lock();
        EXPECT_EQ(get_setting(held, "anthropic_api_key"), "ant-secret");
    }
    // Another installation's key cannot open the value: it reads as no value, never as the
    // sealed text; and a start with that key is refused rather than reading every saved key as
    // empty. (Without any key file the start is refused too; see the start-up tests.)
    std::filesystem::remove(dir.path() / "quorvane.key");
    // With the file gone, this call creates a new key at the same path. The folder then has a
    // valid key file that does not fit the stored values.
    auto other_key = load_or_create_secret_box(dir.path() / "quorvane.key");
    ASSERT_TRUE(other_key.ok());
    EXPECT_FALSE(open_store(dir.path(), clock).ok());
    // Opens the database without the store's start-up check, which has just refused this key. This
    // way the stored text can be read as it is.
    auto file = open_database(dir.path() / "quorvane.db");
    ASSERT_TRUE(file.ok()) << file.error();
    auto read = Statement::prepare(file->handle(),
                                   "SELECT value FROM settings WHERE key='anthropic_api_key'");
    ASSERT_TRUE(read.ok());
    // A failed step and a missing row both count as false here, so column_text below is reached
    // only with a row.
    ASSERT_TRUE(read->step().value_or(false));
    const std::string stored = read->column_text(0).value_or("");
    EXPECT_TRUE(is_sealed(stored)) << stored;
    // The wrong key gives nullopt and not garbled text, so a caller can tell that the value was
    // not opened.
    EXPECT_EQ(other_key->open(stored), std::nullopt);
}

TEST(SecretKeyFile, IsCreatedOwnerOnlyAndADamagedOneIsRefused) {
    TempFolder dir;
    auto path = dir.path() / "quorvane.key";
    auto box = load_or_create_secret_box(path);
    ASSERT_TRUE(box.ok()) << box.error();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that stat puts into the same field, leaving the
    // permissions: read and write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    std::string sealed = box->seal("value");
    auto again = load_or_create_secret_box(path);
    ASSERT_TRUE(again.ok());
    // A value sealed by the first box opens with the second, so the second call loaded the
    // existing key. Had it made a new one, the saved credentials would be lost at each start.
    EXPECT_EQ(again->open(sealed), "value");

    { std::ofstream(path, std::ios::trunc) << "short"; }
    // The block above has closed its stream, so the file holds just five bytes by now. Loading
    // must fail and not replace the file, since a new key would leave the values sealed with the
    // old one unreadable.
    auto damaged = load_or_create_secret_box(path);
    ASSERT_FALSE(damaged.ok());
    EXPECT_THAT(damaged.error(), HasSubstr("is damaged"));
    EXPECT_EQ(read_bytes(path), "short"); // left for the owner to move away
}

// The key is written under a part name of its own (O_EXCL, O_NOFOLLOW) and linked into place. A
// link planted at the name its writer used to take ("quorvane.key.new.<pid>"), a symbolic one
// out of the folder or a hard one to a file the owner keeps, stays as it was, and so does what
// it leads to. A part file that an earlier start left goes; a link at such a name stays.
TEST(SecretKeyFile, LinksPlantedAtItsTemporaryNamesAreNeitherWrittenThroughNorRemoved) {
    namespace fs = std::filesystem;
    TempFolder dir;
    // The key gets a folder of its own inside the temporary one. The two link targets then lie
    // outside the key's folder, yet still go away with the temporary folder.
    const fs::path data = dir.path() / "data";
    fs::create_directory(data);
    const fs::path key = data / "quorvane.key";
    // The loader runs in this same process, so the process id gives exactly the name that such a
    // writer would use.
    const fs::path former = data / ("quorvane.key.new." + std::to_string(::getpid()));
    const fs::path outside = dir.path() / "outside.key";
    const fs::path kept = dir.path() / "notes.txt";
    std::ofstream(kept, std::ios::binary) << "the owner's own file";
    // Two names of the same part form, one for a regular file and one for a link. They have to be
    // treated differently, so the kind of entry decides and not the name alone.
    const fs::path left = data / ".quorvane.key-0a1b2c3d4e5f.part";
    const fs::path linked_part = data / ".quorvane.key-f5e4d3c2b1a0.part";

    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const std::vector<Case> cases = {
        {"a symbolic link out of the folder", [&] { fs::create_symlink(outside, former); }},
        {"a hard link to the owner's file", [&] { fs::create_hard_link(kept, former); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round needs a missing key, or the loader would just read the existing one and write
        // nothing. Removing a link takes away the link itself and not its target, and removing an
        // absent path is no error.
        fs::remove(key);
        fs::remove(former);
        std::ofstream(left, std::ios::binary) << "an earlier start's unfinished key";
        // The target does not exist, so the link dangles. Writing through it would create the
        // target, which is what the check for "outside" below would notice.
        fs::create_symlink(outside, linked_part);
        c.plant();

        auto box = load_or_create_secret_box(key);
        ASSERT_TRUE(box.ok()) << box.error();
        EXPECT_EQ(read_bytes(key).size(), SecretBox::k_key_bytes);
        EXPECT_EQ(fs::status(key).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        // The key is linked into place from its part name, so for a moment it has two names. A
        // count of 1 shows that the part name was removed afterwards.
        EXPECT_EQ(fs::hard_link_count(key), 1u);
        auto again = load_or_create_secret_box(key);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again->open(box->seal("value")), "value");

        EXPECT_FALSE(fs::exists(outside));
        EXPECT_EQ(read_bytes(kept), "the owner's own file");
        // In the first case the planted name is a symbolic link, which does not count as a name of
        // the file, so the count is 1. In the second it is a hard link, so the count is 2, and a
        // count of 1 would mean the link was removed or replaced.
        EXPECT_EQ(fs::hard_link_count(kept), fs::is_symlink(former) ? 1u : 2u);
        EXPECT_TRUE(fs::is_symlink(linked_part));
        // symlink_status looks at the entry itself without following it, so this checks that
        // nothing at all remains under that name.
        EXPECT_FALSE(fs::exists(fs::symlink_status(left)));
        // The loader leaves this link alone, so the test removes it. Otherwise it would be in the
        // listing below, and creating it again in the next round would throw.
        fs::remove(linked_part);
        // Nothing else is left beside the key and the planted link.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(data))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no particular order. After sorting, the key comes first because
        // its name is the beginning of the planted one.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"quorvane.key", former.filename().string()}));
    }
}

TEST(SecretBox, SealIsIdempotentAndTamperingIsDetected) {
    SecretBox box = SecretBox::generate();
    EXPECT_EQ(box.seal(""), "");
    std::string sealed = box.seal("abc");
    // A text that is already sealed comes back unchanged, so sealing a stored value again does not
    // wrap it twice.
    EXPECT_EQ(box.seal(sealed), sealed);
    EXPECT_NE(box.seal("abc"), sealed); // a fresh nonce each time
    std::string tampered = sealed;
    // Replaces one character near the end. The choice between 'A' and 'B' makes sure that the text
    // really changes whatever character was there.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_EQ(box.open(tampered), std::nullopt);
    // An unsealed text passes through unchanged, while a damaged seal gives nullopt. That
    // difference is what lets credentials stored plain still be read.
    EXPECT_EQ(box.open("not sealed"), "not sealed");
    Json creds = {{"client_email", "x@y"}, {"private_key", "-----BEGIN"}};
    // A JSON object has its own pair of functions, and the value has to come back equal, with both
    // members.
    EXPECT_EQ(box.open_json(box.seal_json(creds)), creds);
}

} // namespace
} // namespace qv::testing
