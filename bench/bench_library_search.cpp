// One library search over 50,000 stored passages of 1,536 dimensions, as the test search of the
// library view and the writing prompt run it: the count, the query's embedding from a local fake
// endpoint, the scoring of every vector of the site in memory and the six best passages read
// back; and the scoring alone, with this processor's loop and with the portable one. The same data
// is written for bench/library_search_numpy.py, whose matrix-vector product on one thread is the
// reference for the scoring; its figure is reported beside ours as "numpy_ms". Run it with
// OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE unset, or OpenBLAS runs an older kernel than this
// processor's; the script names the kernel it ran on standard error.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_fixture.h"
#include "fakes/fake_server.h"
#include "library/embeddings.h"
#include "library/library_rows.h"
#include "library/search.h"
#include "library/vector_kernel.h"
#include "store/startup.h"
#include "store/store.h"

namespace {

constexpr size_t k_passages = 50'000;
constexpr size_t k_dim = 1536;
constexpr size_t k_per_document = 50;

struct Fixture {
    qv::bench::BenchFolder folder{"library"};
    std::shared_ptr<qv::Db> db;
    qv::FakeServer fake;
    qv::VectorIndex index;
    std::vector<float> query;
    std::vector<float> matrix; // row-major, for the numpy reference
    qv::SiteId site{1};

