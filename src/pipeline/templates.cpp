/*
 * Stores article templates, attaches them to briefs and topics, and turns the chosen one into
 * prompt text. A brief's template is looked for in order of closeness: its own choice, then its
 * topic's default, then the first template for its site or for all sites that suits its intent.
 * The functions that take a Db hold its lock themselves, while choose_template works on a handle
 * its caller has already locked. Successful changes made through the App functions end with a
 * change notice, sent after the lock is released. List columns hold JSON as text, so they are
 * parsed again when the prompt is built.
 */
#include "pipeline/templates.h"

#include <algorithm>
#include <array>

#include "platform/text.h"
#include "records/generation_helpers.h"
#include "records/pickers.h"
#include "store/store.h"
#include "store/topic_row.h"

namespace qv {

namespace {

// The statuses of briefs that may still change template: not written yet, or to be written
// again. Statements bind them after their own parameters, as "status IN (?n,?n+1,?n+2)".
constexpr std::array k_open_statuses = {BriefStatus::Pending, BriefStatus::Failed,
                                        BriefStatus::Rejected};

// Takes the parameters by value and adds the statuses at the end, so their placeholder numbers
// depend on how many came before: after {template_id, id} they are ?3 to ?5, after {id} alone ?2
// to ?4. Adding a status to the array means adding a placeholder to each statement that uses this
// function.
std::vector<SqlValue> with_open_statuses(std::vector<SqlValue> params) {
    params.insert(params.end(), k_open_statuses.begin(), k_open_statuses.end());
    return params;
}

// A list column as the owner sent it: a text is stored as it is, anything else (a missing
// member as null) as its compact JSON.
std::string list_column_text(const Json& object, std::string_view name) {
    // A missing member gives the four-letter JSON text null, not an SQL NULL. A text is passed
    // through because it may already be JSON: dumping the text [] would store it in quotes, and
    // parsing it later would give a string where template_data_block needs an array.
    const Json* value = json_find(object, name);
    if (!value) return "null";
    if (value->is_string()) return value->get<std::string>();
    return json_dump(*value);
}

// A failed query and an unknown id give the same empty result. choose_template relies on this to
// move on to its next candidate instead of failing.
std::optional<Json> first_template(Db::Locked& db, int64_t id) {
    auto rows = query_json_rows(db, "SELECT * FROM article_templates WHERE id=?1", {id});
    if (!rows.ok() || rows->empty()) return std::nullopt;
    return rows->front();
}

// The topic's default template id; none for a missing topic, a null value or a failed query.
std::optional<int64_t> topic_template_id(Db::Locked& db, int64_t topic_id) {
    auto topic = find_topic(db, topic_id);
    if (!topic.ok() || !*topic) return std::nullopt;
    return (*topic)->template_id;
}

// The views point to string literals, which live as long as the program. The last two members are
// JSON texts in the form the table's columns hold, so they can be bound without conversion.
struct BuiltinTemplate {
    std::string_view name;
    std::string_view description;
    std::string_view instructions;
    int64_t word_count;
    std::string_view match_intents;
    std::string_view fields;
};

// Keep the size in step with the entries: one too many does not compile, but one too few leaves an
// empty entry that seeding would try to insert. The raw strings use the delimiter j because a
// label such as "Rating (1-10)" contains a closing parenthesis followed by a quote, which would
// end a plain raw string early. Edits here reach only databases whose template table is empty when
// seeding runs.
constexpr std::array<BuiltinTemplate, 5> k_builtin_templates = {{
    {"How-to guide", "Step-by-step instructions that solve one concrete task.",
     "Structure:\n"
     "1. Intro (max 120 words): name the problem, the result the reader gets and how long it "
     "takes.\n"
     "2. A short 'What you need' list (<ul>) when tools or materials apply.\n"
     "3. The steps as an ordered list or as H2/H3 headings 'Step 1 \u2014 ...'. One action per "
     "step, imperative voice, 2-5 sentences per step, concrete values (settings, amounts, "
     "times).\n"
     "4. A 'Common mistakes' section with 3-5 items and how to avoid them.\n"
     "5. A short conclusion with the next step.\n"
     "Use <ol> for the steps so they can be marked up as HowTo. Do not pad: every step must be "
     "doable.",
     1500, R"j(["practical","informational"])j",
     R"j([{"key":"time_needed","label":"Time needed"},{"key":"difficulty","label":"Difficulty"}])j"},
    {"Review", "An honest review with verdict, pros and cons.",
     "Structure:\n"
     "1. Verdict box first (3-4 sentences): who it is for, rating out of 10 and the one-line "
     "conclusion.\n"
     "2. 'What is it' \u2014 what the product/service does and who makes it.\n"
     "3. Experience / key features: one H2 per important feature, always saying what it means "
     "for the reader.\n"
     "4. Pros and cons as two separate <ul> lists (at least 4 pros, 3 cons, no marketing "
     "language).\n"
     "5. Pricing and value for money.\n"
     "6. Alternatives (2-3) with one sentence each on when to pick them instead.\n"
     "7. Final verdict with a clear recommendation.\n"
     "Be specific and balanced. Never invent specifications, prices or test results: use only "
     "the data provided, otherwise stay qualitative.",
     1800, R"j(["commercial","commercial_hard"])j",
     R"j([{"key":"product_name","label":"Product / service"},)j"
     R"j({"key":"rating","label":"Rating (1-10)"},{"key":"price","label":"Price"}])j"},
    {"Recipe", "A cookable recipe with ingredients and numbered steps.",
     "Structure:\n"
     "1. Short appetising intro (max 100 words) with a personal tip.\n"
     "2. A 'Recipe at a glance' line: servings, preparation time, cooking time, difficulty.\n"
     "3. 'Ingredients' as a <ul> with exact amounts and metric units; group by component when "
     "needed.\n"
     "4. 'Method' as an <ol>, one action per step, include temperatures and times.\n"
     "5. Tips and variations (substitutions, storage, make-ahead).\n"
     "6. Nutrition remark only when data is provided.\n"
     "Make the recipe realistic and consistent: amounts in the method must match the ingredient "
     "list.",
     1200, "[]",
     R"j([{"key":"servings","label":"Servings"},{"key":"prep_time","label":"Preparation time"},)j"
     R"j({"key":"cook_time","label":"Cooking time"}])j"},
    {"Listicle", "A ranked or numbered list of items.",
     "Structure:\n"
     "1. Intro (max 120 words) that says how the items were chosen.\n"
     "2. A quick overview list of all items.\n"
     "3. One H2 per item, numbered ('1. ...'), 80-150 words each: what it is, why it made the "
     "list, one concrete detail or number, who it suits.\n"
     "4. Close with a short 'How to choose' section and a conclusion.\n"
     "Keep the structure of every item identical so the list is scannable.",
     1600, R"j(["comparison"])j", R"j([{"key":"item_count","label":"Number of items"}])j"},
    {"Comparison (A vs B)", "Side-by-side comparison with a clear winner per use case.",
     "Structure:\n"
     "1. Intro naming both options and the decision the reader has to make.\n"
     "2. 'Quick answer' (3-4 sentences): which one wins for which type of reader.\n"
     "3. A comparison table (<table>) of the most important criteria.\n"
     "4. One H2 per criterion with a short analysis and a per-criterion winner.\n"
     "5. 'Choose A if... / Choose B if...' section.\n"
     "6. Conclusion.\n"
     "Stay neutral, base claims on provided facts only.",
     1800, R"j(["comparison"])j",
     R"j([{"key":"option_a","label":"Option A"},{"key":"option_b","label":"Option B"}])j"},
}};

} // namespace

// Without a site every template is listed; with one, that site's templates and those that belong
// to no site. The left join keeps the latter, with a null site_name. The uses are counted in two
// separate subqueries because joining both tables would multiply the rows: 3 briefs and 2 topics
// must give 5, not 6.
Result<std::vector<Json>> list_templates(Db& db, std::optional<SiteId> site_id) {
    auto held = db.lock();
    return query_json_rows(
        held,
        "SELECT t.*, s.name AS site_name, (SELECT COUNT(*) FROM briefs b WHERE "
        "b.template_id=t.id) + (SELECT COUNT(*) FROM topics tp WHERE tp.template_id=t.id) AS "
        "uses FROM article_templates t LEFT JOIN sites s ON s.id=t.site_id WHERE (?1 IS NULL OR "
        "t.site_id IS NULL OR t.site_id=?1) ORDER BY t.name",
        {site_id});
}

// The presence of an integer `id` decides between update and insert. An update writes all seven
// columns, so the caller must send the complete template: a list left out is not kept but replaced
// by the text null.
Result<int64_t> save_template(App& app, Db& db, const Json& template_object) {
    // Trimming comes before the test, so a name of spaces only is refused, and the trimmed form is
    // the one stored.
    std::string name = trim(json_str_member(template_object, "name"));
    if (name.empty()) return Error("Give the template a name");
    // The order here is the order of ?1 to ?7 in both statements. The id is appended later as ?8,
    // for the update only, so that the insert is given exactly seven values.
    std::vector<SqlValue> values = {json_int64_member(template_object, "site_id"),
                                    name,
                                    json_str_member(template_object, "description"),
                                    json_str_member(template_object, "instructions"),
                                    json_int64_member(template_object, "word_count"),
                                    list_column_text(template_object, "match_intents"),
                                    list_column_text(template_object, "fields")};
    std::optional<int64_t> id = json_int64_member(template_object, "id");
    int64_t saved = 0;
    {
        // The inner block ends the lock before the notice goes out, so whatever reacts to the
        // notice can lock the database in its turn. The other changing functions below use the
        // same arrangement.
        auto held = db.lock();
        if (id) {
            values.emplace_back(*id);
            QV_TRY(execute(held,
                           "UPDATE article_templates SET site_id=?1, name=?2, description=?3, "
                           "instructions=?4, word_count=?5, match_intents=?6, fields=?7 WHERE "
                           "id=?8",
                           values));
            saved = *id;
        } else {
            QV_TRY(execute(held,
                           "INSERT INTO article_templates (site_id, name, description, "
                           "instructions, word_count, match_intents, fields) VALUES "
                           "(?1,?2,?3,?4,?5,?6,?7)",
                           values));
            // SQLite keeps the last row id per connection, so it has to be read while the lock
            // from the insert is still held; otherwise another insert could come between and its
            // id would be returned.
            QV_ASSIGN_OR_RETURN(auto new_id, query_int(held, "SELECT last_insert_rowid()"));
            saved = new_id.value_or(0);
        }
    }
    emit_data_changed(app);
    return saved;
}

// An empty template_id clears the choice, after which the brief or topic falls back to the next
// source in choose_template. The result counts briefs for every scope: a topic with two pending
// briefs, one failed brief and one already written adds 3, and the topic row itself is not
// counted. An empty id list gives 0.
Result<uint64_t> assign_template(App& app, Db& db, std::string_view scope,
                                 const std::vector<int64_t>& ids,
                                 std::optional<int64_t> template_id) {
    uint64_t changed = 0;
    {
        auto held = db.lock();
        for (int64_t id : ids) {
            // A brief named by its own id is changed whatever its status, unlike the cluster and
            // topic scopes, which touch open briefs only and so leave the template of a written
            // article as it was.
            if (scope == "brief") {
                QV_ASSIGN_OR_RETURN(int64_t n, execute(held,
                                                       "UPDATE briefs SET template_id=?1 WHERE "
                                                       "id=?2",
                                                       {template_id, id}));
                changed += static_cast<uint64_t>(n);
            } else if (scope == "cluster") {
                QV_ASSIGN_OR_RETURN(
                    int64_t n, execute(held,
                                       "UPDATE briefs SET template_id=?1 WHERE cluster_id=?2 AND "
                                       "status IN (?3,?4,?5)",
                                       with_open_statuses({template_id, id})));
                changed += static_cast<uint64_t>(n);
            } else if (scope == "topic") {
                // The topic's default is stored first and its row count dropped. Clearing the
                // briefs' own choices is what makes the new default take effect, because
                // choose_template looks at the brief before the topic.
                QV_TRY(execute(held, "UPDATE topics SET template_id=?1 WHERE id=?2",
                               {template_id, id}));
                // The topic's open briefs drop their own choice and follow the topic's default.
                QV_ASSIGN_OR_RETURN(
                    int64_t n, execute(held,
                                       "UPDATE briefs SET template_id=NULL WHERE topic_id=?1 AND "
                                       "status IN (?2,?3,?4)",
                                       with_open_statuses({id})));
                changed += static_cast<uint64_t>(n);
            } else {
                return Error("Unknown scope: " + std::string(scope));
            }
        }
    }
    emit_data_changed(app);
    return changed;
}

// References are cleared before the row is deleted, so no brief or topic is left pointing at an id
// that is gone. There is no status filter here, so written briefs lose the reference as well.
// Afterwards the affected briefs are resolved through their topic or their intent.
Result<void> delete_template(App& app, Db& db, int64_t id) {
    {
        auto held = db.lock();
        QV_TRY(execute(held, "UPDATE briefs SET template_id=NULL WHERE template_id=?1", {id}));
        QV_TRY(execute(held, "UPDATE topics SET template_id=NULL WHERE template_id=?1", {id}));
        QV_TRY(execute(held, "DELETE FROM article_templates WHERE id=?1", {id}));
    }
    emit_data_changed(app);
    return Ok();
}

// Replaces the whole template_data object; keys that are missing from the new data are not kept.
// The json() call around the parameter matters: without it json_set would store the dumped text as
// one quoted string instead of as an object.
Result<void> set_template_data(App& app, Db& db, BriefId brief_id, const Json& data) {
    {
        auto held = db.lock();
        QV_TRY(execute(held,
                       "UPDATE briefs SET brief_content=json_set(brief_content,'$.template_data',"
                       "json(?1)) WHERE id=?2",
                       {json_dump(data), brief_id}));
    }
    emit_data_changed(app);
    return Ok();
}

// An unknown brief is an error, while a brief for which no template fits gives a JSON null. The
// query selects just the id and the columns that choose_template reads, so if that function starts
// to use another member of the brief, the column has to be added here.
Result<Json> template_for_brief(Db& db, BriefId brief_id) {
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto rows, query_json_rows(held,
                                                   "SELECT id, site_id, topic_id, content_intent, "
                                                   "template_id FROM briefs WHERE id=?1",
                                                   {brief_id}));
    if (rows.empty()) return Error("Brief not found");
    const Brief brief = Brief::from_row(rows.front());
    // The label follows the ids set on the brief and its topic, in the same order in which
    // choose_template tries them. "intent" stays when neither is set.
    std::string source = "intent";
    if (brief.template_id) {
        source = "brief";
    } else if (auto topic = brief.topic_id) {
        if (topic_template_id(held, *topic)) source = "topic";
    }
    std::optional<Json> chosen = choose_template(held, brief);
    if (!chosen) return Json(nullptr);
    return Json{{"template", std::move(*chosen)}, {"source", source}};
}

