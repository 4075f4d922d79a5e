/*
 * Turns parsed JSON into suggestions and JSON text into categories, and writes quality results
 * back as JSON. The suggestion path works on a ready Json value and maps each member or element by
 * its index in one field table. The category path works on the text itself, because its errors
 * carry a line and column: a TextReader cursor checks the syntax of one value, then hands the same
 * bytes to parse_json, and a PartialCategory gathers the members until the closing bracket. The
 * first failure ends a read and is returned to the caller.
 */
#include "records/codecs.h"

#include "records/decode_errors.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

namespace qv {

namespace errors = decode_errors;

namespace {

// --- Suggestion ---------------------------------------------------------------------------

constexpr std::array<std::string_view, 9> suggestion_fields = {"id",
                                                               "title",
                                                               "focus_keyword",
                                                               "search_intent",
                                                               "content_intent",
                                                               "description",
                                                               "estimated_word_count",
                                                               "article_type",
                                                               "status"};
// Must stay the position of "estimated_word_count" in suggestion_fields, since this index picks
// the number branch in fill_suggestion and is the gap in text_field's switch. The table's order is
// also the element order of the array form.
constexpr size_t k_word_count_field = 6;

// Maps an index of suggestion_fields to the text member it fills. Index 6 is the word count, which
// is no text, so it falls to the null default along with indexes past 8.
std::string* text_field(Suggestion& s, size_t index) {
    switch (index) {
    case 0:
        return &s.id;
    case 1:
        return &s.title;
    case 2:
        return &s.focus_keyword;
    case 3:
        return &s.search_intent;
    case 4:
        return &s.content_intent;
    case 5:
        return &s.description;
    case 7:
        return &s.article_type;
    case 8:
        return &s.status;
    default:
        return nullptr;
    }
}

// Stores one value in the member at `index` and returns nullopt, or returns the error message and
// leaves the member as it was. A string is moved out of `value`, so the caller's Json no longer
// holds it afterwards.
std::optional<std::string> fill_suggestion(Suggestion& s, size_t index, Json& value) {
    if (index == k_word_count_field) {
        constexpr uint64_t max = std::numeric_limits<uint32_t>::max();
        if (value.is_number_unsigned() || value.is_number_integer()) {
            auto n = json_uint64(value);
            // An integer outside the range is an invalid value, not an invalid type: 4294967295 is
            // stored, while 4294967296 gives "invalid value: integer `4294967296`, expected u32".
            // The check has to come before the cast, which would wrap that number to 0.
            if (!n || *n > max) return errors::invalid_value(errors::found(value), "u32");
            s.estimated_word_count = static_cast<uint32_t>(*n);
            return std::nullopt;
        }
        // Floating point numbers end here too, so 1500.5 is refused and not rounded.
        return errors::invalid_type(errors::found(value), "u32");
    }
    if (!value.is_string()) return errors::invalid_type(errors::found(value), "a string");
    *text_field(s, index) = std::move(value.get_ref<std::string&>());
    return std::nullopt;
}

// --- JSON text scanning for the category reader --------------------------------------------

constexpr int k_max_depth = 128;

// A cursor over the whole text that checks syntax without building values. It keeps the full text
// even when reading starts in the middle, so that error positions count from the text's first
// byte. The text is a view, so its owner must outlive the reader.
class TextReader {
public:
    TextReader(std::string_view text, size_t pos) : text_(text), pos_(pos) {}

    size_t pos() const { return pos_; }
    bool at_end() const { return pos_ >= text_.size(); }
    // Needs at_end() to be false, as it reads the byte without a bounds check.
    char peek() const { return text_[pos_]; }
    void advance() { ++pos_; }

    void skip_white_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++pos_;
    }

