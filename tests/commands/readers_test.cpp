#include "commands/readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "commands/interface_commands.h"
#include "commands/responders.h"

namespace qv {
namespace {

class NullApp final : public App {
public:
    void emit(std::string_view, const nlohmann::json&) override {}
    void spawn(std::function<void()> task) override { task(); }
    const Folders& folders() const override { return folders_; }

private:
    Folders folders_;
};

struct Fixture {
    NullApp app;
    StateRegistry states;
    CommandCall call(std::string_view args_json, std::string command = "get_brief") {
        return CommandCall(std::move(command), Json::parse(args_json), app, states);
    }
};

// Each row reads one key of one kind from an argument object and expects a value (printed as
// JSON) or an error text.
struct ReadCase {
    const char* kind;
    const char* args;
    const char* expected; // JSON of the value read, or the error text
    bool ok;
};

Result<Json> read_as(const std::string& kind, const CommandCall& call) {
    auto wrap = [](auto r) -> Result<Json> {
        if (!r.ok()) return std::move(r).take_error();
        return Json(*r);
    };
    auto wrap_opt = [](auto r) -> Result<Json> {
        if (!r.ok()) return std::move(r).take_error();
        if (!r->has_value()) return Json("none");
        return Json(**r);
    };
    if (kind == "int") return wrap(read_int_arg(call, "id"));
    if (kind == "count") return wrap(read_count_arg(call, "id"));
    if (kind == "number") return wrap(read_number_arg(call, "id"));
    if (kind == "bool") return wrap(read_bool_arg(call, "id"));
    if (kind == "text") return wrap(read_text_arg(call, "id"));
    if (kind == "json") return wrap(read_json_arg(call, "id"));
    if (kind == "map") return wrap(read_text_map_arg(call, "id"));
    if (kind == "int_list") return wrap(read_int_list_arg(call, "id"));
    if (kind == "text_list") return wrap(read_text_list_arg(call, "id"));
    if (kind == "json_list") return wrap(read_json_list_arg(call, "id"));
    if (kind == "int?") return wrap_opt(read_optional_int_arg(call, "id"));
    if (kind == "count?") return wrap_opt(read_optional_count_arg(call, "id"));
    if (kind == "number?") return wrap_opt(read_optional_number_arg(call, "id"));
    if (kind == "bool?") return wrap_opt(read_optional_bool_arg(call, "id"));
    if (kind == "text?") return wrap_opt(read_optional_text_arg(call, "id"));
    if (kind == "json?") return wrap_opt(read_optional_json_arg(call, "id"));
    if (kind == "text_list?") return wrap_opt(read_optional_text_list_arg(call, "id"));
    ADD_FAILURE() << "unknown kind " << kind;
    return Error("unknown kind");
}

constexpr const char* k_missing = "command get_brief missing required key id";
std::string invalid(const std::string& why) {
    return "invalid args `id` for command `get_brief`: " + why;
}

TEST(Readers, EachKindAcceptsOnlyItsOwnJson) {
    const std::string i64_max = "9223372036854775807";
    const std::vector<ReadCase> cases = {
        {"int", R"({"id":3})", "3", true},
        {"int", R"({"id":-9223372036854775808})", "-9223372036854775808", true},
        {"int", R"({"id":9223372036854775807})", "9223372036854775807", true},
        {"int", R"({})", k_missing, false},
        {"int", R"({"id":"5"})", "invalid type: string \"5\", expected i64", false},
        {"int", R"({"id":5.0})", "invalid type: floating point `5.0`, expected i64", false},
        {"int", R"({"id":5e0})", "invalid type: floating point `5.0`, expected i64", false},
        {"int", R"({"id":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64", false},
        {"int", R"({"id":null})", "invalid type: null, expected i64", false},
        {"int", R"({"id":true})", "invalid type: boolean `true`, expected i64", false},
        {"int", R"({"id":[1]})", "invalid type: sequence, expected i64", false},
        {"int", R"({"id":3,"other":"x"})", "3", true},
        {"count", R"({"id":18446744073709551615})", "18446744073709551615", true},
        {"count", R"({"id":-1})", "invalid value: integer `-1`, expected u64", false},
        {"number", R"({"id":12})", "12.0", true},
        {"number", R"({"id":0.5})", "0.5", true},
        {"number", R"({"id":"1"})", "invalid type: string \"1\", expected f64", false},
        {"bool", R"({"id":false})", "false", true},
        {"bool", R"({"id":1})", "invalid type: integer `1`, expected a boolean", false},
        {"text", R"({"id":""})", "\"\"", true},
        {"text", R"({"id":7})", "invalid type: integer `7`, expected a string", false},
        {"json", R"({"id":null})", "null", true},
        {"json", R"({"id":{"b":1,"a":2}})", R"({"a":2,"b":1})", true},
        {"json", R"({})", k_missing, false},
        {"map", R"({"id":{"a":"1","b":""}})", R"({"a":"1","b":""})", true},
        {"map", R"({"id":{"a":"1","b":2}})", "invalid type: integer `2`, expected a string", false},
        {"map", R"({"id":[]})", "invalid type: sequence, expected a map", false},
        {"int_list", R"({"id":[1,2]})", "[1,2]", true},
        {"int_list", R"({"id":[1,"2"]})", "invalid type: string \"2\", expected i64", false},
        {"int_list", R"({"id":{}})", "invalid type: map, expected a sequence", false},
        {"text_list", R"({"id":["a"]})", R"(["a"])", true},
        {"json_list", R"({"id":[1,"a",null]})", R"([1,"a",null])", true},
        {"int?", R"({})", "\"none\"", true},
        {"int?", R"({"id":null})", "\"none\"", true},
        {"int?", R"({"id":4})", "4", true},
        {"int?", R"({"id":"4"})", "invalid type: string \"4\", expected i64", false},
        {"count?", R"({"id":4294967295})", "4294967295", true},
        {"count?", R"({"id":4294967296})", "invalid value: integer `4294967296`, expected u32",
         false},
        {"count?", R"({"id":-1})", "invalid value: integer `-1`, expected u32", false},
        {"count?", R"({"id":null})", "\"none\"", true},
        {"number?", R"({"id":12})", "12.0", true},
        {"bool?", R"({"id":null})", "\"none\"", true},
        {"text?", R"({"id":"x"})", "\"x\"", true},
        {"json?", R"({"id":null})", "\"none\"", true},
        {"json?", R"({"id":[]})", "[]", true},
        {"text_list?", R"({"id":["a",1]})", "invalid type: integer `1`, expected a string", false},
        // Arguments that are JSON but no object have no members.
        {"int", R"([3])", k_missing, false},
        {"int?", R"([3])", "\"none\"", true},
    };
    Fixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.args);
        auto call = f.call(c.args);
        auto got = read_as(c.kind, call);
        ASSERT_EQ(got.ok(), c.ok) << (got.ok() ? got->dump() : got.error());
        if (c.ok) {
            EXPECT_EQ(got->dump(), c.expected);
        } else if (std::string(c.expected) == k_missing) {
            EXPECT_EQ(got.error(), k_missing);
        } else {
            EXPECT_EQ(got.error(), invalid(c.expected));
        }
    }
    (void)i64_max;
}

