// The object store's speed on a generated catalog: 1,000 classes, each with
// 10 sequences of 8 exercises of 3 photos, and 12 tracks.
//
//   BM_MapCatalog/1000    the JSON answer mapped into an empty store, with the save
//   BM_RemapCatalog/1000  the same answer mapped again over it (every record updated)
//   BM_RawInsert/1000     the same rows inserted with prepared statements in one
//                         transaction: the floor the mapping is measured against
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

#include <cstdlib>
#include <filesystem>
#include <string>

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

// The answer of "releases" with every class in full.
Value catalog(int classes)
{
    std::int64_t assetId = 1, sequenceId = 1, exerciseId = 1, trackId = 1;
    Array list;
    for (int c = 1; c <= classes; ++c) {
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
        list.push_back(Dictionary{
            {"id", c}, {"name", foundation::format("Class %d", c)}, {"description", "A full class."},
            {"short_description", "Full"}, {"information", "# Notes"}, {"created_at", "2026-03-01T10:00:00Z"},
            {"gf_class", c % 2}, {"pt_class", 1 - c % 2}, {"total_time", 900 * (1 + c % 3)}, {"likes_count", 3},
            {"shares_count", 1}, {"program_id", 2}, {"public", true}, {"status", "published"}, {"pre_chore", 0},
            {"sync_to_mobile", true}, {"artwork", asset(assetId, "artwork")}, {"video", asset(assetId, "video")},
            {"sequences", sequences},
            {"playlist", Dictionary{{"id", c}, {"total_size", "52428800"}, {"total_time", "2880"}, {"tracks", tracks}}}});
    }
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

void mapInto(store::Context& context, const Value& answer, benchmark::State& state)
{
    auto mapped = store::MappingOperation::map(*answer.find("class"), *setup().mapping, context);
    std::string error;
    if (!mapped || !context.save(&error))
        state.SkipWithError(("mapping failed: " + error).c_str());
}

void BM_MapCatalog(benchmark::State& state)
{
    const Value answer = catalog(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto context = store::Context::open(setup().model, setup().freshPath());
        state.ResumeTiming();
        mapInto(*context, answer, state);
        state.PauseTiming();
        context.reset();
        state.ResumeTiming();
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
    for (auto _ : state) {
        state.PauseTiming();
        auto context = store::Context::open(setup().model, path);
        state.ResumeTiming();
        mapInto(*context, answer, state);
        state.PauseTiming();
        context.reset();
        state.ResumeTiming();
    }
}

// The same rows as the mapping writes, straight through prepared statements.
void BM_RawInsert(benchmark::State& state)
{
    const int classes = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::string path = setup().freshPath();
        store::Context::open(setup().model, path);   // the schema
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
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
                state.SkipWithError(sqlite3_errmsg(db));
                return;
            }
        state.ResumeTiming();

        auto text = [](sqlite3_stmt* s, int i, const std::string& t) {
            sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        };
        auto run = [](sqlite3_stmt* s) {
            sqlite3_step(s);
            sqlite3_reset(s);
        };
        auto link = [&](sqlite3_stmt* s, std::int64_t owner, std::int64_t dest, int pos) {
            sqlite3_bind_int64(s, 1, owner);
            sqlite3_bind_int64(s, 2, dest);
            sqlite3_bind_int(s, 3, pos);
            run(s);
        };
        std::int64_t assetPk = 1, sequencePk = 1, exercisePk = 1, trackPk = 1;
        auto addAsset = [&](const char* kind) {
            std::int64_t pk = assetPk++;
            sqlite3_bind_int64(ast, 1, pk);
            sqlite3_bind_int64(ast, 2, pk);
            text(ast, 3, foundation::format("http://127.0.0.1/media/%@/%lld.bin", kind, (long long)pk));
            run(ast);
            return pk;
        };
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int c = 1; c <= classes; ++c) {
            std::int64_t artwork = addAsset("artwork"), video = addAsset("video");
            for (int s = 0; s < kSequences; ++s) {
                std::int64_t spk = sequencePk++;
                std::int64_t svideo = addAsset("video");
                sqlite3_bind_int64(seq, 1, spk);
                sqlite3_bind_int64(seq, 2, spk);
                text(seq, 3, "Warm-up");
                text(seq, 4, std::to_string(s));
                sqlite3_bind_int(seq, 5, 300);
                text(seq, 6, "Mobility and breath.");
                text(seq, 7, "3");
                text(seq, 8, "2");
                text(seq, 9, "low");
                sqlite3_bind_int(seq, 10, kExercises);
                sqlite3_bind_int(seq, 11, 4);
                sqlite3_bind_int(seq, 12, 1);
                sqlite3_bind_int(seq, 13, 0);
                sqlite3_bind_int64(seq, 14, svideo);
                run(seq);
                link(seqs, c, spk, s);
                for (int e = 0; e < kExercises; ++e) {
                    std::int64_t epk = exercisePk++;
                    sqlite3_bind_int64(exe, 1, epk);
                    sqlite3_bind_int64(exe, 2, epk);
                    text(exe, 3, "Plank reach");
                    text(exe, 4, "Reach long, keep the hips level.");
                    text(exe, 5, "prone");
                    text(exe, 6, "2-1-2");
                    sqlite3_bind_int(exe, 7, 8);
                    sqlite3_bind_int(exe, 8, 2);
                    text(exe, 9, "published");
                    sqlite3_bind_int(exe, 10, 1);
                    run(exe);
                    link(exes, spk, epk, e);
                    for (int p = 0; p < kPhotos; ++p)
                        link(phs, epk, addAsset("photo"), p);
                }
            }
            sqlite3_bind_int64(pl, 1, c);
            sqlite3_bind_int64(pl, 2, c);
            text(pl, 3, "52428800");
            text(pl, 4, "2880");
            run(pl);
            for (int t = 0; t < kTracks; ++t) {
                std::int64_t tpk = trackPk++;
                std::int64_t audio = addAsset("audio");
                sqlite3_bind_int64(trk, 1, tpk);
                sqlite3_bind_int64(trk, 2, tpk);
                text(trk, 3, "Track");
                text(trk, 4, "Band");
                sqlite3_bind_int(trk, 5, 240);
                sqlite3_bind_int(trk, 6, t);
                sqlite3_bind_int64(trk, 7, audio);
                run(trk);
                link(trks, c, tpk, t);
            }
            sqlite3_bind_int64(cls, 1, c);
            sqlite3_bind_int64(cls, 2, c);
            text(cls, 3, foundation::format("Class %d", c));
            text(cls, 4, "A full class.");
            text(cls, 5, "Full");
            text(cls, 6, "# Notes");
            sqlite3_bind_double(cls, 7, 1772359200.0);
            sqlite3_bind_int(cls, 8, c % 2);
            sqlite3_bind_int(cls, 9, 1 - c % 2);
            sqlite3_bind_int(cls, 10, 900 * (1 + c % 3));
            sqlite3_bind_int(cls, 11, 3);
            sqlite3_bind_int(cls, 12, 1);
            sqlite3_bind_int(cls, 13, 2);
            sqlite3_bind_int(cls, 14, 1);
            text(cls, 15, "published");
            sqlite3_bind_int(cls, 16, 0);
            sqlite3_bind_int(cls, 17, 1);
            sqlite3_bind_int64(cls, 18, artwork);
            sqlite3_bind_int64(cls, 19, video);
            sqlite3_bind_int64(cls, 20, c);
            run(cls);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

        state.PauseTiming();
        for (sqlite3_stmt* s : {cls, ast, seq, exe, pl, trk, seqs, exes, phs, trks})
            sqlite3_finalize(s);
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_MapCatalog)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RemapCatalog)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawInsert)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
