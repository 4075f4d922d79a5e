// The writing prompt of one brief on a site with 1,000 stored articles: the catalogue pair
// filled, the template chosen from the store and the findings of earlier steps appended. It runs
// once per write or rewrite step, and the template lookup holds the database lock.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fakes/temp_folder.h"
#include "generation/article_run.h"
#include "generation/pipeline_run.h"
#include "generation/prompt_context.h"
#include "pipeline/templates.h"
#include "store/startup.h"
#include "store/store.h"

namespace {

template <typename T> T must(qv::Result<T> done) {
    if (!done.ok()) {
        std::fprintf(stderr, "building the fixture failed: %s\n", done.error().c_str());
        std::abort();
    }
    return std::move(done).value();
}

void must(const qv::Result<void>& done) {
    if (!done.ok()) {
        std::fprintf(stderr, "building the fixture failed: %s\n", done.error().c_str());
        std::abort();
    }
}

// A store as the program opens it (with the built-in templates), one site with 1,000
// published articles over ten clusters, and a brief with brief content and template data.
struct Site {
    Site() {
        qv::OpenHooks hooks;
        hooks.seed_builtin_templates = qv::seed_builtin_templates;
        db = must(qv::open_store(folder.path(), qv::system_clock(), hooks));
        auto held = db->lock();
        must(qv::set_setting(held, "anthropic_api_key", "sk-ant-bench"));
        must(qv::in_transaction(held, [&](qv::Db::Locked& tx) -> qv::Result<void> {
            QV_TRY(qv::execute(tx,
                               "INSERT INTO sites (name, domain, language, settings) VALUES "
                               "('Grinders', 'grinders.example', 'en', ?1)",
                               {R"({"tone_of_voice":{"formality":"informal",)"
                                R"("writing_style":"plain"}})"}));
            for (int i = 1; i <= 1000; ++i) {
                const std::string n = std::to_string(i);
                QV_TRY(qv::execute(
                    tx,
                    "INSERT INTO articles (site_id, title, slug, content, excerpt, focus_keyword, "
                    "secondary_keywords, status, cluster_id) VALUES (1, ?1, ?2, ?3, ?4, ?5, "
                    "'[\"burr\",\"espresso\"]', 'published', ?6)",
                    {"Coffee grinder guide " + n, "coffee-grinder-guide-" + n,
                     "<h2>Grinders</h2><p>" + std::string(2000, 'x') + "</p>",
                     "What to know about grinder " + n, "coffee grinder " + n,
                     static_cast<int64_t>(i % 10)}));
            }
            QV_TRY(qv::execute(
                tx,
                "INSERT INTO briefs (site_id, title, focus_keyword, secondary_keywords, "
                "cluster_id, "
                "brief_content) VALUES (1, 'How to pick a coffee grinder', 'best coffee grinder', "
                "'[\"burr grinder\",\"hand grinder\",\"espresso grinder\"]', 3, ?1)",
                {R"({"target_audience":"home baristas","angle_type":"how-to",)"
                 R"("angle_statement":"Grind size matters more than price",)"
                 R"("writing_instructions":"Short paragraphs.",)"
                 R"("template_data":{"time_needed":"20 minutes","difficulty":"easy"}})"}));
            return qv::Ok();
        }));
        brief = qv::BriefId(must(qv::query_int(held, "SELECT last_insert_rowid()")).value_or(0));
    }

    qv::testing::TempFolder folder;
    std::shared_ptr<qv::Db> db;
    qv::BriefId brief;
};

void BM_BuildPromptContext(benchmark::State& bench) {
    Site site;
    const qv::RunContext context = [&] {
        qv::RunContext c =
            qv::make_run_context(must(qv::load_brief_run_input(*site.db, site.brief, {})));
        c.input.max_external_references = 3;
        return c;
    }();
    qv::RunState findings;
    findings.research = qv::ResearchFindings{std::string(6000, 'f'), {}, {}};
    findings.competitor_analysis =
        qv::Json{{"avg_word_count", 1850},
                 {"common_topics", {"burr types", "price", "grind size"}},
                 {"content_gaps", {"maintenance"}},
                 {"recommended_headings", {"How to choose"}},
                 {"recommended_word_count", 2200}};
    const qv::Json config = {{"extra_instructions", "Mention the warranty."}};
    size_t bytes = 0;
    bool templated = false;
    for (auto _ : bench) {
        qv::RunState state = findings;
        qv::PromptContext prompts = qv::build_prompt_context(context, state, config);
        bytes = prompts.system.size() + prompts.user.size();
        templated = state.variables.count("template") == 1;
        benchmark::DoNotOptimize(prompts);
    }
    if (!templated) bench.SkipWithError("the brief got no template");
    bench.counters["prompt_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildPromptContext)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
