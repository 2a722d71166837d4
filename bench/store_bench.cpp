// The object store's speed on a generated catalog: 1,000 classes, each with
// 10 sequences of 8 exercises of 3 photos, and 12 tracks.
//
//   BM_MapCatalog/1000    the JSON answer mapped into an empty store, with the save
//   BM_RemapCatalog/1000  the same answer mapped again over it (every record updated)
//   BM_MapCatalogByRecord/1000  the same as the app maps an answer: record by record,
//                         each written into one transaction and let go of
//   BM_RawInsert/1000     the same rows inserted with prepared statements in one
//                         transaction: the floor the mapping is measured against
//   BM_MapAgainstRaw/1000 the by-record mapping of records made just before
//                         each is mapped (as the app decodes them) and the
//                         floor in turns; its counters are the medians of the
//                         rounds' ratios, by wall time (`ratio`) and by CPU
//                         time (`cpu_ratio`)
#include "app/api/EntityClasses.h"
#include "app/api/ZVAPIMapper.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/store/Context.h"
#include "platform/store/EntityMapping.h"
#include "platform/store/MappingOperation.h"
#include "platform/store/ObjectModel.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

namespace {

constexpr int kSequences = 10;
constexpr int kExercises = 8;
constexpr int kPhotos = 3;
constexpr int kTracks = 12;

Value asset(std::int64_t& nextId, const std::string& kind)
{
    std::int64_t id = nextId++;
    return Dictionary{{"id", id}, {"url", foundation::format("http://127.0.0.1/media/%@/%lld.bin", kind, (long long)id)}};
}

// Makes the classes of the "releases" answer in full, one at a time, each
// with ids following the last one's.
class CatalogMaker {
public:
    Value makeClass(int c)
    {
        Array sequences;
        for (int s = 0; s < kSequences; ++s) {
            Array exercises;
            for (int e = 0; e < kExercises; ++e) {
                Array photos;
                for (int p = 0; p < kPhotos; ++p)
                    photos.push_back(asset(assetId, "photo"));
                exercises.push_back(Dictionary{{"id", exerciseId++},     {"name", "Plank reach"},
                                               {"instructions", "Reach long, keep the hips level."},
                                               {"body_position", "prone"}, {"tempo", "2-1-2"},
                                               {"reps", 8},              {"count", 2},
                                               {"status", "published"}, {"public", true},
                                               {"photos", photos}});
            }
            sequences.push_back(Dictionary{{"id", sequenceId++},          {"name", "Warm-up"},
                                           {"position", std::to_string(s)}, {"duration", 300},
                                           {"description", "Mobility and breath."},
                                           {"incline_level", "3"},        {"pulley_cable", "2"},
                                           {"pulley_placement", "low"},   {"no_of_exercises", kExercises},
                                           {"likes_counts", 4},           {"shares_counts", 1},
                                           {"is_custom", false},          {"video", asset(assetId, "video")},
                                           {"exercises", exercises}});
        }
        Array tracks;
        for (int t = 0; t < kTracks; ++t)
            tracks.push_back(Dictionary{{"id", trackId++}, {"title", "Track"}, {"artist", "Band"}, {"time", 240},
                                        {"position", t}, {"audio", asset(assetId, "audio")}});
        return Dictionary{
            {"id", c}, {"name", foundation::format("Class %d", c)}, {"description", "A full class."},
            {"short_description", "Full"}, {"information", "# Notes"}, {"created_at", "2026-03-01T10:00:00Z"},
            {"gf_class", c % 2}, {"pt_class", 1 - c % 2}, {"total_time", 900 * (1 + c % 3)}, {"likes_count", 3},
            {"shares_count", 1}, {"program_id", 2}, {"public", true}, {"status", "published"}, {"pre_chore", 0},
            {"sync_to_mobile", true}, {"artwork", asset(assetId, "artwork")}, {"video", asset(assetId, "video")},
            {"sequences", sequences},
            {"playlist", Dictionary{{"id", c}, {"total_size", "52428800"}, {"total_time", "2880"}, {"tracks", tracks}}}};
    }

private:
    std::int64_t assetId = 1, sequenceId = 1, exerciseId = 1, trackId = 1;
};

// The answer of "releases" with every class in full.
Value catalog(int classes)
{
    CatalogMaker maker;
    Array list;
    for (int c = 1; c <= classes; ++c)
        list.push_back(maker.makeClass(c));
    return Dictionary{{"class", list}};
}

struct Setup {
    Setup()
    {
        foundation::Log::setEchoToStderr(false);
        root = (std::filesystem::temp_directory_path() / "zelvo-bench").string();
        std::filesystem::remove_all(root);
        foundation::Sandbox::setRoot(root);
        registerEntityClasses();
        store::EntityMapping::addDefaultDateFormat(ZVAPIMapper::kDateFormat);
        auto path = foundation::Bundle::main().pathForResource("Zelvo", "momd");
        std::string error;
        model = path ? store::ObjectModel::fromFile(*path, &error) : nullptr;
        if (!model) {
            std::fprintf(stderr, "store_bench: no object model: %s\n", error.c_str());
            std::exit(1);
        }
        mapping = ZVAPIMapper::buildMappings();
    }
    std::string freshPath()
    {
        std::string path = root + "/Documents/Zelvo.sqlite";
        std::filesystem::remove(path);
        return path;
    }
    std::string root;
    std::shared_ptr<store::ObjectModel> model;
    std::shared_ptr<const store::EntityMapping> mapping;
};

Setup& setup()
{
    static Setup s;
    return s;
}

// One parameter of a prepared statement, bound as its type says.
void bindParameter(sqlite3_stmt* s, int i, int value) { sqlite3_bind_int(s, i, value); }
void bindParameter(sqlite3_stmt* s, int i, std::int64_t value) { sqlite3_bind_int64(s, i, value); }
void bindParameter(sqlite3_stmt* s, int i, double value) { sqlite3_bind_double(s, i, value); }
void bindParameter(sqlite3_stmt* s, int i, const std::string& text)
{
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Binds the values to the statement's parameters in order, runs it and
// resets it for the next row.
template <typename... Values>
void insertRow(sqlite3_stmt* s, const Values&... values)
{
    int i = 0;
    (bindParameter(s, ++i, values), ...);
    sqlite3_step(s);
    sqlite3_reset(s);
}

void mapInto(store::Context& context, const Value& answer, benchmark::State& state)
{
    auto mapped = store::MappingOperation::map(*answer.find("class"), *setup().mapping, context);
    std::string error;
    if (!mapped || !context.save(&error))
        state.SkipWithError(("mapping failed: " + error).c_str());
}

// Each iteration maps the answer into a context opened on pathFor(); only the
// mapping is timed, not the opening and closing around it.
template <typename PathFor>
void timeMapping(benchmark::State& state, const Value& answer, PathFor pathFor)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto context = store::Context::open(setup().model, pathFor());
        state.ResumeTiming();
        mapInto(*context, answer, state);
        state.PauseTiming();
        context.reset();
        state.ResumeTiming();
    }
}

