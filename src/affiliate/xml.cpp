/*
 * Parses XML and CSV text with small hand-written readers. For XML, xml_tokenize builds a tree of
 * elements whose names have lost their namespace prefix; read_soap_response searches that tree for
 * a fault or a result and hands the parts to xml_to_json. For CSV, CsvRowReader keeps its position
 * and the unfinished row between calls, so text can arrive in pieces, and parse_csv_rows runs it
 * over a complete text. Malformed tag structure is an error, while odd references and attributes
 * are tolerated.
 */
#include "affiliate/xml.h"

#include <cstdint>

#include "platform/text.h"
#include "platform/utf8.h"

namespace qv {

namespace {

// Drops everything up to the last colon, so "SOAP-ENV:Body" becomes "Body". Lookups by name
// therefore work whatever prefix the sender chose.
std::string local_part(std::string_view name) {
    size_t colon = name.rfind(':');
    if (colon == std::string_view::npos) return std::string(name);
    return std::string(name.substr(colon + 1));
}

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The byte length of the first white-space character at `i` (Unicode white space), or 0.
size_t white_space_at(std::string_view text, size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return is_ascii_space(text[i]) ? 1 : 0;
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + len > text.size()) return 0;
    std::string piece(text.substr(i, len));
    // A character counts as white space when trim removes it entirely, which keeps this test in
    // step with trim. The caller must pass an index inside the text; a sequence cut off by the end
    // of the text gives 0.
    return trim(piece).empty() ? len : 0;
}

// Does not check its input: decode_reference has already refused surrogates and values above
// 0x10FFFF. For example, 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
std::string encode_utf8(uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Takes the text between the ampersand and the semicolon. The five names match in lower case only;
// numbers may be decimal or, after x or X, hexadecimal, so "#233" and "#xE9" both give é. None
// tells xml_unescape to leave the ampersand as ordinary text.
std::optional<std::string> decode_reference(std::string_view name) {
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "amp") return "&";
    if (name == "quot") return "\"";
    if (name == "apos") return "'";
    if (!name.starts_with('#')) return std::nullopt;
    name.remove_prefix(1);
    int base = 10;
    if (name.starts_with('x') || name.starts_with('X')) {
        base = 16;
        name.remove_prefix(1);
    }
    if (name.starts_with('+')) name.remove_prefix(1);
    if (name.empty()) return std::nullopt;
    uint64_t cp = 0;
    for (char c : name) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        cp = cp * base + d;
        // Tested after every digit, so the value is small before each multiplication and a long
        // row of digits cannot overflow it.
        if (cp > 0x10FFFF) return std::nullopt;
    }
    // Surrogates are not characters of their own and have no valid UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;
    return encode_utf8(static_cast<uint32_t>(cp));
}

// Reads name="value" pairs with either kind of quote and adds them in order, a repeated name
// included. It reports no errors: at the first pair without an equals sign, opening quote or
// closing quote it stops and keeps what it has. Names lose their prefix, so xsi:type is stored as
// type.
void read_attributes(std::string_view rest, XmlElement& element) {
    std::string body = trim(rest);
    std::string_view s = body;
    for (;;) {
        size_t eq = s.find('=');
        if (eq == std::string_view::npos) return;
        std::string name = local_part(trim(s.substr(0, eq)));
        size_t i = eq + 1;
        while (i < s.size() && is_ascii_space(s[i])) ++i;
        if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) return;
        char quote = s[i];
        size_t close = s.find(quote, i + 1);
        if (close == std::string_view::npos) return;
        element.attributes.emplace_back(std::move(name),
                                        xml_unescape(s.substr(i + 1, close - i - 1)));
        s = s.substr(close + 1);
        while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    }
}

} // namespace

// Decodes in a single pass, so "&amp;lt;" becomes "&lt;" and not "<". An ampersand that starts no
// known reference is kept, and reading goes on with the character right after it.
std::string xml_unescape(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        size_t semi = text.find(';', i + 1);
        // Allows at most nine characters between the ampersand and the semicolon. "&#1114111;",
        // the highest code point in decimal, has eight and fits.
        if (semi != std::string_view::npos && semi - i <= 10) {
            if (auto decoded = decode_reference(text.substr(i + 1, semi - i - 1))) {
                out += *decoded;
                i = semi + 1;
                continue;
            }
        }
        out += '&';
        ++i;
    }
    return out;
}

// Apostrophes stay as they are, so the result fits element text but not an attribute value in
// single quotes.
std::string xml_escape(std::string_view text) { return escape_html(text, Apostrophe::Kept); }

