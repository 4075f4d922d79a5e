#include "store/startup.h"

#include "store/background_loop.h"
#include "store/store.h"

namespace qv {

Result<std::shared_ptr<Db>> open_store(const std::filesystem::path& data_folder, Clock& clock,
                                       const OpenHooks& hooks) {
    QV_ASSIGN_OR_RETURN(Connection connection,
                        open_database(data_folder / k_database_file, clock, hooks));
    QV_ASSIGN_OR_RETURN(SecretBox secrets, load_or_create_secret_box(data_folder / k_key_file));
    auto db = std::make_shared<Db>(std::move(connection), std::move(secrets), clock);
    {
        auto held = db->lock();
        QV_TRY(execute(held, "UPDATE briefs SET status=?1 WHERE status IN (?2,?3,?4)",
                       {BriefStatus::Pending, BriefStatus::Writing, BriefStatus::QualityCheck,
                        BriefStatus::Rewriting}));
    }
    {
        auto held = db->lock();
        QV_TRY(execute(held, "UPDATE topics SET status = CASE status WHEN 'expanding' THEN "
                             "'generated' ELSE 'pending' END, error='Interrupted because the app "
                             "was closed. Press the button to try again.' WHERE status IN "
                             "('generating','suggesting','expanding')"));
    }
    return db;
}

void start_background_loop(App& app, std::shared_ptr<Db> db,
                           std::shared_ptr<CoreServices> services) {
    App* app_ptr = &app;
    app.spawn([app_ptr, db = std::move(db), services = std::move(services)] {
        BackgroundLoop(*app_ptr, db, services).run_forever();
    });
}

} // namespace qv
