/*
 * Converts between JSON values and Step records, and finds step fields that a text names twice.
 * Both readers share one template, which gathers members into optional fields, then checks the
 * required ones and fills in defaults. Repeats need a separate SAX pass over the raw text, whose
 * stack of open containers tells a step's own members from deeper ones. Writing either builds
 * untyped JSON or goes through ordered JSON, and the list writers build on the single-step ones.
 */
#include "records/step.h"

#include "records/decode_errors.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <type_traits>

namespace qv {

namespace errors = decode_errors;

namespace {

constexpr std::string_view k_a_string = "a string";
constexpr std::string_view k_a_boolean = "a boolean";

// The optionals keep "not given" apart from a given value such as "" or false, so that the
// required check and the defaults can wait until the whole value has been read.
struct PartialStep {
    std::optional<std::string> id, type, label;
    std::optional<bool> enabled;
    std::optional<Json> config;
};

// Fills field `index` (declaration order) from `value`; `Value` is Json& when the value may be
// moved from, const Json& when it must be copied.
template <class Value>
std::optional<std::string> fill(PartialStep& step, size_t index, Value&& value) {
    // A field that is present must have the right kind: null for `label` is an error and does not
    // fall back to the default.
    auto text = [&](std::optional<std::string>& field) -> std::optional<std::string> {
        if (!value.is_string()) return errors::invalid_type(errors::found(value), k_a_string);
        field = value.template get<std::string>();
        return std::nullopt;
    };
    switch (index) {
    case 0:
        return text(step.id);
    case 1:
        return text(step.type);
    case 2:
        return text(step.label);
    case 3:
        if (!value.is_boolean()) return errors::invalid_type(errors::found(value), k_a_boolean);
        step.enabled = value.template get<bool>();
        return std::nullopt;
    default:
        // `Value` deduces to a reference type, so the reference is stripped before the const test.
        // Only `config` is worth moving, as it can hold a whole tree; the other fields are copied
        // out by get.
        if constexpr (std::is_const_v<std::remove_reference_t<Value>>)
            step.config = value;
        else
            step.config = std::move(value);
        return std::nullopt;
    }
}

// The index here is also the case number in `fill` and the position in the array form, so the
// three must change together.
constexpr std::string_view k_field_names[] = {"id", "type", "label", "enabled", "config"};

// Both forms of a step pass through `fill`, so they share its kind checks. On an error the partial
// step is dropped, but with a non-const `value` its `config` may already have been moved out.
template <class Value> Result<Step> read_step_from(Value&& value) {
    PartialStep partial;
    if (value.is_object()) {
        // Members are visited in the object's (sorted) order, so a wrong kind in "config" or
        // "enabled" is reported before a missing "id".
        for (auto member = value.begin(); member != value.end(); ++member) {
            // A name that matches no field falls through the loop and is ignored.
            for (size_t i = 0; i < std::size(k_field_names); ++i) {
                if (member.key() != k_field_names[i]) continue;
                if (auto error = fill(partial, i, *member)) return Error(*error);
            }
        }
        if (!partial.id) return Error(errors::missing_field("id"));
        if (!partial.type) return Error(errors::missing_field("type"));
    } else if (value.is_array()) {
        const size_t count = value.size();
        // Elements are read before the length is judged, so [5] fails for the kind of its first
        // element, while ["a"] reads well and then fails with invalid length 1.
        for (size_t i = 0; i < std::size(k_field_names) && i < count; ++i) {
            if (auto error = fill(partial, i, value[i])) return Error(*error);
        }
        if (count < 2) return Error(errors::invalid_length(count, "struct Step with 5 elements"));
        // Reached once the first five elements have read well; an array of six is refused and not
        // cut short.
        if (count > std::size(k_field_names))
            return Error(errors::invalid_length(count, "fewer elements in array"));
    } else {
        return Error(errors::invalid_type(errors::found(value), "struct Step"));
    }
    return Step{std::move(*partial.id), std::move(*partial.type),
                std::move(partial.label).value_or(""), partial.enabled.value_or(true),
                std::move(partial.config).value_or(Json(nullptr))};
}

bool is_step_field(std::string_view name) {
    return std::find(std::begin(k_field_names), std::end(k_field_names), name) !=
           std::end(k_field_names);
}

// A SAX reader of the text that notes, per element of the steps array, the first step field its
// object names twice. It builds no value.
class RepeatWatch {
public:
    // Keeps a view of `member`, so the name must outlive the watch. An empty name means that the
    // outermost array is the steps array.
    explicit RepeatWatch(std::string_view member) : member_(member) {}

