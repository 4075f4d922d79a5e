#pragma once
// The command table: the named commands through which the front end reaches the core. Each
// subsystem adds its rows; the bridge looks a name up and runs the row where its kind says.

#include <any>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"

namespace qv {

using OrderedJson = nlohmann::ordered_json;

enum class Runs { Immediate, Background };

// What an immediate command does with the stored data. One that only reads (and reads through
// `Db::read`) runs beside the command thread, once the writes that arrived before it are done;
// every other runs on the command thread, in arrival order.
enum class Access { Writes, Reads };

// Shared state that commands reach by type, registered once at start-up (the database).
class StateRegistry {
public:
    template <typename T> void manage(std::shared_ptr<T> state) {
        states_[std::type_index(typeid(T))] = std::move(state);
    }
    template <typename T> std::shared_ptr<T> find() const {
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

private:
    std::map<std::type_index, std::any> states_;
};

class AnswerPieces;

// One call as the front end made it.
class CommandCall {
public:
    // `args` is none when the call carried raw bytes instead of a JSON value. `args_text` is the
    // JSON text `args` was parsed from, empty when the call was made from a value.
    CommandCall(std::string command, std::optional<Json> args, App& app,
                const StateRegistry& states, std::string args_text = {})
        : command_(std::move(command)), args_(std::move(args)), args_text_(std::move(args_text)),
          app_(app), states_(states) {}

    std::string_view command() const { return command_; }
    const std::optional<Json>& args() const { return args_; }
    // For readers that must see what parsing drops: a member given twice keeps only its last
    // value in `args`.
    std::string_view args_text() const { return args_text_; }

    // The injected `app` value.
    App& app() const { return app_; }

    // Where this call may send the first parts of a long answer's JSON text while it still
    // makes the rest (see AnswerPieces); null when the caller takes answers whole.
    AnswerPieces* answer_pieces() const { return pieces_; }
    void send_pieces_to(AnswerPieces* pieces) { pieces_ = pieces; }

    // The injected state of type T under `key` ("db"); an error when start-up registered none.
    template <typename T> Result<std::shared_ptr<T>> state(std::string_view key) const {
        if (auto s = states_.template find<T>()) return s;
        return Error(state_not_managed(key));
    }

private:
    std::string state_not_managed(std::string_view key) const;

    std::string command_;
    std::optional<Json> args_;
    std::string args_text_;
    App& app_;
    const StateRegistry& states_;
    AnswerPieces* pieces_ = nullptr;
};

// JSON text a command wrote itself (a long list written straight from its statement); sent as
// it is.
struct JsonText {
    std::string text;
};

// A command's answer value. Generic maps (Json) carry their members in ascending byte order of
// the names; typed records (OrderedJson) carry their fields in declaration order.
class Answer {
public:
    Answer(Json value) : value_(std::move(value)) {}
    Answer(OrderedJson record) : value_(std::move(record)) {}
    Answer(JsonText text) : value_(std::move(text)) {}

    // The JSON text sent to the front end; never throws (bad UTF-8 is replaced).
    std::string dump() const&;
    // The same, moving ready text out instead of copying it.
    std::string dump() &&;
    // The value as a generic map (a typed record loses its field order).
    Json json() const;

private:
    std::variant<Json, OrderedJson, JsonText> value_;
};

// The JSON text of an immediate command's answer in pieces, handed from the command's thread to
// the bridge's as the command makes it, so that a list of tens of thousands of rows starts going
// out at once rather than once it is whole. A command that sends pieces answers the rest of its
// text: the answer is the pieces and then that text, in order. A command that fails after
// sending some answers its error as any other; what the bridge then writes is in bridge.h.
class AnswerPieces {
public:
    void send(std::string piece);
    // The command's outcome; nothing is sent after it.
    void finish(Result<Answer> outcome);

    struct Taken {
        std::vector<std::string> pieces;
        std::optional<Result<Answer>> outcome; // once the command is done
    };
    // Waits until a piece has come or the command is done, and hands over what there is.
    Taken take();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Taken waiting_;
};

// A command's arm: reads its injected values and arguments, calls its function and writes the
// value in the JSON form of its result kind (see responders.h).
using CommandFn = std::function<Result<Answer>(const CommandCall&)>;

struct CommandRow {
    std::string name;
    Runs runs;
    CommandFn run;
    Access access = Access::Writes; // set by CommandTable::add from the command's name
};

struct CommandName {
    std::string_view name;
    Runs runs;
    Access access = Access::Writes;
};

// The 152 names of the program's interface (148, and the updater's four), with where each runs.
// Rows may only use these.
std::span<const CommandName> command_names();

class CommandTable {
public:
    // Adds a row, with the access its name has; aborts on a name outside the fixed list, a wrong
    // kind or a second row of one name, which are programming errors.
    void add(CommandRow row);

    // Exact, case-sensitive lookup; null for an unknown name.
    const CommandRow* find(std::string_view name) const;

    size_t size() const { return rows_.size(); }

private:
    std::map<std::string, CommandRow, std::less<>> rows_;
};

// The shell's answer for a name that is not in the table.
std::string command_not_found(std::string_view name);

// The shell's answer for a JSON argument nested deeper than k_max_json_depth.
inline constexpr std::string_view k_nested_too_deeply = "The request is nested too deeply.";

// The call that a request body makes, read as the bridge reads it: an empty body is an empty
// argument object, a body that is not JSON is the "bytes payload" case (the command still runs,
// and every argument read reports it), and a body nested deeper than k_max_json_depth is refused
// with k_nested_too_deeply before anything parses it.
Result<std::shared_ptr<CommandCall>> call_from_body(std::string name, std::string_view body,
                                                    App& app, const StateRegistry& states);

// Runs one call to its one answer. Exceptions do not escape: a fault inside a command answers
// an error text, and the program goes on serving.
Result<Answer> run_command(const CommandRow& row, const CommandCall& call);

} // namespace qv
