/*
 * Supplies the default links pass, which changes nothing and answers with an error explaining why.
 */
#include "publish/links_pass_port.h"

#include <string>

namespace qv {

Result<void> LinksPass::internal_links_pass(Db&, ArticleId) {
    return Error(std::string("Internal links are not available in this version yet: the article "
                             "is sent with the links it was written with."));
}

} // namespace qv