void BM_MapCatalog(benchmark::State& state)
{
    const Value answer = catalog(static_cast<int>(state.range(0)));
    timeMapping(state, answer, [] { return setup().freshPath(); });
}

using Clock = std::chrono::steady_clock;

// The CPU seconds this thread has used: unlike wall time, blind to the time
// the machine gives to others.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Seconds of wall and CPU time of one timed step.
struct Timing {
    double wall = -1;
    double cpu = 0;
};

// One mapping as the app maps an answer, record by record into one write
// transaction, into a fresh store: `recordFor(c)` gives class c (1 to
// `classes`). Only the transaction, the mapping, the writing and the commit
// are timed, not the records' making nor the opening and closing around it.
template <class RecordFor>
Timing mapRecordsOnce(int classes, RecordFor recordFor)
{
    auto context = store::Context::open(setup().model, setup().freshPath());
    Timing total{0, 0};
    auto timed = [&total](auto&& step) {
        const auto start = Clock::now();
        const double cpuStart = threadCpuSeconds();
        step();
        total.wall += std::chrono::duration<double>(Clock::now() - start).count();
        total.cpu += threadCpuSeconds() - cpuStart;
    };
    std::string error;
    bool ok = false;
    timed([&] { ok = context->beginTransaction(&error); });
    {
        store::MappingStream stream(*setup().mapping, *context);
        for (int c = 1; ok && c <= classes; ++c) {
            const Value record = recordFor(c);
            timed([&] {
                stream.add(record);
                ok = context->flush(&error);
            });
        }
        timed([&] {
            ok = ok && context->commitTransaction(&error);
            benchmark::DoNotOptimize(stream.takeObjects());
        });
    }
    if (!ok) {
        std::fprintf(stderr, "store_bench: mapping failed: %s\n", error.c_str());
        return {};
    }
    return total;
}

