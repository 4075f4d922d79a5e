/*
 * Builds the table rows through which callers reach the knowledge library: documents, building
 * blocks and site sources. A row is a name, a run mode and a capture-free handler, so all a
 * handler knows comes from the `CommandCall`. The handler reads its state and arguments one by
 * one, stops at the first that fails, then calls one library function and turns its result into an
 * `Answer`. Rows that change documents or blocks also pass on the `App` and the vector index,
 * which `index_of` looks up anew for each call.
 */
#include "commands/library_commands.h"

#include "commands/readers.h"
#include "commands/responders.h"
#include "library/block_sorting.h"
#include "library/documents.h"
#include "library/knowledge_library.h"
#include "library/search.h"
#include "library/site_sources.h"
#include "workflows/core_services.h"

namespace qv {

namespace {

// The program's in-memory vector index; none when start-up registered no knowledge library.
VectorIndex* index_of(const CommandCall& call) {
    // A failed lookup is not passed on as an error: it becomes a null pointer, so the commands
    // still run without a library. Functions that take the index must therefore accept null. The
    // pointer is borrowed from the registered library, and callers here neither keep nor free it.
    auto library = call.state<KnowledgeLibrary>("library");
    return library.ok() ? &(*library)->index() : nullptr;
}

// Turns a 64-bit number into a bare JSON number, so a result of 12 is answered as `12` and not as
// an object. The result is taken by value so that its error can be moved out into the answer. The
// rows that add or update text share it.
Result<Answer> respond_passages(Result<int64_t> r) {
    if (!r.ok()) return std::move(r).take_error();
    return Answer(Json(*r));
}

// Rows for documents, plus the scope and text of a single block. Argument keys such as `siteId`
// and `blockType` are the contract with the caller: renaming one here makes existing calls fail,
// or silently drops the value where it is optional.
void add_document_rows(CommandTable& table) {
    table.add(
        {"add_style_document", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
             QV_ASSIGN_OR_RETURN(std::string name, read_text_arg(call, "name"));
             QV_ASSIGN_OR_RETURN(std::string text, read_text_arg(call, "text"));
             QV_ASSIGN_OR_RETURN(auto kind, read_optional_text_arg(call, "kind"));
             QV_ASSIGN_OR_RETURN(auto block_type, read_optional_text_arg(call, "blockType"));
             QV_ASSIGN_OR_RETURN(auto topic_id, read_optional_int_arg(call, "topicId"));
             // `name` and `text` are moved because the handler has no further use for them. Site,
             // kind, block type and topic may each be missing and are then handed on as empty
             // optionals; no default is filled in here.
             return respond_passages(add_style_document(call.app(), *db, site_id, std::move(name),
                                                        std::move(text), kind, block_type, topic_id,
                                                        index_of(call)));
         }});
    table.add({"add_style_pdf", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(std::string name, read_text_arg(call, "name"));
                   // The PDF arrives as text under `dataBase64` and is passed on undecoded, so bad
                   // encoding can't be noticed in this row, only further down.
                   QV_ASSIGN_OR_RETURN(std::string data, read_text_arg(call, "dataBase64"));
                   QV_ASSIGN_OR_RETURN(auto kind, read_optional_text_arg(call, "kind"));
                   QV_ASSIGN_OR_RETURN(auto block_type, read_optional_text_arg(call, "blockType"));
                   QV_ASSIGN_OR_RETURN(auto topic_id, read_optional_int_arg(call, "topicId"));
                   return respond_passages(add_style_pdf(call.app(), *db, site_id, std::move(name),
                                                         data, kind, block_type, topic_id,
                                                         index_of(call)));
               }});
    table.add(
        {"list_style_documents", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(auto kind, read_optional_text_arg(call, "kind"));
             QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
             // Both filters are optional and independent. With neither given, the query gets two
             // empty optionals; with only `kind`, it gets that kind and no site.
             return respond_list(list_style_documents(*db, kind, site_id));
         }});
    table.add(
        {"delete_style_document", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
             // The delete is handed the index as well as the database, since the two are separate
             // stores; the index is null when no library is registered.
             return respond_unit(delete_style_document(call.app(), *db, id, index_of(call)));
         }});
    table.add({"set_block_scope", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(auto topic_id, read_optional_int_arg(call, "topicId"));
                   // Site and topic travel together, and the block's present scope is not looked
                   // up first. A call with `siteId` 3 and no `topicId` hands on site 3 and an
                   // empty topic, so a caller that means to change one of them should send both.
                   return respond_unit(
                       set_block_scope(call.app(), *db, id, site_id, topic_id, index_of(call)));
               }});
    table.add({"get_block_text", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   return respond_text(get_block_text(*db, id));
               }});
    // Needs no database, so it works on nothing but the arguments of the call.
    table.add(
        {"read_document_text", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(std::string name, read_text_arg(call, "name"));
             QV_ASSIGN_OR_RETURN(auto data, read_optional_text_arg(call, "dataBase64"));
             QV_ASSIGN_OR_RETURN(auto text, read_optional_text_arg(call, "text"));
             // `bytes` is only a view into the string held by `data`, so `data` must stay alive
             // and unchanged until `read_document_text` returns. It still holds the argument as
             // sent, without any decoding. When `dataBase64` is missing the view stays empty,
             // which differs from a view of an empty string. Both sources may be missing, or both
             // present; the choice is left to `read_document_text`.
             std::optional<std::string_view> bytes;
             if (data) bytes = *data;
             return respond_text(read_document_text(name, bytes, std::move(text)));
         }});
    table.add({"library_search", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(std::string query, read_text_arg(call, "query"));
                   // `siteId` and `kind` are required for a search, while `list_style_documents`
                   // takes both as optional.
                   QV_ASSIGN_OR_RETURN(std::string kind, read_text_arg(call, "kind"));
                   return respond_value(library_search(*db, site_id, query, kind, index_of(call)));
               }});
}