    // `message` followed by the line and column of byte `offset` (the end of the text counts as
    // its last character).
    Error error_at(std::string message, size_t offset) const {
        size_t stop = std::min(offset, text_.size());
        size_t line = 1;
        size_t line_start = 0;
        for (size_t i = 0; i < stop; ++i) {
            if (text_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        // Columns are 1-based and count bytes, so a two-byte UTF-8 character takes two. In
        // `{"id":1}` the 1 has offset 6 and gets column 7. At the end of the text the size itself
        // is used, which gives the last byte's column, 8 here, and not one past it.
        size_t column = (offset < text_.size() ? offset + 1 : text_.size()) - line_start;
        return Error(message + " at line " + std::to_string(line) + " column " +
                     std::to_string(column));
    }
    Error error_here(std::string message) const { return error_at(std::move(message), pos_); }

    // Moves past one JSON value, checking its syntax.
    Result<void> scan_value(int depth = 0) {
        if (at_end()) return error_here("EOF while parsing a value");
        char c = peek();
        if (c == '"') return scan_string();
        if (c == '-' || (c >= '0' && c <= '9')) return scan_number();
        if (c == 't') return scan_word("true");
        if (c == 'f') return scan_word("false");
        if (c == 'n') return scan_word("null");
        if (c == '[' || c == '{') {
            // Depth counts the arrays and objects already open around this one. Starting from 0,
            // 128 nested brackets are accepted and the 129th is refused, which bounds the
            // recursion through scan_array and scan_object.
            if (depth >= k_max_depth) return error_here("recursion limit exceeded");
            return c == '[' ? scan_array(depth + 1) : scan_object(depth + 1);
        }
        return error_here("expected value");
    }

    // The value scanned from `begin` to the current position.
    Result<Json> decode(size_t begin) const {
        auto value = parse_json(text_.substr(begin, pos_ - begin));
        // The syntax has already been scanned, so a parse failure here is reported as a bad code
        // point, placed at the value's last byte.
        if (!value.ok()) return error_at("invalid unicode code point", pos_ - 1);
        return std::move(value).value();
    }

    // Expects the cursor on the opening quote and leaves it just past the closing one. Public
    // because read_category_object scans its keys with it directly.
    Result<void> scan_string() {
        advance(); // opening quote
        while (true) {
            if (at_end()) return error_here("EOF while parsing a string");
            // Unsigned, so that bytes of 0x80 and above pass the control character test below and
            // are taken as ordinary text.
            auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                advance();
                return Ok();
            }
            if (c < 0x20)
                return error_here("control character (\\u0000-\\u001F) found while parsing a "
                                  "string");
            advance();
            if (c != '\\') continue;
            if (at_end()) return error_here("EOF while parsing a string");
            char e = peek();
            advance();
            if (e == 'u') {
                for (int i = 0; i < 4; ++i) {
                    if (at_end()) return error_here("EOF while parsing a string");
                    if (!std::isxdigit(static_cast<unsigned char>(peek())))
                        return error_here("invalid escape");
                    advance();
                }
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                // The escape letter has been consumed already, so one step back makes the error
                // point at it.
                return error_at("invalid escape", pos_ - 1);
            }
        }
    }

private:
    bool digit() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

    Result<void> scan_number() {
        if (peek() == '-') advance();
        if (!digit()) return error_here("invalid number");
        // A leading zero ends the integer part. For 01 the scan stops after the 0 and succeeds,
        // and the caller then meets the 1 where it wants a comma or a closing bracket.
        if (peek() == '0') {
            advance();
        } else {
            while (digit()) advance();
        }
        if (!at_end() && peek() == '.') {
            advance();
            if (!digit()) return error_here("invalid number");
            while (digit()) advance();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            advance();
            if (!at_end() && (peek() == '+' || peek() == '-')) advance();
            if (!digit()) return error_here("invalid number");
            while (digit()) advance();
        }
        return Ok();
    }

    // Compares byte by byte so that the error falls on the first wrong letter: "trux" fails at the
    // x, while "tru" at the end of the text is an EOF error.
    Result<void> scan_word(std::string_view word) {
        for (char c : word) {
            if (at_end()) return error_here("EOF while parsing a value");
            if (peek() != c) return error_here("expected ident");
            advance();
        }
        return Ok();
    }

    // `depth` already includes this array, as scan_value added one before the call.
    Result<void> scan_array(int depth) {
        advance();
        skip_white_space();
        if (!at_end() && peek() == ']') {
            advance();
            return Ok();
        }
        while (true) {
            QV_TRY(scan_value(depth));
            skip_white_space();
            if (at_end()) return error_here("EOF while parsing a list");
            if (peek() == ']') {
                advance();
                return Ok();
            }
            if (peek() != ',') return error_here("expected `,` or `]`");
            advance();
            skip_white_space();
            // Caught here because scan_value would otherwise meet the bracket and report "expected
            // value".
            if (!at_end() && peek() == ']') return error_here("trailing comma");
        }
    }

    Result<void> scan_object(int depth) {
        advance();
        skip_white_space();
        if (!at_end() && peek() == '}') {
            advance();
            return Ok();
        }
        while (true) {
            if (at_end()) return error_here("EOF while parsing an object");
            if (peek() != '"') return error_here("key must be a string");
            QV_TRY(scan_string());
            skip_white_space();
            if (at_end()) return error_here("EOF while parsing an object");
            if (peek() != ':') return error_here("expected `:`");
            advance();
            skip_white_space();
            QV_TRY(scan_value(depth));
            skip_white_space();
            if (at_end()) return error_here("EOF while parsing an object");
            if (peek() == '}') {
                advance();
                return Ok();
            }
            if (peek() != ',') return error_here("expected `,` or `}`");
            advance();
            skip_white_space();
            if (!at_end() && peek() == '}') return error_here("trailing comma");
        }
    }

    std::string_view text_;
    size_t pos_;
};

// The members read so far, where an empty optional means not seen yet. In product_count the outer
// optional records that the member appeared and the inner one whether it was other than null, so a
// null followed by a second product_count is still a duplicate.
struct PartialCategory {
    std::optional<std::string> id, name;
    std::optional<bool> has_children;
    std::optional<std::optional<Json>> product_count;
};

// The position in this table is the index used by read_category_field and already_set, and the
// element order of the array form, so the order has to change in all of them together.
constexpr std::array<std::string_view, 4> category_fields = {"id", "name", "has_children",
                                                             "product_count"};

// Reads the value at the reader's position into field `index` of the category.
Result<void> read_category_field(TextReader& reader, PartialCategory& category, size_t index) {
    const size_t begin = reader.pos();
    QV_TRY(reader.scan_value());
    QV_ASSIGN_OR_RETURN(Json value, reader.decode(begin));
    // Type errors point at the value's last byte: in `{"id":12}` the value covers offsets 6 and 7,
    // so the error names column 8. A successful scan consumes at least one byte, which keeps the
    // subtraction from underflowing.
    const size_t last = reader.pos() - 1;
    switch (index) {
    case 0:
    case 1:
        if (!value.is_string())
            return reader.error_at(errors::invalid_type(errors::found(value), "a string"), last);
        (index == 0 ? category.id : category.name) = value.get<std::string>();
        return Ok();
    case 2:
        if (!value.is_boolean())
            return reader.error_at(errors::invalid_type(errors::found(value), "a boolean"), last);
        category.has_children = value.get<bool>();
        return Ok();
    default:
        category.product_count =
            value.is_null() ? std::optional<Json>() : std::optional<Json>(std::move(value));
        return Ok();
    }
}

bool already_set(const PartialCategory& c, size_t index) {
    switch (index) {
    case 0:
        return c.id.has_value();
    case 1:
        return c.name.has_value();
    case 2:
        return c.has_children.has_value();
    default:
        return c.product_count.has_value();
    }
}

// Expects the cursor on the opening brace. On success the cursor is past the closing brace and id,
// name and has_children are set; product_count may still be empty.
Result<void> read_category_object(TextReader& reader, PartialCategory& category) {
    reader.advance(); // {
    reader.skip_white_space();
    while (true) {
        if (reader.at_end()) return reader.error_here("EOF while parsing an object");
        if (reader.peek() == '}') break; // only an empty object gets here: a comma is checked below
        if (reader.peek() != '"') return reader.error_here("key must be a string");
        const size_t key_begin = reader.pos();
        QV_TRY(reader.scan_string());
        QV_ASSIGN_OR_RETURN(Json key, reader.decode(key_begin));
        reader.skip_white_space();
        if (reader.at_end()) return reader.error_here("EOF while parsing an object");
        if (reader.peek() != ':') return reader.error_here("expected `:`");
        reader.advance();
        reader.skip_white_space();
        const std::string& name = key.get_ref<const std::string&>();
        size_t index = category_fields.size();
        for (size_t i = 0; i < category_fields.size(); ++i)
            if (name == category_fields[i]) index = i;
        // The table's size stands for an unknown key. Its value is checked for syntax and dropped
        // without being decoded, and repeats of it are accepted.
        if (index == category_fields.size()) {
            QV_TRY(reader.scan_value());
        } else {
            // Tested before the value is scanned, so a repeated key is reported at the first byte
            // of its second value, even if that value is malformed.
            if (already_set(category, index))
                return reader.error_here(errors::duplicate_field(category_fields[index]));
            QV_TRY(read_category_field(reader, category, index));
        }
        reader.skip_white_space();
        if (reader.at_end()) return reader.error_here("EOF while parsing an object");
        if (reader.peek() == '}') break;
        if (reader.peek() != ',') return reader.error_here("expected `,` or `}`");
        reader.advance();
        reader.skip_white_space();
        if (!reader.at_end() && reader.peek() == '}') return reader.error_here("trailing comma");
    }
    const size_t close = reader.pos();
    reader.advance(); // }
    if (!category.id) return reader.error_at(errors::missing_field("id"), close);
    if (!category.name) return reader.error_at(errors::missing_field("name"), close);
    if (!category.has_children)
        return reader.error_at(errors::missing_field("has_children"), close);
    return Ok();
}

// Reads the positional form, in which all four elements are required; an absent product count has
// to be written as null. `["a","b",true]` stops at index 3 with "invalid length 3, expected struct
// Category with 4 elements".
Result<void> read_category_array(TextReader& reader, PartialCategory& category) {
    reader.advance(); // [
    for (size_t index = 0; index < category_fields.size(); ++index) {
        reader.skip_white_space();
        if (reader.at_end()) return reader.error_here("EOF while parsing a list");
        if (reader.peek() == ']')
            return reader.error_here(
                errors::invalid_length(index, "struct Category with 4 elements"));
        if (index > 0) {
            if (reader.peek() != ',') return reader.error_here("expected `,` or `]`");
            reader.advance();
            reader.skip_white_space();
            if (reader.at_end()) return reader.error_here("EOF while parsing a value");
            if (reader.peek() == ']') return reader.error_here("trailing comma");
        }
        QV_TRY(read_category_field(reader, category, index));
    }
    reader.skip_white_space();
    if (reader.at_end()) return reader.error_here("EOF while parsing a list");
    // Four elements have been read, so a comma is an error either way: directly before the bracket
    // it is a trailing comma, before anything else it is trailing characters.
    if (reader.peek() == ',') {
        reader.advance();
        reader.skip_white_space();
        if (!reader.at_end() && reader.peek() == ']') return reader.error_here("trailing comma");
        return reader.error_here("trailing characters");
    }
    if (reader.peek() != ']') return reader.error_here("trailing characters");
    reader.advance();
    return Ok();
}

} // namespace

// Members that are missing keep their defaults and unknown names are skipped, but a member that is
// present must have the right type, so a null title is an error.
Result<Suggestion> read_suggestion(Json value) {
    Suggestion suggestion;
    if (value.is_object()) {
        for (auto member = value.begin(); member != value.end(); ++member) {
            for (size_t i = 0; i < suggestion_fields.size(); ++i) {
                if (member.key() != suggestion_fields[i]) continue;
                if (auto error = fill_suggestion(suggestion, i, *member)) return Error(*error);
            }
        }
        return suggestion;
    }
    if (value.is_array()) {
        const size_t count = value.size();
        for (size_t i = 0; i < suggestion_fields.size() && i < count; ++i) {
            if (auto error = fill_suggestion(suggestion, i, value[i])) return Error(*error);
        }
        // Checked after the first nine elements are filled, so a wrong type among them is reported
        // ahead of the excess length. Shorter arrays, even empty ones, are accepted.
        if (count > suggestion_fields.size())
            return Error(errors::invalid_length(count, "fewer elements in array"));
        return suggestion;
    }
    return Error(errors::invalid_type(errors::found(value), "struct Suggestion"));
}

// Leaves `pos` untouched on failure. What follows the value is not examined, so the caller can go
// on reading from the new `pos`.
Result<Category> read_category(std::string_view text, size_t& pos) {
    TextReader reader(text, pos);
    reader.skip_white_space();
    if (reader.at_end()) return reader.error_here("EOF while parsing a value");
    PartialCategory partial;
    if (reader.peek() == '{') {
        QV_TRY(read_category_object(reader, partial));
    } else if (reader.peek() == '[') {
        QV_TRY(read_category_array(reader, partial));
    } else {
        const size_t begin = reader.pos();
        // The whole value is scanned before its type is refused, so malformed text gives a syntax
        // error in preference to the type error.
        QV_TRY(reader.scan_value());
        QV_ASSIGN_OR_RETURN(Json value, reader.decode(begin));
        return reader.error_at(errors::invalid_type(errors::found(value), "struct Category"),
                               reader.pos() - 1);
    }
    pos = reader.pos();
    // Both readers succeed with id, name and has_children set, which the dereferences rely on. A
    // product_count that was missing and one that was null both end up as nullopt.
    return Category{std::move(*partial.id), std::move(*partial.name), *partial.has_children,
                    partial.product_count ? std::move(*partial.product_count) : std::nullopt};
}

Json quality_category_to_json(const QualityCategory& category) {
    return {{"check_type", category.check_type},
            {"score", category.score},
            {"passed", category.passed},
            {"details", category.details}};
}

Json quality_category_to_json(std::span<const QualityCategory> categories) {
    // Starts as an explicit array so that an empty list is written as [] and not as null.
    Json array = Json::array();
    for (const QualityCategory& category : categories)
        array.push_back(quality_category_to_json(category));
    return array;
}

} // namespace qv
