#pragma once
// The pictures of a freshly written article: the images step of the generation run.

#include "store/services.h"

namespace qv {

class ArticleImageService : public ImageService {
public:
    // Without an image key and a stock-photo key the step is skipped and nothing changes.
    Result<ImageStepResult> run_images_step(Db& db, const ImageStepRequest& request) override;
};

} // namespace qv
