// The forgiving XML, SOAP and CSV readers and each network's answer reader on a fixture in that
// network's wire format, checked against the exact JSON form of the Product.
#include <gtest/gtest.h>

#include "affiliate/readers.h"
#include "affiliate/records.h"
#include "affiliate/xml.h"
#include "platform/utf8.h"

namespace qv {
namespace {

std::string product_text(const Product& p) {
    return compact_text(to_json(p));
}

// Most of these texts also leave an element open, yet the error names the unfinished comment,
// CDATA or tag where reading stopped. "unbalanced XML" covers both directions: a closing tag with
// nothing open, and an element still open at the end.
TEST(XmlReader, MalformedDocumentsGiveTheirExactTexts) {
    struct Case {
        std::string xml;
        std::string error;
    } cases[] = {
        {"<a><!-- open", "unterminated XML comment"},
        {"<a><![CDATA[x", "unterminated CDATA"},
        {"<?xml version", "unterminated XML declaration"},
        {"<!DOCTYPE a", "unterminated XML doctype"},
        {"<a></a", "unterminated closing tag"},
        {"<a", "unterminated tag"},
        {"</a>", "unbalanced XML"},
        {"<a><b></b>", "unbalanced XML"},
        {"just text", "empty XML"},
    };
    for (const auto& c : cases) {
        auto read = xml_tokenize(c.xml);
        ASSERT_FALSE(read.ok()) << c.xml;
        EXPECT_EQ(read.error(), c.error) << c.xml;
    }
}

// The 100000 elements are never closed, so the text is unbalanced as well; the depth error shows
// that the reader gives up at the limit and not at the end of the text. The second half pins the
// limit as inclusive: exactly k_max_xml_depth nested elements still read.
TEST(XmlReader, DeepNestingIsRefusedWithoutOverflowingTheStack) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    auto read = xml_tokenize(deep);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "XML nested too deeply");

    std::string ok;
    for (size_t i = 0; i < k_max_xml_depth; ++i) ok += "<a>";
    for (size_t i = 0; i < k_max_xml_depth; ++i) ok += "</a>";
    EXPECT_TRUE(xml_tokenize(ok).ok());
}

TEST(XmlReader, ForgivingEdgeCases) {
    // Closing tag names are not compared; a ">" inside a quoted value ends the tag there.
    auto a = xml_tokenize("<a>x</b>");
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a->name, "a");
    // The first ">" stands inside k's value, so the tag is cut to <e k="1 and everything from 2"
    // on becomes text. The cut value has no closing quote, which is why k is not kept as an
    // attribute either.
    auto quoted = xml_tokenize("<r><e k=\"1>2\" m='3'>t</e></r>");
    ASSERT_TRUE(quoted.ok());
    const XmlElement& e = quoted->children.at(0);
    EXPECT_TRUE(e.attributes.empty());
    EXPECT_EQ(e.text, "2\" m='3'>t");
    // "<!-->" is one complete comment: the search for "-->" starts at the "<".
    auto comment = xml_tokenize("<r><!-->x</r>");
    ASSERT_TRUE(comment.ok());
    EXPECT_EQ(comment->text, "x");
    // Prefixes are dropped from names; CDATA stays undecoded.
    auto ns =
        xml_tokenize("<s:Env xmlns:s=\"u\"><s:B s:k=\"&amp;\"><![CDATA[&lt;]]></s:B></s:Env>");
    ASSERT_TRUE(ns.ok());
    EXPECT_EQ(ns->name, "Env");
    EXPECT_EQ(ns->children.at(0).attributes.at(0), (std::pair<std::string, std::string>("k", "&")));
    EXPECT_EQ(ns->children.at(0).text, "&lt;");
}