// A count is capped at 10, so 25 is stored as 10. Zero and no count are different: zero is stored
// as an explicit 0, while an empty optional removes the key from the brief's content.
Result<uint64_t> set_brief_external_links(App& app, Db& db, const std::vector<BriefId>& brief_ids,
                                          std::optional<uint32_t> count) {
    uint64_t changed = 0;
    {
        auto held = db.lock();
        for (BriefId id : brief_ids) {
            // NULLIF and COALESCE turn both an empty text and an SQL NULL into {} first, because
            // SQLite's JSON functions reject an empty text as malformed and return NULL for NULL.
            // Both branches give the same result type, so one error check serves them.
            Result<int64_t> n =
                count ? execute(held,
                                "UPDATE briefs SET brief_content=json_set(COALESCE(NULLIF("
                                "brief_content,''),'{}'),'$.max_external_references',?1) WHERE "
                                "id=?2",
                                {static_cast<int64_t>(std::min<uint32_t>(*count, 10)), id})
                      : execute(held,
                                "UPDATE briefs SET brief_content=json_remove(COALESCE(NULLIF("
                                "brief_content,''),'{}'),'$.max_external_references') WHERE id=?1",
                                {id});
            if (!n.ok()) return std::move(n).take_error();
            changed += static_cast<uint64_t>(*n);
        }
    }
    emit_data_changed(app);
    return changed;
}