TEST(Readers, BytesPayloadFailsEveryKeyedReader) {
    Fixture f;
    CommandCall call("get_brief", std::nullopt, f.app, f.states);
    const std::string expected =
        "command get_brief expected a value for key id but the IPC call used a bytes payload";
    EXPECT_EQ(read_int_arg(call, "id").error(), expected);
    EXPECT_EQ(read_optional_int_arg(call, "id").error(), expected);
    EXPECT_EQ(read_json_arg(call, "id").error(), expected);
}

TEST(Readers, UnregisteredStateIsAnError) {
    Fixture f;
    auto call = f.call("{}");
    auto db = call.state<int>("db");
    ASSERT_FALSE(db.ok());
    EXPECT_NE(db.error().find("`db`"), std::string::npos);
    EXPECT_NE(db.error().find("get_brief"), std::string::npos);
    f.states.manage(std::make_shared<int>(7));
    EXPECT_EQ(**call.state<int>("db"), 7);
}

TEST(CommandTable, NamesAreFixedAndExact) {
    auto names = command_names();
    EXPECT_EQ(names.size(), 156u);
    size_t immediate = 0;
    for (const auto& n : names) {
        EXPECT_GE(n.name.size(), 8u);
        EXPECT_LE(n.name.size(), 27u);
        immediate += n.runs == Runs::Immediate;
    }
    EXPECT_EQ(immediate, 110u);
    // Reading a PDF can take its reader up to a minute: never on the command thread.
    auto read = std::find_if(names.begin(), names.end(),
                             [](const auto& n) { return n.name == "read_document_text"; });
    ASSERT_NE(read, names.end());
    EXPECT_EQ(read->runs, Runs::Background);

    CommandTable table;
    register_interface_commands(table);
    EXPECT_NE(table.find("content_languages"), nullptr);
    for (const char* near : {"Content_languages", "content_languages ", "content_language", ""})
        EXPECT_EQ(table.find(near), nullptr) << near;
    EXPECT_EQ(command_not_found("List_sites"), "Command List_sites not found");

    EXPECT_DEATH(table.add({"not_a_command", Runs::Immediate,
                            [](const CommandCall&) { return respond_unit(Ok()); }}),
                 "unknown command");
    EXPECT_DEATH(table.add({"list_models", Runs::Immediate,
                            [](const CommandCall&) { return respond_unit(Ok()); }}),
                 "wrong kind");
}