// Keeps the open elements on a stack above an artificial #root, which collects top-level elements
// and stray text. Text is added to the innermost open element, so pieces split by child elements
// or comments are joined. The first top-level element is returned; anything else at that level is
// dropped.
Result<XmlElement> xml_tokenize(std::string_view text) {
    std::vector<XmlElement> stack(1);
    stack[0].name = "#root";
    size_t pos = 0;
    for (;;) {
        size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos) {
            if (pos < text.size()) stack.back().text += xml_unescape(text.substr(pos));
            break;
        }
        if (lt > pos) stack.back().text += xml_unescape(text.substr(pos, lt - pos));
        std::string_view at = text.substr(lt);
        if (at.size() >= 4 && at.starts_with("<!--")) {
            size_t end = text.find("-->", lt);
            if (end == std::string_view::npos) return Error("unterminated XML comment");
            pos = end + 3;
            continue;
        }
        if (at.size() >= 9 && at.starts_with("<![CDATA[")) {
            size_t end = text.find("]]>", lt + 9);
            if (end == std::string_view::npos) return Error("unterminated CDATA");
            // CDATA content is added as it stands, without decoding references. This test and the
            // comment test must come before the general "<!" test, which would match both.
            stack.back().text += text.substr(lt + 9, end - lt - 9);
            pos = end + 3;
            continue;
        }
        if (at.starts_with("<?")) {
            size_t end = text.find("?>", lt);
            if (end == std::string_view::npos) return Error("unterminated XML declaration");
            pos = end + 2;
            continue;
        }
        if (at.starts_with("<!")) {
            size_t end = text.find('>', lt);
            if (end == std::string_view::npos) return Error("unterminated XML doctype");
            pos = end + 1;
            continue;
        }
        if (at.starts_with("</")) {
            size_t end = text.find('>', lt);
            if (end == std::string_view::npos) return Error("unterminated closing tag");
            // With only #root left there is no open element to close. Otherwise the innermost one
            // is finished and moved into its parent; the name in the closing tag is not compared.
            if (stack.size() == 1) return Error("unbalanced XML");
            XmlElement done = std::move(stack.back());
            stack.pop_back();
            stack.back().children.push_back(std::move(done));
            pos = end + 1;
            continue;
        }
        size_t end = text.find('>', lt);
        if (end == std::string_view::npos) return Error("unterminated tag");
        std::string_view body = text.substr(lt + 1, end - lt - 1);
        bool self_closing = body.ends_with('/');
        // The slash is removed before the name is read, so that "<br/>" gives the name "br".
        if (self_closing) body.remove_suffix(1);
        size_t name_end = 0;
        while (name_end < body.size() && white_space_at(body, name_end) == 0) ++name_end;
        XmlElement element;
        element.name = local_part(body.substr(0, name_end));
        read_attributes(body.substr(name_end), element);
        if (self_closing) {
            stack.back().children.push_back(std::move(element));
        } else {
            // The stack also holds #root, so at most k_max_xml_depth elements can be open at once.
            // This also bounds the recursion in find_element and xml_to_json.
            if (stack.size() > k_max_xml_depth) return Error("XML nested too deeply");
            stack.push_back(std::move(element));
        }
        pos = end + 1;
    }
    if (stack.size() > 1) return Error("unbalanced XML");
    if (stack[0].children.empty()) return Error("empty XML");
    return std::move(stack[0].children.front());
}

// Searches depth first in document order, starting with the element itself. The result points into
// the tree and is valid only while the tree exists and is unchanged.
const XmlElement* find_element(const XmlElement& element, std::string_view name) {
    if (element.name == name) return &element;
    for (const XmlElement& child : element.children)
        if (const XmlElement* found = find_element(child, name)) return found;
    return nullptr;
}

// An element without children becomes its trimmed text, always a string, and an empty one becomes
// "". Children that are all named item give an array, even when there is just one; other children
// give an object. Attributes, and text beside child elements, are left out.
Json xml_to_json(const XmlElement& element) {
    if (element.children.empty()) return trim(element.text);
    bool all_items = true;
    for (const XmlElement& child : element.children) all_items = all_items && child.name == "item";
    if (all_items) {
        Json out = Json::array();
        for (const XmlElement& child : element.children) out.push_back(xml_to_json(child));
        return out;
    }
    Json out = Json::object();
    for (const XmlElement& child : element.children) {
        Json value = xml_to_json(child);
        // A repeated name collects its values in an array: a=1, a=2, b=3 gives {"a": ["1", "2"],
        // "b": "3"}. The second occurrence wraps the first value, later ones are appended.
        auto it = out.find(child.name);
        if (it == out.end())
            out[child.name] = std::move(value);
        else if (it->is_array())
            it->push_back(std::move(value));
        else
            *it = Json::array({std::move(*it), std::move(value)});
    }
    return out;
}