// One pass over the text: &amp;lt; becomes &lt; and is not decoded again to "<". Unknown names, a
// bare "&" and D800, a surrogate and so no character of its own, stay as written. Escaping leaves
// the apostrophe alone, so its result fits attribute values in double quotes, not in single ones.
TEST(XmlReader, ReferencesDecodeOnce) {
    EXPECT_EQ(xml_unescape("&lt;&#65;&#x42;"), "<AB");
    EXPECT_EQ(xml_unescape("&nope; &"), "&nope; &");
    EXPECT_EQ(xml_unescape("&#xD800;"), "&#xD800;");
    EXPECT_EQ(xml_unescape("&amp;lt;"), "&lt;");
    EXPECT_EQ(xml_escape("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d'");
}

// Repeated names collect into an array, here b, while a name that occurs once gives a plain value.
// Text is trimmed, the attribute x is dropped and an empty element gives an empty string. An
// element holding just one <item> still becomes an array, so callers need no special case for
// lists of one.
TEST(XmlReader, ElementsAsJson) {
    auto tree = xml_tokenize("<a><b>1</b><b>2</b><c x=\"y\"> t </c><d/></a>");
    ASSERT_TRUE(tree.ok());
    EXPECT_EQ(xml_to_json(*tree).dump(), R"({"b":["1","2"],"c":"t","d":""})");
    auto items = xml_tokenize("<l><item>1</item></l>");
    EXPECT_EQ(xml_to_json(*items).dump(), R"(["1"])");
}

// The items are found below the response and list elements whatever their prefixes. A Fault counts
// even when nested deeper in the Body, its faultstring is trimmed, and without one a fixed text
// stands in. An empty Body is a success with no items, not an error.
TEST(SoapReader, ItemsFaultsAndEmptyBodies) {
    auto two = read_soap_response(
        "<e:Envelope xmlns:e=\"x\"><e:Body><r:resp><r:list><item><n>1</n></item><item><n>2</n>"
        "</item></r:list></r:resp></e:Body></e:Envelope>");
    ASSERT_TRUE(two.ok());
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[1].dump(), R"({"n":"2"})");
    auto fault = read_soap_response("<Envelope><Body><x><Fault><faultstring> Bad login "
                                    "</faultstring></Fault></x></Body></Envelope>");
    ASSERT_FALSE(fault.ok());
    EXPECT_EQ(fault.error(), "TradeTracker: Bad login");
    auto bare = read_soap_response("<Envelope><Body><Fault/></Body></Envelope>");
    EXPECT_EQ(bare.error(), "TradeTracker: SOAP fault");
    auto empty = read_soap_response("<Envelope><Body/></Envelope>");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST(CsvReader, QuotesLineBreaksAndByteOrderMark) {
    // The literal is split after the byte order mark because "a" is a hex digit: written in one
    // piece, \xBFa would be read as a single longer escape. The same holds for the other literals
    // that start with the mark.
    auto rows = parse_csv_rows("\xEF\xBB\xBF"
                               "a,\"b,\"\"c\"\"\"\r\n,x\r\n",
                               ',');
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (CsvRow{"a", "b,\"c\""}));
    EXPECT_EQ(rows[1], (CsvRow{"", "x"}));
    // A blank line is a row with one empty cell, not no row, so callers must skip such rows
    // themselves. In the next two checks a quote that does not open its cell is an ordinary
    // character, and an unclosed quote runs to the end of the text without an error.
    EXPECT_EQ(parse_csv_rows("a\n\nb", ','), (std::vector<CsvRow>{{"a"}, {""}, {"b"}}));
    EXPECT_EQ(parse_csv_rows("x\"y\",z", ','), (std::vector<CsvRow>{{"x\"y\"", "z"}}));
    EXPECT_EQ(parse_csv_rows("\"open,end", ','), (std::vector<CsvRow>{{"open,end"}}));
}