    Fixture() {
        auto opened = qv::open_store(folder.path(), qv::system_clock(), qv::OpenHooks{});
        qv::bench::must(opened);
        db = *opened;
        qv::bench::NumberStream random{42};
        auto uniform = [&] { return static_cast<float>(random.next() % 20001) / 10000.0f - 1.0f; };
        query.resize(k_dim);
        for (float& x : query) x = uniform();
        matrix.resize(k_passages * k_dim);
        for (size_t i = 0; i < k_passages; ++i) {
            float* row = matrix.data() + i * k_dim;
            // One passage in 5,000 lies near the query, the rest are noise.
            const bool near = i % 5000 == 7;
            for (size_t j = 0; j < k_dim; ++j)
                row[j] = near ? query[j] + 0.5f * uniform() : uniform();
        }
        auto held = db->lock();
        qv::bench::must(qv::set_setting(held, "openai_api_key", "sk-bench"));
        qv::bench::must(qv::set_setting(held, "openai_base_url", fake.base_url()));
        qv::bench::must(
            qv::execute(held, "INSERT INTO sites (id, name, domain) VALUES (1, 'S', 's.example')"));
        qv::bench::must(qv::in_transaction(held, [&](qv::Db::Locked& tx) -> qv::Result<void> {
            for (size_t d = 0; d < k_passages / k_per_document; ++d) {
                QV_TRY(qv::execute(tx,
                                   "INSERT INTO style_documents (site_id, name, chunk_count, kind) "
                                   "VALUES (?1, ?2, ?3, 'knowledge')",
                                   {d % 2 ? std::optional<int64_t>(1) : std::nullopt,
                                    "doc " + std::to_string(d),
                                    static_cast<int64_t>(k_per_document)}));
                QV_ASSIGN_OR_RETURN(auto id, qv::query_int(tx, "SELECT last_insert_rowid()"));
                for (size_t c = 0; c < k_per_document; ++c) {
                    const size_t i = d * k_per_document + c;
                    const std::span<const float> row(matrix.data() + i * k_dim, k_dim);
                    QV_TRY(qv::insert_chunk(tx, *id,
                                            d % 2 ? std::optional<int64_t>(1) : std::nullopt,
                                            static_cast<int64_t>(c), "passage " + std::to_string(i),
                                            qv::encode_vector(row)));
                }
            }
            return qv::Ok();
        }));
        qv::Json answer = {{"data", qv::Json::array({{{"embedding", query}}})}};
        fake.on("POST", "/v1/embeddings", qv::FakeAnswer{200, {}, answer.dump(), {}});
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_LibrarySearch_WholeQuery(benchmark::State& state) {
    Fixture& f = fixture();
    // The first search loads the index; the program keeps it from then on.
    qv::bench::must(qv::library_search(*f.db, f.site, "coffee", "knowledge", &f.index));
    size_t hits = 0;
    for (auto _ : state) {
        auto found = qv::library_search(*f.db, f.site, "coffee", "knowledge", &f.index);
        qv::bench::must(found);
        hits = found->size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_LibrarySearch_WholeQuery)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The scoring and selection alone, under the lock, without the embeddings request.
void BM_LibrarySearch_IndexOnly(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto held = f.db->lock();
        auto found = f.index.search(held, f.query, f.site, 6, "knowledge");
        qv::bench::must(found);
        benchmark::DoNotOptimize(found->size());
    }
}
BENCHMARK(BM_LibrarySearch_IndexOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The scoring alone, as the numpy reference does it: every row's cosine against the query from
// norms computed once, and the six best above 0.2. Once with the loop this processor runs and
// once with the portable loop that processors without AVX2 and FMA run.
void scoring(benchmark::State& state, float (*dot)(const float*, const float*, size_t)) {
    Fixture& f = fixture();
    std::vector<float> norms(k_passages);
    for (size_t i = 0; i < k_passages; ++i)
        norms[i] = std::sqrt(dot(f.matrix.data() + i * k_dim, f.matrix.data() + i * k_dim, k_dim));
    const float query_norm = std::sqrt(dot(f.query.data(), f.query.data(), k_dim));
    size_t hits = 0;
    for (auto _ : state) {
        std::vector<std::pair<float, size_t>> scored;
        for (size_t i = 0; i < k_passages; ++i) {
            const float score =
                dot(f.query.data(), f.matrix.data() + i * k_dim, k_dim) / (norms[i] * query_norm);
            if (score > 0.2f) scored.emplace_back(score, i);
        }
        const size_t k = std::min<size_t>(6, scored.size());
        std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(k),
                          scored.end(), [](const auto& a, const auto& b) {
                              return a.first != b.first ? a.first > b.first : a.second < b.second;
                          });
        hits = k;
        benchmark::DoNotOptimize(scored.data());
    }
    state.counters["hits"] = static_cast<double>(hits);
}
void BM_LibrarySearch_Scoring(benchmark::State& state) {
    state.SetLabel(qv::dot_product_uses_fma() ? "avx2+fma" : "portable");
    scoring(state, qv::dot_product);
}
BENCHMARK(BM_LibrarySearch_Scoring)->Unit(benchmark::kMillisecond)->MinTime(2.0);
void BM_LibrarySearch_ScoringPortable(benchmark::State& state) {
    scoring(state, qv::dot_product_portable);
}
BENCHMARK(BM_LibrarySearch_ScoringPortable)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same data through numpy on one thread, timed by the script itself.
void BM_LibrarySearch_Numpy(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string matrix_path = (f.folder.path() / "matrix.f32").string();
    const std::string query_path = (f.folder.path() / "query.f32").string();
    std::ofstream(matrix_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.matrix.data()),
               static_cast<std::streamsize>(f.matrix.size() * sizeof(float)));
    std::ofstream(query_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.query.data()),
               static_cast<std::streamsize>(f.query.size() * sizeof(float)));
    // Debian's own interpreter, the one python3-numpy belongs to.
    const std::string command = "/usr/bin/python3 " QV_BENCH_DIR "/library_search_numpy.py " +
                                matrix_path + " " + query_path + " " + std::to_string(k_passages) +
                                " " + std::to_string(k_dim) + " 30";
    double ms = -1;
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            state.SkipWithError("/usr/bin/python3 could not be started");
            break;
        }
        if (std::fscanf(pipe, "%lf", &ms) != 1) ms = -1;
        if (::pclose(pipe) != 0 || ms < 0) {
            state.SkipWithError("the numpy reference failed (is python3-numpy installed?)");
            break;
        }
    }
    state.counters["numpy_ms"] = ms;
}
BENCHMARK(BM_LibrarySearch_Numpy)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