// Each step falls through to the next when its id is unset or its row cannot be read. A template
// chosen on the brief or the topic is taken as it is, without a check of its site or intent; only
// the last step looks at those. The caller must already hold the lock.
std::optional<Json> choose_template(Db::Locked& db, const Brief& brief) {
    if (auto own = brief.template_id)
        if (auto row = first_template(db, *own)) return row;
    if (auto topic = brief.topic_id)
        if (auto default_id = topic_template_id(db, *topic))
            if (auto row = first_template(db, *default_id)) return row;

    // The comparison (site_id IS NULL) is 0 for a site's own template and 1 for a shared one, so
    // own templates come first and lower ids win within each group: a shared template 2 and an own
    // template 7 are ordered 7, 2. IS also accepts a null parameter, so a brief without a site
    // gets the shared ones.
    auto rows = query_json_rows(db,
                                "SELECT * FROM article_templates WHERE site_id IS ?1 OR site_id "
                                "IS NULL ORDER BY (site_id IS NULL) ASC, id ASC",
                                {brief.site_id});
    // A failed query is reported as no template, not as an error, so the caller cannot tell it
    // from an empty choice.
    if (!rows.ok()) return std::nullopt;
    // The list is narrowed in place, and the first row left is the answer.
    filter_templates_by_intent(*rows, brief.content_intent);
    if (rows->empty()) return std::nullopt;
    return rows->front();
}