    // Empties the watch, so it is called once, after a successful parse.
    std::vector<std::optional<std::string>> take() { return std::move(repeated_); }

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(Json::number_integer_t) { return scalar(); }
    bool number_unsigned(Json::number_unsigned_t) { return scalar(); }
    bool number_float(Json::number_float_t, const std::string&) { return scalar(); }
    bool string(std::string&) { return scalar(); }
    bool binary(Json::binary_t&) { return scalar(); }
    bool start_object(size_t) { return open(true); }
    bool start_array(size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    // Returning false stops the parse and makes sax_parse report failure.
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    // Keys arrive only inside an object, so `open_` is not empty here. With a single container
    // open, the key belongs to the outer object.
    bool key(std::string& name) {
        Open& current = open_.back();
        if (!member_.empty() && open_.size() == 1) {
            // A later member of the same name replaces the earlier one's steps.
            at_member_ = name == member_;
            if (at_member_) repeated_.clear();
        }
        // The name is recorded before the last test, and an entry once set stays. For
        // {"id":1,"type":2,"type":3,"id":4} the entry is "type", the first name to come a second
        // time.
        if (current.step && is_step_field(name) && !current.names.insert(name).second &&
            !repeated_.back())
            repeated_.back() = name;
        return true;
    }

private:
    struct Open {
        bool object = false;
        bool step = false;           // a step object: an object directly inside the steps array
        bool steps = false;          // the steps array itself
        std::set<std::string> names; // the step fields seen, for a step object
    };

    bool directly_in_steps() const { return !open_.empty() && open_.back().steps; }

    // An element that is no object still takes an empty entry, which keeps the entries aligned
    // with the element indexes.
    bool scalar() {
        if (directly_in_steps()) repeated_.emplace_back();
        return true;
    }

    // The parent's state decides the role of the new container, so it is examined before the push.
    // Containers deeper inside a step get neither flag, and their keys are ignored.
    bool open(bool object) {
        Open next;
        next.object = object;
        if (directly_in_steps()) {
            repeated_.emplace_back();
            next.step = object;
        } else if (!object) {
            next.steps = member_.empty() ? open_.empty()
                                         : open_.size() == 1 && open_[0].object && at_member_;
        }
        open_.push_back(std::move(next));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    std::string_view member_;
    bool at_member_ = false;
    std::vector<Open> open_;
    std::vector<std::optional<std::string>> repeated_;
};

} // namespace

// The named parameter is an lvalue, so the template sees a non-const Json& and may move `config`
// out of this function's own copy.
Result<Step> read_step(Json value) {
    return read_step_from(value);
}

Result<Step> read_step_ref(const Json& value) {
    return read_step_from(value);
}

std::vector<Step> read_steps(Json::array_t elements) {
    std::vector<Step> steps;
    steps.reserve(elements.size());
    for (Json& element : elements) {
        auto step = read_step(std::move(element));
        if (step.ok()) steps.push_back(std::move(step).value());
    }
    return steps;
}

std::vector<std::optional<std::string>> repeated_step_fields(std::string_view text,
                                                             std::string_view member) {
    RepeatWatch watch(member);
    // A failed parse discards the entries noted so far, so the empty result looks the same as that
    // for a steps array without elements.
    if (!Json::sax_parse(text.begin(), text.end(), &watch)) return {};
    return watch.take();
}

Json step_to_json(const Step& step) {
    return {{"id", step.id},
            {"type", step.type},
            {"label", step.label},
            {"enabled", step.enabled},
            {"config", step.config}};
}

Json step_to_json(std::span<const Step> steps) {
    Json array = Json::array();
    for (const Step& step : steps) array.push_back(step_to_json(step));
    return array;
}

// The order of these assignments is the order of the written members. `config` is converted from
// Json, so its own members keep the sorted order they had there.
void to_json(OrderedJson& out, const Step& step) {
    out = OrderedJson::object();
    out["id"] = step.id;
    out["type"] = step.type;
    out["label"] = step.label;
    out["enabled"] = step.enabled;
    out["config"] = OrderedJson(step.config);
}

void write_step_text(const Step& step, std::string& out) {
    // The replace handler turns invalid UTF-8 into the replacement character, where the default
    // handler would throw.
    out += OrderedJson(step).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

void write_step_text(std::span<const Step> steps, std::string& out) {
    out += '[';
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i > 0) out += ',';
        write_step_text(steps[i], out);
    }
    out += ']';
}

} // namespace qv