// The records of a whole decoded catalog, made before (hundreds of
// megabytes, mostly out of the cache by the time each is mapped).
Timing mapByRecordOnce(const Value& answer)
{
    const Array& list = *answer.find("class")->array();
    return mapRecordsOnce(static_cast<int>(list.size()), [&list](int c) { return list[c - 1]; });
}

// Each class made just before it is mapped, as the app decodes each record
// of an answer right before mapping it (its values still in the cache).
Timing mapFreshRecordsOnce(int classes)
{
    CatalogMaker maker;
    return mapRecordsOnce(classes, [&maker](int c) { return maker.makeClass(c); });
}

void BM_MapCatalogByRecord(benchmark::State& state)
{
    const Value answer = catalog(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const Timing timing = mapByRecordOnce(answer);
        if (timing.wall < 0) {
            state.SkipWithError("mapping failed");
            return;
        }
        state.SetIterationTime(timing.wall);
    }
}

void BM_RemapCatalog(benchmark::State& state)
{
    const Value answer = catalog(static_cast<int>(state.range(0)));
    std::string path = setup().freshPath();
    {
        auto context = store::Context::open(setup().model, path);
        mapInto(*context, answer, state);
    }
    timeMapping(state, answer, [&path] { return path; });
}

// The same rows as the mapping writes, straight through prepared statements
// in one transaction: the seconds it took (the opening and closing around it
// not counted); negative when a statement could not be made.
Timing rawInsertOnce(int classes)
{
    {
        std::string path = setup().freshPath();
        store::Context::open(setup().model, path);   // the schema
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        auto prepare = [&](const char* sql) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
            return s;
        };
        sqlite3_stmt* cls = prepare("INSERT INTO ZZVCLASS (Z_PK, ZCLASSID, ZNAME, ZCLASSDESCRIPTIONTEXT, ZSHORTDESCRIPTIONTEXT, "
                                    "ZINFORMATION, ZCREATEDAT, ZGFCLASS, ZPTCLASS, ZTOTALTIME, ZLIKESCOUNT, ZSHARESCOUNT, "
                                    "ZPROGRAMID, ZPUBLICCLASS, ZSTATUS, ZPRECHORE, ZSYNCTOMOBILE, ZDOWNLOADED, ZDOWNLOADING, "
                                    "ZARTWORK, ZVIDEO, ZPLAYLIST) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,0,0,?,?,?)");
        sqlite3_stmt* ast = prepare("INSERT INTO ZASSET (Z_PK, ZASSETID, ZASSETURL, ZDOWNLOADED) VALUES (?,?,?,0)");
        sqlite3_stmt* seq = prepare("INSERT INTO ZCLASSSEQUENCE (Z_PK, ZSEQUENCEID, ZNAME, ZPOSITION, ZDURATION, "
                                    "ZSEQUENCEDESCRIPTION, ZINCLINELEVEL, ZPULLEYCABLE, ZPULLEYPLACEMENT, ZNOOFEXERCISES, "
                                    "ZLIKESCOUNT, ZSHARESCOUNT, ZCUSTOM, ZVIDEO) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        sqlite3_stmt* exe = prepare("INSERT INTO ZEXERCISE (Z_PK, ZEXERCISEID, ZNAME, ZINSTRUCTIONS, ZBODYPOSITION, ZTEMPO, "
                                    "ZREPS, ZCOUNT, ZSTATUS, ZPUBLICEXERCISE) VALUES (?,?,?,?,?,?,?,?,?,?)");
        sqlite3_stmt* pl = prepare("INSERT INTO ZPLAYLIST (Z_PK, ZPLAYLISTID, ZTOTAL_SIZE, ZTOTAL_TIME) VALUES (?,?,?,?)");
        sqlite3_stmt* trk = prepare("INSERT INTO ZTRACK (Z_PK, ZTRACKID, ZTITLE, ZARTIST, ZTIME, ZPOSITION, ZAUDIO) "
                                    "VALUES (?,?,?,?,?,?,?)");
        sqlite3_stmt* seqs = prepare("INSERT INTO Z_ZVCLASS_SEQUENCES (Z_OWNER, Z_DEST, Z_POS) VALUES (?,?,?)");
        sqlite3_stmt* exes = prepare("INSERT INTO Z_CLASSSEQUENCE_EXERCISES (Z_OWNER, Z_DEST, Z_POS) VALUES (?,?,?)");
        sqlite3_stmt* phs = prepare("INSERT INTO Z_EXERCISE_PHOTOS (Z_OWNER, Z_DEST, Z_POS) VALUES (?,?,?)");
        sqlite3_stmt* trks = prepare("INSERT INTO Z_ZVCLASS_TRACKS (Z_OWNER, Z_DEST, Z_POS) VALUES (?,?,?)");
        for (sqlite3_stmt* s : {cls, ast, seq, exe, pl, trk, seqs, exes, phs, trks})
            if (!s) {
                std::fprintf(stderr, "store_bench: %s\n", sqlite3_errmsg(db));
                sqlite3_close(db);
                return {};
            }
        const auto start = Clock::now();
        const double cpuStart = threadCpuSeconds();

        std::int64_t assetPk = 1, sequencePk = 1, exercisePk = 1, trackPk = 1;
        auto addAsset = [&](const char* kind) {
            std::int64_t pk = assetPk++;
            insertRow(ast, pk, pk, foundation::format("http://127.0.0.1/media/%@/%lld.bin", kind, (long long)pk));
            return pk;
        };
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int c = 1; c <= classes; ++c) {
            const std::int64_t classPk = c;
            std::int64_t artwork = addAsset("artwork"), video = addAsset("video");
            for (int s = 0; s < kSequences; ++s) {
                std::int64_t spk = sequencePk++;
                std::int64_t svideo = addAsset("video");
                insertRow(seq, spk, spk, "Warm-up", std::to_string(s), 300, "Mobility and breath.", "3", "2", "low",
                          kExercises, 4, 1, 0, svideo);
                insertRow(seqs, classPk, spk, s);
                for (int e = 0; e < kExercises; ++e) {
                    std::int64_t epk = exercisePk++;
                    insertRow(exe, epk, epk, "Plank reach", "Reach long, keep the hips level.", "prone", "2-1-2", 8, 2,
                              "published", 1);
                    insertRow(exes, spk, epk, e);
                    for (int p = 0; p < kPhotos; ++p)
                        insertRow(phs, epk, addAsset("photo"), p);
                }
            }
            insertRow(pl, classPk, classPk, "52428800", "2880");
            for (int t = 0; t < kTracks; ++t) {
                std::int64_t tpk = trackPk++;
                std::int64_t audio = addAsset("audio");
                insertRow(trk, tpk, tpk, "Track", "Band", 240, t, audio);
                insertRow(trks, classPk, tpk, t);
            }
            insertRow(cls, classPk, classPk, foundation::format("Class %d", c), "A full class.", "Full", "# Notes",
                      1772359200.0, c % 2, 1 - c % 2, 900 * (1 + c % 3), 3, 1, 2, 1, "published", 0, 1, artwork, video,
                      classPk);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = threadCpuSeconds() - cpuStart;

        for (sqlite3_stmt* s : {cls, ast, seq, exe, pl, trk, seqs, exes, phs, trks})
            sqlite3_finalize(s);
        sqlite3_close(db);
        return {seconds, cpu};
    }
}