// Looks for a Fault first, because it sits inside Body and would otherwise be read as a response.
// Without one it goes down Body, its first child and that child's first child, the result. A
// missing level, or a result that holds only text, gives an empty list and no error.
Result<std::vector<Json>> read_soap_response(std::string_view text) {
    QV_ASSIGN_OR_RETURN(XmlElement document, xml_tokenize(text));
    const XmlElement* fault = nullptr;
    if (document.name == "Fault") {
        fault = &document;
    } else {
        for (const XmlElement& child : document.children)
            if ((fault = find_element(child, "Fault"))) break;
    }
    if (fault) {
        for (const XmlElement& child : fault->children)
            if (child.name == "faultstring") return Error("TradeTracker: " + trim(child.text));
        return Error("TradeTracker: SOAP fault");
    }
    const XmlElement* body = nullptr;
    if (document.name == "Body") {
        body = &document;
    } else {
        for (const XmlElement& child : document.children)
            if ((body = find_element(child, "Body"))) break;
    }
    std::vector<Json> out;
    if (!body || body->children.empty()) return out;
    const XmlElement& response = body->children.front();
    if (response.children.empty()) return out;
    const XmlElement& result = response.children.front();
    if (result.children.empty()) return out;
    bool all_items = true;
    for (const XmlElement& child : result.children) all_items = all_items && child.name == "item";
    // Item children become one entry each; any other result becomes a single entry, so callers get
    // a list in both cases.
    if (all_items) {
        for (const XmlElement& child : result.children) out.push_back(xml_to_json(child));
    } else {
        out.push_back(xml_to_json(result));
    }
    return out;
}

// Passes at_end on each call because the text is complete, so no answer of none can mean that more
// bytes are awaited; none ends the loop.
std::vector<CsvRow> parse_csv_rows(std::string_view text, char delimiter) {
    std::vector<CsvRow> rows;
    CsvRowReader reader(delimiter);
    while (std::optional<CsvRow> row = reader.next(text, true)) rows.push_back(std::move(*row));
    return rows;
}

// Called once pos_ is past the line end, so rows_end_ marks where the finished rows stop. The last
// field is added even when empty, so a blank line gives a row with one empty field. The clears are
// needed because a moved-from string or vector has no specified content.
CsvRow CsvRowReader::end_row() {
    row_.push_back(std::move(field_));
    field_.clear();
    CsvRow out = std::move(row_);
    row_.clear();
    rows_end_ = pos_;
    return out;
}

// Returns the next finished row, or none when the text runs out first. The partial row, field and
// quote state then stay in the members, and the next call goes on at pos_, so text and pos_ must
// stay in step between calls.
std::optional<CsvRow> CsvRowReader::next(std::string_view text, bool at_end) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (!past_bom_) {
        while (text.substr(pos_).starts_with(bom)) pos_ += 3;
        // Part of a byte order mark, or nothing yet: what follows decides.
        if (!at_end && bom.starts_with(text.substr(pos_))) return std::nullopt;
        past_bom_ = true;
    }
    // A quote inside quotes and a carriage return depend on the byte after them: when that has
    // not arrived, they wait for the next call.
    const bool last_byte_waits = !at_end;
    while (pos_ < text.size()) {
        const char c = text[pos_];
        const bool has_next = pos_ + 1 < text.size();
        if (quoted_) {
            if (c != '"') {
                field_ += c;
                ++pos_;
                continue;
            }
            if (!has_next && last_byte_waits) return std::nullopt;
            // A doubled quote inside quotes stands for one quote: "a""b" is read as a"b.
            // Delimiters and line ends inside quotes have already been taken as field text above.
            if (has_next && text[pos_ + 1] == '"') {
                field_ += '"';
                pos_ += 2;
                continue;
            }
            quoted_ = false; // the next character is read outside quotes
            ++pos_;
            continue;
        }
        // A quote opens a quoted field only while the field is empty; later in an unquoted field
        // it is ordinary text, so 5" stays 5".
        if (c == '"' && field_.empty()) {
            quoted_ = true;
            ++pos_;
        } else if (c == delimiter_) {
            row_.push_back(std::move(field_));
            field_.clear();
            ++pos_;
        } else if (c == '\n') {
            ++pos_;
            return end_row();
        } else if (c == '\r') {
            if (!has_next && last_byte_waits) return std::nullopt;
            pos_ += has_next && text[pos_ + 1] == '\n' ? 2 : 1;
            return end_row();
        } else {
            field_ += c;
            ++pos_;
        }
    }
    // Delivers a last row that has no line end. "a," still gives two fields, the second empty,
    // while text ending in a line break leaves nothing pending and adds no extra row.
    if (at_end && (!field_.empty() || !row_.empty())) return end_row();
    return std::nullopt;
}

} // namespace qv