// The hard cuts fall after a CR, which may or may not be followed by LF, and after a quote, which
// may close the cell or be half of a doubled one. The reader has to hold such a row back until the
// next byte is there. Piece sizes 1 to 9 move the cuts across all these places.
TEST(CsvReader, RowsArrivingInPiecesReadAsTheWholeText) {
    const std::string text = "\xEF\xBB\xBF\xEF\xBB\xBF"
                             "a,\"b,\"\"c\"\"\"\r\n,x\r\"q\nr\",s\r\nt,\"\"\n\nx\"y\",z\r"
                             "\"\"\"\",end\n\"open,end";
    const std::vector<CsvRow> whole = parse_csv_rows(text, ',');
    ASSERT_EQ(whole.size(), 8u);
    EXPECT_EQ(whole[2], (CsvRow{"q\nr", "s"}));
    EXPECT_EQ(whole[6], (CsvRow{"\"", "end"}));
    for (size_t piece = 1; piece <= 9; ++piece) {
        CsvRowReader reader(',');
        std::vector<CsvRow> rows;
        std::vector<size_t> ends;
        for (size_t received = 0; received < text.size();) {
            received = std::min(received + piece, text.size());
            // Each call passes the whole text received so far, not just the new piece, and the
            // reader keeps its own position in it. The false says that more may follow, so an
            // unfinished row gives nothing yet; the inner loop takes every row that one piece
            // completes.
            while (auto row = reader.next(std::string_view(text).substr(0, received), false)) {
                rows.push_back(std::move(*row));
                ends.push_back(reader.rows_end());
            }
        }
        // Only the last row lacks a line end; the end of the text gives it.
        EXPECT_EQ(rows.size(), whole.size() - 1) << "pieces of " << piece;
        while (auto row = reader.next(text, true)) rows.push_back(std::move(*row));
        EXPECT_EQ(rows, whole) << "pieces of " << piece;
        EXPECT_EQ(reader.rows_end(), text.size());
        // Each row ends after its line end, a CR LF pair counting as one.
        const std::vector<size_t> line_ends = {19, 22, 31, 36, 37, 44, 53};
        EXPECT_EQ(ends, line_ends) << "pieces of " << piece;
    }
}

// Comma and point both serve as the decimal sign and reading stops at the second one, so
// "1.234,56" gives 1.234 and not 1234.56. Text after the number is ignored, but text before it, as
// in "EUR 5", means no price, which is distinct from a price of 0.
TEST(PriceText, ReadsThePrefix) {
    struct Case {
        const char* text;
        std::optional<double> price;
    } cases[] = {{"12,99", 12.99}, {" 12.99 EUR ", 12.99}, {"1.234,56", 1.234}, {"EUR 5", {}},
                 {".", {}},        {"-3", -3.0},           {"+7,5", 7.5},       {".5", 0.5},
                 {"5.", 5.0}};
    for (const auto& c : cases) EXPECT_EQ(parse_price_text(c.text), c.price) << c.text;
}