void BM_RawInsert(benchmark::State& state)
{
    for (auto _ : state) {
        const Timing timing = rawInsertOnce(static_cast<int>(state.range(0)));
        if (timing.wall < 0) {
            state.SkipWithError("a statement could not be prepared");
            return;
        }
        state.SetIterationTime(timing.wall);
    }
}

// The median of a list of ratios.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The mapping of fresh records and its floor in turns (which goes first
// alternates), so that
// both see the same machine: the counter `ratio` is the median of the
// rounds' mapping time over raw time (wall), `cpu_ratio` the same by the
// thread's CPU time, the figures to judge the mapping by on a machine whose
// speed drifts from one minute to the next.
void BM_MapAgainstRaw(benchmark::State& state)
{
    const int classes = static_cast<int>(state.range(0));
    std::vector<double> ratios, cpuRatios;
    bool mapFirst = true;
    for (auto _ : state) {
        Timing map, raw;
        if (mapFirst) {
            map = mapFreshRecordsOnce(classes);
            raw = rawInsertOnce(classes);
        } else {
            raw = rawInsertOnce(classes);
            map = mapFreshRecordsOnce(classes);
        }
        mapFirst = !mapFirst;
        if (map.wall < 0 || raw.wall <= 0 || raw.cpu <= 0) {
            state.SkipWithError("a round failed");
            return;
        }
        ratios.push_back(map.wall / raw.wall);
        cpuRatios.push_back(map.cpu / raw.cpu);
        state.SetIterationTime(map.wall + raw.wall);
    }
    state.counters["ratio"] = median(ratios);
    state.counters["cpu_ratio"] = median(cpuRatios);
}

} // namespace

BENCHMARK(BM_MapCatalog)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MapCatalogByRecord)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_RemapCatalog)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawInsert)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_MapAgainstRaw)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

BENCHMARK_MAIN();
