// One library search over 50,000 stored passages of 1,536 dimensions, as the test search of the
// library view and the writing prompt run it: the count, the query's embedding from a local fake
// endpoint, the scoring of every vector of the site in memory and the six best passages read
// back; and the scoring alone, with this processor's loop and with the portable one. The same data
// is written for bench/library_search_numpy.py, whose matrix-vector product on one thread is the
// reference for the scoring; BM_LibrarySearch_BesideNumpyAndARead times the index's search, numpy
// and a plain read of the same vectors in turns and reports the search's time over both. Run it
// with OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE unset, or OpenBLAS runs an older kernel than this
// processor's; the script names the kernel it ran on standard error.

#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <algorithm>
#include <chrono>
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

// The fastest a core reads the stored vectors: every float added into eight vector sums, with
// nothing else done. Written out by hand, so that the sums stay in registers at any optimisation
// level.
__attribute__((target("avx2"))) float plain_read_avx2(const float* data, size_t n) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        a0 = _mm256_add_ps(a0, _mm256_loadu_ps(data + i));
        a1 = _mm256_add_ps(a1, _mm256_loadu_ps(data + i + 8));
        a2 = _mm256_add_ps(a2, _mm256_loadu_ps(data + i + 16));
        a3 = _mm256_add_ps(a3, _mm256_loadu_ps(data + i + 24));
        a4 = _mm256_add_ps(a4, _mm256_loadu_ps(data + i + 32));
        a5 = _mm256_add_ps(a5, _mm256_loadu_ps(data + i + 40));
        a6 = _mm256_add_ps(a6, _mm256_loadu_ps(data + i + 48));
        a7 = _mm256_add_ps(a7, _mm256_loadu_ps(data + i + 56));
    }
    const __m256 s = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)),
                                   _mm256_add_ps(_mm256_add_ps(a4, a5), _mm256_add_ps(a6, a7)));
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, s);
    float sum = 0;
    for (float x : lanes) sum += x;
    for (; i < n; ++i) sum += data[i];
    return sum;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

template <typename F> double time_ms(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The index's search beside the same data through numpy on one thread (timed by the script
// itself) and beside a plain read of the vectors, in turns (a search, then each read, thirty
// times, then numpy's thirty searches; five rounds), so that all three see the same load
// of the machine: on memory as the index holds it (2 MB pages where the system gives them) and
// on the 4 KB pages of an ordinary vector; and the scoring loop alone over the read's memory
// (kernel_ms), which tells the loop's own cost from the rest of the search. Each figure is the
// median of every search or read of the run; x_numpy and x_read are the search's time over
// theirs. Pin it to one core (taskset): numpy is then on the same core.
void BM_LibrarySearch_BesideNumpyAndARead(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2")) return state.SkipWithError("the plain read needs AVX2");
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
    const std::vector<float, qv::VectorMemory<float>> stored(f.matrix.begin(), f.matrix.end());
    {
        auto held = f.db->lock();
        qv::bench::must(f.index.search(held, f.query, f.site, 6, "knowledge")); // loads it
    }
    std::vector<double> search, read, read_4k, numpy, kernel;
    float sink = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 5; ++turn) {
            for (int i = 0; i < 30; ++i) {
                search.push_back(time_ms([&] {
                    auto held = f.db->lock();
                    auto found = f.index.search(held, f.query, f.site, 6, "knowledge");
                    qv::bench::must(found);
                    benchmark::DoNotOptimize(found->size());
                }));
                read.push_back(
                    time_ms([&] { sink += plain_read_avx2(stored.data(), stored.size()); }));
                kernel.push_back(time_ms([&] {
                    float out[64];
                    for (size_t r = 0; r < k_passages; r += 64)
                        qv::dot_products(f.query.data(), stored.data() + r * k_dim, k_dim,
                                         std::min<size_t>(64, k_passages - r), k_dim, out),
                            sink += out[0];
                }));
                read_4k.push_back(
                    time_ms([&] { sink += plain_read_avx2(f.matrix.data(), f.matrix.size()); }));
            }
            FILE* pipe = ::popen(command.c_str(), "r");
            if (!pipe) return state.SkipWithError("/usr/bin/python3 could not be started");
            double ms = -1;
            if (std::fscanf(pipe, "%lf", &ms) != 1) ms = -1;
            if (::pclose(pipe) != 0 || ms < 0)
                return state.SkipWithError(
                    "the numpy reference failed (is python3-numpy installed?)");
            numpy.push_back(ms);
        }
    }
    benchmark::DoNotOptimize(sink);
    const double search_ms = median(search), read_ms = median(read);
    const double numpy_ms = median(numpy);
    state.counters["search_ms"] = search_ms;
    state.counters["numpy_ms"] = numpy_ms;
    state.counters["read_ms"] = read_ms;
    state.counters["read_4k_pages_ms"] = median(read_4k);
    // How much of the process's memory the system gave on 2 MB pages: the index's and the read
    // copy's 2 x 307 MB when it could give them all.
    std::ifstream rollup("/proc/self/smaps_rollup");
    for (std::string line; std::getline(rollup, line);)
        if (line.starts_with("AnonHugePages:"))
            state.counters["huge_pages_MB"] = std::atof(line.c_str() + 14) / 1024.0;
    state.counters["x_numpy"] = search_ms / numpy_ms;
    state.counters["kernel_ms"] = median(kernel);
    state.counters["x_read"] = search_ms / read_ms;
}
BENCHMARK(BM_LibrarySearch_BesideNumpyAndARead)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
