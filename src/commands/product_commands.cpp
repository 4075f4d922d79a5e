/*
 * Adds the rows that create a product page, list product briefs and articles, read an article's
 * price history and run the price check. Each handler fetches the shared database from the call's
 * state and then reads its arguments in turn; the first read that fails ends the command with that
 * error, before any product code has run. Results leave through a responder, except the price
 * check's summary, which is wrapped as an answer directly.
 */
#include "commands/product_commands.h"

#include "commands/readers.h"
#include "commands/responders.h"
#include "products/price_check.h"
#include "products/product_pages.h"

namespace qv {

void register_product_commands(CommandTable& table) {
    table.add(
        {"product_page_create", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             ProductPageInput input;
             QV_ASSIGN_OR_RETURN(input.site_id, read_id_arg<SiteId>(call, "siteId"));
             QV_ASSIGN_OR_RETURN(input.title, read_text_arg(call, "title"));
             QV_ASSIGN_OR_RETURN(input.focus_keyword, read_text_arg(call, "focusKeyword"));
             QV_ASSIGN_OR_RETURN(auto secondary,
                                 read_optional_text_list_arg(call, "secondaryKeywords"));
             // An absent or null list becomes an empty one, so the input cannot tell "not given"
             // from "given as []".
             input.secondary_keywords = secondary.value_or(std::vector<std::string>{});
             QV_ASSIGN_OR_RETURN(input.product_names, read_text_list_arg(call, "productNames"));
             // Stays optional: without a category the input holds none, not 0.
             QV_ASSIGN_OR_RETURN(input.category_id, read_optional_int_arg(call, "categoryId"));
             return respond_id(product_page_create(call.app(), *db, input));
         }});
    table.add(
        {"product_briefs_list", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
             return respond_list(product_briefs_list(*db, site_id));
         }});
    table.add(
        {"product_articles_list", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
             return respond_list(product_articles_list(*db, site_id));
         }});
    table.add(
        {"product_price_history", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(ArticleId article_id, read_id_arg<ArticleId>(call, "articleId"));
             return respond_list(product_price_history(*db, article_id));
         }});
    table.add(
        {"product_prices_run_now", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(auto force, read_optional_bool_arg(call, "force"));
             // A missing or null flag counts as true, so a run on demand is forced unless the
             // caller sends false.
             QV_ASSIGN_OR_RETURN(OrderedJson summary, run_price_check(*db, force.value_or(true)));
             // Reached only when the check succeeded, since an error has already returned above.
             emit_data_changed(call.app());
             return Answer(std::move(summary));
         }});
}

} // namespace qv