TEST(CommandTable, FaultInsideACommandIsAnErrorAnswer) {
    Fixture f;
    CommandRow row{"get_brief", Runs::Immediate,
                   [](const CommandCall&) -> Result<Answer> { throw std::runtime_error("boom"); }};
    auto call = f.call("{}");
    auto answer = run_command(row, call);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "The command get_brief failed unexpectedly: boom");
}

TEST(Responders, WriteEachResultKind) {
    EXPECT_EQ(respond_unit(Ok())->dump(), "null");
    EXPECT_EQ(respond_id(int64_t{42})->dump(), "42");
    EXPECT_EQ(respond_count(uint64_t{3})->dump(), "3");
    EXPECT_EQ(respond_text(std::string("a\"b"))->dump(), R"("a\"b")");
    EXPECT_EQ(respond_list(std::vector<Json>{Json{{"b", 1}, {"a", 2}}})->dump(),
              R"([{"a":2,"b":1}])");
    OrderedJson record;
    record["zeta"] = 1;
    record["alpha"] = 2;
    EXPECT_EQ(respond_value(Result<OrderedJson>(record))->dump(), R"({"zeta":1,"alpha":2})");
    EXPECT_EQ(respond_text(std::string("bad \xFF byte"))->dump(), "\"bad \xEF\xBF\xBD byte\"");
    auto failed = respond_unit(Error("Site not found"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Site not found");
}

TEST(ContentLanguages, TwentySixPairsInOrder) {
    auto list = content_languages();
    ASSERT_EQ(list.size(), 26u);
    EXPECT_EQ(list.front(), (Json{{"code", "nl"}, {"name", "Dutch"}}));
    EXPECT_EQ(list.back(), (Json{{"code", "is"}, {"name", "Icelandic"}}));
    std::set<std::string> codes;
    for (const auto& l : list) {
        EXPECT_EQ(l.size(), 2u);
        codes.insert(l.at("code").get<std::string>());
    }
    EXPECT_EQ(codes.size(), 26u);
}

} // namespace
} // namespace qv