// Rows for experience blocks. Adding and updating pass the index along; the suggestion and gap
// rows work from the database alone.
void add_block_rows(CommandTable& table) {
    table.add(
        {"add_experience_block", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
             QV_ASSIGN_OR_RETURN(auto topic_id, read_optional_int_arg(call, "topicId"));
             QV_ASSIGN_OR_RETURN(std::string type, read_text_arg(call, "blockType"));
             QV_ASSIGN_OR_RETURN(std::string name, read_text_arg(call, "name"));
             QV_ASSIGN_OR_RETURN(std::string text, read_text_arg(call, "text"));
             return respond_passages(add_experience_block(call.app(), *db, site_id, topic_id,
                                                          std::move(type), std::move(name),
                                                          std::move(text), index_of(call)));
         }});
    table.add({"update_experience_block", Runs::Background,
               [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   QV_ASSIGN_OR_RETURN(std::string name, read_text_arg(call, "name"));
                   QV_ASSIGN_OR_RETURN(std::string text, read_text_arg(call, "text"));
                   // An update carries only a new name and text. It takes no site, topic or block
                   // type; site and topic go through `set_block_scope`.
                   return respond_passages(update_experience_block(
                       call.app(), *db, id, std::move(name), std::move(text), index_of(call)));
               }});
    table.add({"suggest_blocks", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(std::string text, read_text_arg(call, "text"));
                   return respond_value(suggest_blocks(*db, text));
               }});
    table.add({"experience_gaps", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(std::string topic, read_text_arg(call, "topic"));
                   return respond_value(experience_gaps(*db, site_id, topic));
               }});
}

// Rows for a site's sources. Adding and listing need the site, whereas deleting goes by the
// source's own id and checks no site here.
void add_source_rows(CommandTable& table) {
    table.add({"add_site_source", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(std::string url, read_text_arg(call, "url"));
                   return respond_unit(add_site_source(*db, site_id, url));
               }});
    table.add({"list_site_sources", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
                   return respond_list(list_site_sources(*db, site_id));
               }});
    table.add(
        {"delete_site_source", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
             return respond_unit(delete_site_source(*db, id));
         }});
    table.add(
        {"experience_from_website", Runs::Background,
         [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
             QV_ASSIGN_OR_RETURN(auto topic_id, read_optional_int_arg(call, "topicId"));
             QV_ASSIGN_OR_RETURN(auto instructions, read_optional_text_arg(call, "instructions"));
             QV_ASSIGN_OR_RETURN(auto skip_blog, read_optional_bool_arg(call, "skipBlog"));
             // Missing options get their defaults here, so the function below sees plain values:
             // no `instructions` becomes an empty text, and no `skipBlog` becomes false, meaning
             // blog pages are not asked to be skipped. `topicId` stays optional, because "no
             // topic" has to remain distinguishable from a real id.
             return respond_value(experience_from_website(
                 *db, site_id, topic_id, instructions.value_or(""), skip_blog.value_or(false)));
         }});
}

} // namespace

// The one entry point of these rows; a new group of rows has to be called from here, or its
// commands never reach the table.
void register_library_commands(CommandTable& table) {
    add_document_rows(table);
    add_block_rows(table);
    add_source_rows(table);
}

} // namespace qv
