// The floor under a sign-in with a large catalog: the "releases" answer (a
// file) parsed by the JSON library into its own tree and its rows inserted
// with prepared statements in one transaction, into a fresh store file with
// the app's schema. Whatever the app does on top (decoding into values,
// identity lookups, mapping rules, records) is measured against this.
//
//   catalog_floor ANSWER.json [RUNS]
//
// Prints the median of RUNS (default 5) for the parse, the inserts and both.
#include "app/api/EntityClasses.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/store/Context.h"
#include "platform/store/ObjectModel.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Milliseconds from start to now as a double, read from the steady clock so that changes to the
// wall clock cannot skew a run.
double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Returns the upper of the two middle values when the count is even, so [1,2,3,4] gives 3. It
// needs at least one value, which main's RUNS of at least 1 ensures.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// "2026-03-01T10:00:00Z" as seconds since 1970.
double seconds(const std::string& text)
{
    std::tm tm{};
    // The trailing "Z" and any fraction of a second are not read. A text that does not yield all
    // six numbers gives 0.
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec) != 6)
        return 0;
    // struct tm counts years from 1900 and months from 0, so "2026-03-01" becomes tm_year 126 and
    // tm_mon 2. timegm then reads the fields as UTC, not local time.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<double>(timegm(&tm));
}

// Keeps every statement it prepared and finalizes them all when it is destroyed, so each statement
// stays usable until the Inserter goes out of scope.
class Inserter {
public:
    explicit Inserter(sqlite3* db) : db_(db) {}
    ~Inserter()
    {
        for (sqlite3_stmt* s : statements_)
            sqlite3_finalize(s);
    }

    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        // A statement that cannot be prepared ends the process with SQLite's message, so the
        // callers never get a null statement.
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "catalog_floor: %s\n", sqlite3_errmsg(db_));
            std::exit(1);
        }
        statements_.push_back(s);
        return s;
    }

    // Binds the values in order, runs the statement and resets it.
    template <typename... Values>
    void row(sqlite3_stmt* s, const Values&... values)
    {
        // SQLite numbers its parameters from 1, hence the pre-increment. The fold binds the values
        // left to right, so their order must match the column order of the statement's SQL.
        int i = 0;
        (bind(s, ++i, values), ...);
        sqlite3_step(s);
        // The reset lets the same statement run again for the next row. Each row rebinds every
        // parameter, so no value from the previous row is left in place.
        sqlite3_reset(s);
    }

private:
    static void bind(sqlite3_stmt* s, int i, std::int64_t v) { sqlite3_bind_int64(s, i, v); }
    // A plain int is widened to a 64-bit integer, so positions and counters bind as SQLite
    // integers.
    static void bind(sqlite3_stmt* s, int i, int v) { sqlite3_bind_int64(s, i, v); }
    static void bind(sqlite3_stmt* s, int i, double v) { sqlite3_bind_double(s, i, v); }
    static void bind(sqlite3_stmt* s, int i, const std::string& v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text, so temporary strings can be destroyed right
        // after the bind.
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    static void bind(sqlite3_stmt* s, int i, const json& v)
    {
        // JSON values are bound by their own type. Strings bind as text, booleans as 0 or 1,
        // integers as 64-bit integers and other numbers as doubles. Null, objects and arrays bind
        // as SQL NULL.
        if (v.is_string())
            bind(s, i, v.get_ref<const std::string&>());
        else if (v.is_boolean())
            sqlite3_bind_int64(s, i, v.get<bool>() ? 1 : 0);
        else if (v.is_number_integer())
            sqlite3_bind_int64(s, i, v.get<std::int64_t>());
        else if (v.is_number())
            sqlite3_bind_double(s, i, v.get<double>());
        else
            sqlite3_bind_null(s, i);
    }

    sqlite3* db_;
    std::vector<sqlite3_stmt*> statements_;
};