TEST(AnswerReaders, EachNetworkGivesTheExactProduct) {
    struct Case {
        const char* network;
        Product product;
        const char* json;
    };
    // The second image is PRIMARY but has no "url" key, so the third one is taken. Rating and
    // review count arrive as strings, the rating with a decimal comma, and still come out as
    // numbers.
    const Json bol = Json::parse(R"({"EAN":"871","name":"Lamp","offers":[{"bestOffer":{"price":
        {"value":19.95}}}],"images":[{"type":"X","url":"u1"},{"type":"PRIMARY","uri":"u2"},
        {"type":"PRIMARY","url":"u3"}],"rating":{"averageRating":"4,5","totalReviews":"12"}})");
    // The description joins the first two features with a space, the number 1 turned into text,
    // and leaves "c" out. The EAN keeps its surrounding spaces.
    const Json amazon = Json::parse(R"({"ItemInfo":{"Title":{"DisplayValue":"Kettle"},
        "Features":{"DisplayValues":["a",1,"c"]},"ExternalIds":{"EANs":{"DisplayValues":[" 5 "]}},
        "ByLineInfo":{"Manufacturer":{"DisplayValue":"Bosch"}}},"Offers":{"Listings":[{"Price":
        {"Amount":"19,99","Currency":"EUR"}}]},"Images":{"Primary":{"Large":{"Url":"img"}}},
        "CustomerReviews":{"Count":7,"StarRating":{"Value":4.2}},"DetailPageURL":"https://a/1"})");
    // "additional" is a single object here instead of a list, and its ean value "2" wins over the
    // top-level EAN "1".
    const Json tradetracker = Json::parse(R"({"name":"TT","EAN":"1","additional":{"name":"ean",
        "value":"2"},"price":"9,50","categories":[{"name":"Home"}],"productURL":"https://t"})");
    // A sale price of 0 counts as no sale price, so the regular 24,50 is used.
    const Json cj = Json::parse(R"({"title":"CJ","salePrice":{"amount":0},"price":{"amount":"24,50",
        "currency":"EUR"},"link":"https://c"})");
    // An unreadable amount gives 0.0 and not null, while the currency beside it is kept. The image
    // comes from the thumbnails because there is no main image.
    const Json ebay = Json::parse(R"({"title":"E","price":{"value":"n/a","currency":"GBP"},
        "thumbnailImages":[{"imageUrl":"t.jpg"}],"categoryPath":"A|B","itemWebUrl":"https://e"})");
    // The code must stay text, since a number would lose the leading zeros of "0042". No currency
    // is given, and this reader then falls back to USD where others fall back to EUR.
    const Json impact = Json::parse(R"({"Title":"I","Upc":"0042","OriginalPrice":"12.00",
        "Labels":"L","TrackingLink":"https://i"})");
    const Json daisycon = Json::parse(R"({"name":"D","sale_price":"3,5","deeplink":"https://d"})");
    const Json webgains = Json::parse(R"({"ean":[4711],"name":"W","price":"EUR 12.99"})");
    Case cases[] = {
        {"bolcom", map_bol_product(bol),
         R"({"ean":"871","title":"Lamp","description":"","price":19.95,"currency":"EUR","image_url":"u3","rating":4.5,"rating_count":12,"brand":null,"category":null,"url":null,"provider":"bolcom"})"},
        {"amazon", map_amazon_item(amazon),
         R"({"ean":" 5 ","title":"Kettle","description":"a 1","price":19.99,"currency":"EUR","image_url":"img","rating":4.2,"rating_count":7,"brand":"Bosch","category":null,"url":"https://a/1","provider":"amazon"})"},
        {"tradetracker", map_tradetracker_product(tradetracker),
         R"({"ean":"2","title":"TT","description":"","price":9.5,"currency":"EUR","image_url":null,"rating":null,"rating_count":null,"brand":null,"category":"Home","url":"https://t","provider":"tradetracker"})"},
        {"cj", map_cj_product(cj),
         R"({"ean":null,"title":"CJ","description":"","price":24.5,"currency":"EUR","image_url":null,"rating":null,"rating_count":null,"brand":null,"category":null,"url":"https://c","provider":"cj"})"},
        {"ebay", map_ebay_item(ebay),
         R"({"ean":null,"title":"E","description":"","price":0.0,"currency":"GBP","image_url":"t.jpg","rating":null,"rating_count":null,"brand":null,"category":"A|B","url":"https://e","provider":"ebay"})"},
        {"impact", map_impact_item(impact),
         R"({"ean":"0042","title":"I","description":"","price":12.0,"currency":"USD","image_url":null,"rating":null,"rating_count":null,"brand":null,"category":"L","url":"https://i","provider":"impact"})"},
        {"daisycon", map_daisycon_product(daisycon),
         R"({"ean":null,"title":"D","description":"","price":3.5,"currency":"EUR","image_url":null,"rating":null,"rating_count":null,"brand":null,"category":null,"url":"https://d","provider":"daisycon"})"},
        {"webgains", map_webgains_product(webgains),
         R"({"ean":"4711","title":"W","description":"","price":0.0,"currency":"12.99","image_url":null,"rating":null,"rating_count":null,"brand":null,"category":null,"url":null,"provider":"webgains"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(product_text(c.product), c.json) << c.network;

    // The empty <Item/> yields no product, and the total is 0 because the answer states none; it
    // is not a count of the items. The empty <short> leaves the description empty although <long>
    // has text.
    auto [rakuten, total] = read_rakuten_search(
        "<result><item><productname> R </productname><upc>9</upc><description><short/><long>L"
        "</long></description><saleprice currency=\"EUR\">abc</saleprice><category><primary>P"
        "</primary></category><buyurl>https://r</buyurl></item><Item/></result>");
    EXPECT_EQ(total, 0u);
    ASSERT_EQ(rakuten.size(), 1u);
    EXPECT_EQ(
        product_text(rakuten[0]),
        R"({"ean":"9","title":"R","description":"","price":0.0,"currency":"EUR","image_url":null,"rating":null,"rating_count":null,"brand":null,"category":"P","url":"https://r","provider":"rakuten"})");

    // Column names match after trimming and without regard to case, and columns may come in any
    // order. The last row has two cells under a header of four and is skipped.
    auto awin = read_awin_feed(
        " Product_Name ,EAN,search_price,aw_deep_link\nA,1,\"1,50\",https://w\nshort,row\n");
    ASSERT_EQ(awin.size(), 1u);
    EXPECT_EQ(
        product_text(awin[0]),
        R"({"ean":"1","title":"A","description":"","price":1.5,"currency":"EUR","image_url":null,"rating":null,"rating_count":null,"brand":null,"category":null,"url":"https://w","provider":"awin"})");
}

TEST(AnswerReaders, AwinFeedKeepsTheFirstThousandProducts) {
    std::string csv = "ean,product_name\n";
    for (int i = 0; i < 5000; ++i) csv += std::to_string(i) + ",P" + std::to_string(i) + "\n";
    auto products = read_awin_feed(csv);
    ASSERT_EQ(products.size(), 1000u);
    EXPECT_EQ(products.back().title, "P999");
}

// An Awin feed with what may stand between its products: a byte order mark, CR LF line ends,
// quoted line breaks, commas and quotes, blank rows and rows a cell short (no product), accents
// and ill-formed UTF-8. `thousandth_end` is the length of the text up to the line end of the
// 1000th product's row (0 with fewer products).
struct AwinFixture {
    std::string csv;
    size_t thousandth_end = 0;
};

// Row i carries i as its EAN and in its title and price. The blank and short rows are added before
// a product row and not counted, so the 1000th product is not the 1000th line. Row 3 is the first
// with the quoted two-line description; most others carry the ill-formed byte FF.
AwinFixture awin_fixture(int product_rows) {
    AwinFixture f;
    f.csv = "\xEF\xBB\xBF"
            "ean,product_name,description,search_price\r\n";
    int products = 0;
    for (int i = 0; i < product_rows; ++i) {
        if (i % 97 == 5) f.csv += " , ,,\r\n";
        if (i % 131 == 7) f.csv += "1,short,row\r\n";
        const std::string n = std::to_string(i);
        const std::string description =
            i % 10 == 3 ? "\"Caf\xC3\xA9 one,\r\nline \"\"two\"\"\"" : "bad \xFF byte " + n;
        f.csv += n + ",Product \xE2\x82\xAC" + n + "," + description + ",\"" + n + ",5\"\r\n";
        // Measured after the row's CR LF is appended and in raw bytes, before any repair of
        // ill-formed UTF-8 can change the length.
        if (++products == 1000) f.thousandth_end = f.csv.size();
    }
    return f;
}

TEST(AnswerReaders, AwinFeedInPiecesIsCompleteAtTheRowOfTheThousandthProduct) {
    const AwinFixture feed = awin_fixture(1500);
    ASSERT_GT(feed.thousandth_end, 0u);
    const std::vector<Product> whole = read_awin_feed(feed.csv);
    ASSERT_EQ(whole.size(), 1000u);
    EXPECT_EQ(whole[3].description, "Caf\xC3\xA9 one,\r\nline \"two\"");
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
        AwinFeedPieces pieces;
        size_t fed = 0;
        bool more = true;
        // add() returns false once the 1000th product's row is complete, which ends the loop with
        // the rest of the feed unread. `fed` then includes the whole last piece, even the bytes
        // after that row.
        while (more && fed < feed.csv.size()) {
            const std::string_view next = std::string_view(feed.csv).substr(fed, piece);
            fed += next.size();
            more = pieces.add(next);
        }
        ASSERT_TRUE(pieces.complete()) << "pieces of " << piece;
        // Complete on the piece that held the row's line end, and not before.
        EXPECT_GE(fed, feed.thousandth_end) << "pieces of " << piece;
        // Subtracting the last piece gives what had been fed before it, which must still fall
        // short of the row's end. The std::min keeps the unsigned subtraction from wrapping below
        // zero.
        EXPECT_LT(fed - std::min(fed, piece), feed.thousandth_end) << "pieces of " << piece;
        EXPECT_FALSE(pieces.add("more"));
        const std::string text = pieces.take_text();
        // The text stops at the row's line end, without the rest of the last piece or the "more"
        // refused above. The fixture is cut first and repaired afterwards, because the offset
        // counts raw bytes.
        EXPECT_EQ(text, valid_utf8(feed.csv.substr(0, feed.thousandth_end)))
            << "pieces of " << piece;
        const std::vector<Product> read = read_awin_feed(text);
        ASSERT_EQ(read.size(), whole.size()) << "pieces of " << piece;
        for (size_t i = 0; i < read.size(); ++i)
            ASSERT_EQ(product_text(read[i]), product_text(whole[i])) << "product " << i;
    }
}

// The added row is the 1000th product but has no line end, so the pieces never count as complete
// and every add() asks for more. The text must then hold everything, including the repaired half
// character at its end.
TEST(AnswerReaders, AwinFeedInPiecesWithFewerProductsKeepsAllOfIt) {
    AwinFixture feed = awin_fixture(999);
    feed.csv += "last,row without line end,x,\xC3"; // ends inside a UTF-8 sequence
    AwinFeedPieces pieces;
    for (size_t at = 0; at < feed.csv.size(); at += 5)
        ASSERT_TRUE(pieces.add(std::string_view(feed.csv).substr(at, 5)));
    EXPECT_FALSE(pieces.complete());
    const std::string text = pieces.take_text();
    EXPECT_EQ(text, valid_utf8(feed.csv));
    const std::vector<Product> read = read_awin_feed(text);
    ASSERT_EQ(read.size(), 1000u);
    EXPECT_EQ(read.back().title, "row without line end");
    // The price cell holds just the broken byte, and this reader leaves an unreadable price unset
    // instead of giving 0.0.
    EXPECT_FALSE(read.back().price.has_value());
}

TEST(Records, ReadBackStrictly) {
    Product p;
    p.title = "T";
    p.currency = "EUR";
    p.provider = "bolcom";
    p.price = 12.0;
    const std::string text = compact_text(to_json(p));
    EXPECT_EQ(
        text,
        R"({"ean":null,"title":"T","description":"","price":12.0,"currency":"EUR","image_url":null,"rating":null,"rating_count":null,"brand":null,"category":null,"url":null,"provider":"bolcom"})");
    EXPECT_TRUE(read_record<Product>(text).ok());
    // In order: currency missing, title given twice, price as a string, a count written as 4.0,
    // and a negative count. Values are not converted here, unlike in the network readers, which
    // accept numbers in strings.
    const char* refused[] = {
        R"({"title":"T","description":"","provider":"p"})",
        R"({"title":"T","title":"U","description":"","currency":"E","provider":"p"})",
        R"({"title":"T","description":"","currency":"E","provider":"p","price":"12"})",
        R"({"title":"T","description":"","currency":"E","provider":"p","rating_count":4.0})",
        R"({"title":"T","description":"","currency":"E","provider":"p","rating_count":-1})",
    };
    for (const char* r : refused) EXPECT_FALSE(read_record<Product>(r).ok()) << r;
    // Only the keys without a null form have to be present. Absent optional ones stay unset, and
    // the unknown key "x" is ignored.
    auto minimal = read_record<Product>(
        R"({"title":"T","description":"","currency":"E","provider":"p","x":[1]})");
    ASSERT_TRUE(minimal.ok());
    EXPECT_FALSE(minimal->price);
}

} // namespace
} // namespace qv