// The heading speaks of the structure advice "above", so the block belongs after the general
// writing instructions in a prompt. The word count and data parts are added only when the template
// and the data supply them.
std::string template_data_block(const Json& template_row, const Json& data,
                                std::string_view language) {
    std::string block =
        "ARTICLE TEMPLATE \"" + json_str_member(template_row, "name") +
        "\" \u2014 this is the required format of this article. Follow its "
        "structure strictly. Where it conflicts with the generic structure advice "
        "above (section order, number of headings) the template wins; the "
        "language (" +
        std::string(language) +
        "), tone of voice, quality and no-fabrication rules still apply in full.\n" +
        trim(json_str_member(template_row, "instructions"));

    // A missing, zero or negative word count adds nothing, which leaves the prompt's default
    // minimum in force. The sentence ends its own line, so a data heading after it is set off by
    // an empty line.
    if (auto words = json_int64_member(template_row, "word_count"); words && *words > 0)
        block += "\n\nTARGET LENGTH: about " + std::to_string(*words) +
                 " words. This replaces any default minimum word count.\n";

    const Json* fields_member = json_find(template_row, "fields");
    std::string fields_text = fields_member && fields_member->is_string()
                                  ? fields_member->get<std::string>()
                                  : std::string("null");
    auto fields = parse_json(fields_text);
    std::vector<std::string> lines;
    if (fields.ok() && fields->is_array())
        for (const Json& field : *fields)
            if (auto line = template_data_line(field, data)) lines.push_back(std::move(*line));
    // The heading appears only when at least one field produced a line, so the model is never told
    // to use facts that do not follow. Line breaks go between the lines, not after the last one.
    if (!lines.empty()) {
        block += "\nTEMPLATE DATA (use these facts exactly as given):\n";
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) block += '\n';
            block += lines[i];
        }
    }
    return block;
}