// The rows the app's mapping writes for the answer.
void insertRows(sqlite3* db, const json& answer)
{
    // Declared before BEGIN, so its statements are finalized only after the COMMIT, when the
    // function returns.
    Inserter in(db);
    // ZDOWNLOADED and ZDOWNLOADING are fixed at 0 in the SQL, leaving 20 placeholders. The call
    // that writes the class row passes exactly 20 values, in this column order.
    sqlite3_stmt* cls = in.prepare(
        "INSERT INTO ZZVCLASS (Z_PK, ZCLASSDESCRIPTIONTEXT, ZCLASSID, ZCREATEDAT, ZGFCLASS, ZINFORMATION, ZLIKESCOUNT, "
        "ZNAME, ZPRECHORE, ZPROGRAMID, ZPTCLASS, ZPUBLICCLASS, ZSHARESCOUNT, ZSHORTDESCRIPTIONTEXT, ZSTATUS, "
        "ZSYNCTOMOBILE, ZTOTALTIME, ZDOWNLOADED, ZDOWNLOADING, ZARTWORK, ZVIDEO, ZPLAYLIST) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,0,0,?,?,?)");
    sqlite3_stmt* asset = in.prepare("INSERT INTO ZASSET (Z_PK, ZASSETID, ZASSETURL) VALUES (?,?,?)");
    sqlite3_stmt* seq = in.prepare(
        "INSERT INTO ZCLASSSEQUENCE (Z_PK, ZCUSTOM, ZDURATION, ZINCLINELEVEL, ZLIKESCOUNT, ZNAME, ZNOOFEXERCISES, "
        "ZPOSITION, ZPULLEYCABLE, ZPULLEYPLACEMENT, ZSEQUENCEDESCRIPTION, ZSEQUENCEID, ZSHARESCOUNT, ZVIDEOURL, ZVIDEO) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    sqlite3_stmt* exe = in.prepare(
        "INSERT INTO ZEXERCISE (Z_PK, ZBODYPOSITION, ZEXERCISEID, ZINSTRUCTIONS, ZNAME, ZPUBLICEXERCISE, ZREPS, "
        "ZSTATUS, ZTEMPO, ZTHUMBNAIL, ZCOUNT) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    sqlite3_stmt* pl = in.prepare("INSERT INTO ZPLAYLIST (Z_PK, ZPLAYLISTID, ZTOTAL_SIZE, ZTOTAL_TIME) VALUES (?,?,?,?)");
    sqlite3_stmt* trk = in.prepare(
        "INSERT INTO ZTRACK (Z_PK, ZARTIST, ZTIME, ZTITLE, ZTRACKID, ZPOSITION, ZAUDIO) VALUES (?,?,?,?,?,?,?)");
    // Each join table row holds the owner's key, the destination's key and Z_POS, the place of the
    // destination in the owner's ordered list.
    sqlite3_stmt* seqs = in.prepare("INSERT INTO Z_ZVCLASS_SEQUENCES (Z_OWNER, Z_DEST, Z_POS) VALUES (?,?,?)");
    sqlite3_stmt* trks = in.prepare("INSERT INTO Z_ZVCLASS_TRACKS (Z_OWNER, Z_DEST, Z_POS) VALUES (?,?,?)");
    sqlite3_stmt* exes = in.prepare("INSERT INTO Z_CLASSSEQUENCE_EXERCISES (Z_OWNER, Z_DEST, Z_POS) VALUES (?,?,?)");
    sqlite3_stmt* phs = in.prepare("INSERT INTO Z_EXERCISE_PHOTOS (Z_OWNER, Z_DEST, Z_POS) VALUES (?,?,?)");

    // Every table has its own counter, and each counter is incremented before use, so the first
    // row of each table gets key 1.
    std::int64_t classPk = 0, assetPk = 0, seqPk = 0, exePk = 0, plPk = 0, trkPk = 0;
    // Writes one asset row and returns its key, which the row that refers to the asset then
    // stores.
    auto addAsset = [&](const json& a) {
        std::int64_t pk = ++assetPk;
        in.row(asset, pk, a["id"], a["url"]);
        return pk;
    };
    // The whole catalog goes into one transaction, so there is one commit instead of one per row.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const json& c : answer["class"]) {
        std::int64_t pk = ++classPk;
        // The artwork and video assets are written first, because the class row written at the end
        // needs their keys.
        std::int64_t artwork = addAsset(c["artwork"]), video = addAsset(c["video"]);
        int s = 0;
        for (const json& q : c["sequences"]) {
            std::int64_t spk = ++seqPk;
            std::int64_t svideo = addAsset(q["video"]);
            in.row(seq, spk, q["is_custom"], q["duration"], q["incline_level"], q["likes_counts"], q["name"],
                   q["no_of_exercises"], q["position"], q["pulley_cable"], q["pulley_placement"], q["description"],
                   q["id"], q["shares_counts"], q["video"]["url"], svideo);
            // Positions start again at 0 for each owner, so the first sequence of every class gets
            // Z_POS 0.
            in.row(seqs, pk, spk, s++);
            int e = 0;
            for (const json& x : q["exercises"]) {
                std::int64_t epk = ++exePk;
                in.row(exe, epk, x["body_position"], x["id"], x["instructions"], x["name"], x["public"], x["reps"],
                       x["status"], x["tempo"], x["thumbnail"], x["count"]);
                in.row(exes, spk, epk, e++);
                int p = 0;
                // Every photo gets an asset row of its own. The same photo id appearing under two
                // exercises therefore yields two rows.
                for (const json& photo : x["photos"])
                    in.row(phs, epk, addAsset(photo), p++);
            }
        }
        const json& playlist = c["playlist"];
        std::int64_t ppk = ++plPk;
        in.row(pl, ppk, playlist["id"], playlist["total_size"], playlist["total_time"]);
        int t = 0;
        for (const json& track : playlist["tracks"]) {
            std::int64_t tpk = ++trkPk;
            std::int64_t audio = addAsset(track["audio"]);
            in.row(trk, tpk, track["artist"], track["time"], track["title"], track["id"], track["position"], audio);
            in.row(trks, pk, tpk, t++);
        }
        // The class row comes last because it needs the keys of its artwork, video and playlist.
        // created_at must be a JSON string, or get throws.
        in.row(cls, pk, c["description"], c["id"], seconds(c["created_at"].get<std::string>()), c["gf_class"],
               c["information"], c["likes_count"], c["name"], c["pre_chore"], c["program_id"], c["pt_class"],
               c["public"], c["shares_count"], c["short_description"], c["status"], c["sync_to_mobile"],
               c["total_time"], artwork, video, ppk);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: catalog_floor ANSWER.json [RUNS]\n");
        return 2;
    }
    // atoi gives 0 for text that is not a number, and that is raised to 1.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::ifstream file(argv[1], std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    const std::string text = buffer.str();
    // An empty text covers both a file that could not be opened and one that is empty.
    if (text.empty()) {
        std::fprintf(stderr, "catalog_floor: cannot read %s\n", argv[1]);
        return 2;
    }

    foundation::Log::setEchoToStderr(false);
    // The folder is removed before use, so no store left by an earlier run is reused.
    const std::string root = (std::filesystem::temp_directory_path() / "zelvo-catalog-floor").string();
    std::filesystem::remove_all(root);
    // The sandbox root must be set before the model is loaded and any context is opened, so that
    // the store path lies under it.
    foundation::Sandbox::setRoot(root);
    registerEntityClasses();
    auto modelPath = foundation::Bundle::main().pathForResource("Zelvo", "momd");
    std::string error;
    auto model = modelPath ? store::ObjectModel::fromFile(*modelPath, &error) : nullptr;
    if (!model) {
        std::fprintf(stderr, "catalog_floor: no object model: %s\n", error.c_str());
        return 1;
    }

    std::vector<double> parse, insert, both;
    for (int run = 0; run < runs; ++run) {
        const std::string path = root + "/Documents/Floor.sqlite";
        // Removing the WAL and shared-memory files too makes every run start from an empty store.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path + suffix);
        store::Context::open(model, path);   // the schema, as the app makes it
        sqlite3* db = nullptr;
        // A second connection, of SQLite's own, to the file whose schema the context just made.
        sqlite3_open(path.c_str(), &db);
        // WAL mode and FULL sync make each commit cost what a commit by the app's store costs.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);   // as the store writes

        const auto start = Clock::now();
        json answer = json::parse(text);
        // The insert time includes preparing the statements inside insertRows.
        const double parsed = since(start);
        insertRows(db, answer);
        const double total = since(start);
        sqlite3_close(db);
        parse.push_back(parsed);
        insert.push_back(total - parsed);
        both.push_back(total);
    }
    // Each median is taken on its own, so the two parts need not add up to the total. For example,
    // parses of 1, 2 and 9 ms with inserts of 9, 2 and 1 ms give 2 + 2 but a total of 10.
    std::printf("floor: parse %.1f ms + insert %.1f ms = %.1f ms (median of %d)\n", median(parse), median(insert),
                median(both), runs);
    std::filesystem::remove_all(root);
    return 0;
}
