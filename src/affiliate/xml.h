#pragma once
// The forgiving readers of the networks that do not answer in JSON: an XML reader that builds an
// element tree (no schema, no namespaces, no document type; only the faults below are
// reported), entity decoding and escaping, the element tree as JSON, the reader of a SOAP answer
// and a CSV reader.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace qv {

struct XmlElement {
    std::string name; // the local part of the tag name
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text; // the character data directly inside, decoded, CDATA as it stands
    std::vector<XmlElement> children;
};

// Elements deeper than this are refused ("XML nested too deeply"), so no walk of the tree can
// overflow the stack.
inline constexpr size_t k_max_xml_depth = 512;

// The document element, or one of "unterminated XML comment", "unterminated CDATA",
// "unterminated XML declaration", "unterminated XML doctype", "unterminated closing tag",
// "unterminated tag", "unbalanced XML", "empty XML", "XML nested too deeply".
Result<XmlElement> xml_tokenize(std::string_view text);
std::string xml_unescape(std::string_view text);
// "&", "<", ">" and the double quote as entities; the single quote stays.
std::string xml_escape(std::string_view text);
// The element itself when named `name`, else the first match depth first among its children.
const XmlElement* find_element(const XmlElement& element, std::string_view name);
Json xml_to_json(const XmlElement& element);
// The result values of a SOAP answer; a fault fails with "TradeTracker: {message}".
Result<std::vector<Json>> read_soap_response(std::string_view text);

using CsvRow = std::vector<std::string>;
std::vector<CsvRow> parse_csv_rows(std::string_view text, char delimiter);

// The rows of a CSV text that is still arriving, one at a time, read exactly as parse_csv_rows
// reads the whole text. Each call gets all of the text so far (the earlier bytes unchanged, new
// ones appended); a row is given once its line end has arrived, or with `at_end` at the end of
// the text.
class CsvRowReader {
public:
    explicit CsvRowReader(char delimiter) : delimiter_(delimiter) {}

    // The next whole row, or none when the rest of `text` does not hold one yet.
    std::optional<CsvRow> next(std::string_view text, bool at_end);
    // The length of the text that the rows given so far came from, their line ends included.
    size_t rows_end() const { return rows_end_; }

private:
    CsvRow end_row();

    char delimiter_;
    size_t pos_ = 0;      // the next byte to read
    size_t rows_end_ = 0; // just past the line end of the last row given
    bool past_bom_ = false;
    bool quoted_ = false;
    CsvRow row_;
    std::string field_;
};

} // namespace qv