// Fills the table only when it is completely empty. Deleting some of the built-in templates is
// therefore lasting as long as one template of any kind remains; once the table is empty, the next
// call inserts all five again. It works on the bare connection and takes no lock of its own.
void seed_builtin_templates(sqlite3* conn) {
    auto count = Statement::prepare(conn, "SELECT COUNT(*) FROM article_templates");
    if (!count.ok()) return;
    auto has_row = count->step();
    // The tests run from left to right: a row may be asked for only after the step succeeded, and
    // the column read only when there is a row. A count that cannot be read is treated like a
    // filled table, so nothing is inserted on doubt.
    if (!has_row.ok() || !*has_row || count->column_int(0) > 0) return;
    for (const BuiltinTemplate& t : k_builtin_templates) {
        // A statement is prepared afresh for each entry, so no binding or error state carries over
        // from the one before. The closing 1 marks the row as built in, and site_id is left to the
        // column's default.
        auto insert = Statement::prepare(
            conn, "INSERT INTO article_templates (name, description, instructions, word_count, "
                  "match_intents, fields, is_builtin) VALUES (?1,?2,?3,?4,?5,?6,1)");
        if (!insert.ok()) continue;
        if (!insert
                 ->bind_all({t.name, t.description, t.instructions, t.word_count, t.match_intents,
                             t.fields})
                 .ok())
            continue;
        (void)insert->step(); // a failed insert leaves the others to be tried
    }
}

} // namespace qv
