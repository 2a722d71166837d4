/*
 * Keeps the objects of an ObjectModel in an SQLite file: one table per entity keyed by Z_PK, with
 * one column per attribute and per to-one relationship, and one join table per to-many
 * relationship. open makes the connection, sets aside a file that SQLite rejects, and brings the
 * tables up to the model, skipping that work when the stamp in user_version still fits. Writes run
 * between beginWriting and commit or rollback. Rows are gathered into Rows batches, which a serial
 * queue writes on its own thread, and the reading methods first wait for those batches so that the
 * connection, opened without SQLite's own locking, is used by one thread at a time. A second
 * connection copies the write-ahead log back into the file in the background once the log grows
 * long.
 */
#include "platform/store/SqliteStore.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/AttributeValues.h"
#include "platform/store/Predicate.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

namespace store {

namespace {

// Wraps the name in double quotes as an SQL identifier.
std::string sqlName(const std::string& name) { return "\"" + name + "\""; }

// Names the join table after the entity's table and the relationship's column, each without its
// first character.
std::string joinTable(const EntityDescription& entity, const RelationshipDescription& rel)
{
    return "Z_" + entity.tableName().substr(1) + "_" + columnName(rel.name).substr(1);
}

// Types not listed give an empty declared type, which makes a column without a type affinity in
// SQLite.
const char* sqlType(AttributeType type)
{
    switch (type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
    case AttributeType::Boolean: return "INTEGER";
    case AttributeType::Decimal:
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Date: return "REAL";
    case AttributeType::String: return "TEXT";
    default: return "";
    }
}

bool fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

// A prepared statement that finalizes itself.
class Statement {
public:
    // Prepares on construction and finalizes on destruction. ok() also needs a statement, because
    // SQL that holds no statement prepares with SQLITE_OK and a null pointer.
    Statement(sqlite3* db, const std::string& sql) { rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return rc_ == SQLITE_OK && stmt_; }
    int rc() const { return rc_; }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

// NULL gives no value; any other stored value is passed through normalizeForAttribute for the
// attribute's type.
std::optional<foundation::Value> columnValue(sqlite3_stmt* stmt, int column, AttributeType type)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER: {
        std::int64_t v = sqlite3_column_int64(stmt, column);
        return normalizeForAttribute(type, foundation::Value(v));
    }
    case SQLITE_FLOAT: return normalizeForAttribute(type, foundation::Value(sqlite3_column_double(stmt, column)));
    default: {
        // Text and blobs are read as text. The length comes from sqlite3_column_bytes, asked after
        // the text so that it counts the converted bytes, and bytes past an embedded NUL are kept.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        std::string s(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
        return normalizeForAttribute(type, foundation::Value(std::move(s)));
    }
    }
}

std::string datedSuffix()
{
    // A UTC stamp of year, month, day, hour, minute and second, taken from the main run loop's
    // wall clock and used in the name of a file that is set aside.
    std::time_t now = static_cast<std::time_t>(foundation::RunLoop::main().wallNow());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
    return buffer;
}

// The two codes that mean the file itself is not a usable database; after any other failure the
// file stays in place.
bool isUnusableFile(int rc) { return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT; }

std::string selectColumns(const EntityDescription& entity)
{
    // Z_PK comes first, then the attributes in model order, which is why SqliteRow reads attribute
    // i from column i + 1.
    std::string sql = "Z_PK";
    for (const auto& a : entity.attributes())
        sql += ", " + sqlName(columnName(a.name));
    return sql;
}

} // namespace

// ---- the write-ahead log ----

// Frames in the log that start a copy back into the file: SQLite's own
// threshold for the copy it would otherwise make inside the commit.
constexpr int kCheckpointFrames = 1000;
// How long a statement waits for another connection's lock.
constexpr int kBusyTimeoutMs = 2000;

// Copies the write-ahead log back into the file on its own thread and its own connection, one copy
// at a time.
struct SqliteStore::Checkpointer {
    std::string path;
    std::thread thread;
    std::atomic<bool> running{false};

    // Joins a copy under way, so the thread, which uses this object's path and running flag, never
    // outlives it.
    ~Checkpointer()
    {
        if (thread.joinable())
            thread.join();
    }

    // One copy at a time; a commit meanwhile leaves the next one to a later commit.
    void start()
    {
        // running is cleared by the thread as its last step. A finished thread is still joined
        // before a new one is assigned, because assigning over a joinable std::thread terminates
        // the program.
        if (running.load())
            return;
        if (thread.joinable())
            thread.join();
        running = true;
        thread = std::thread([this] {
            sqlite3* db = nullptr;
            // The copy never touches the store's connection. sqlite3_close_v2 also accepts the
            // null that a failed open leaves.
            if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
                sqlite3_busy_timeout(db, kBusyTimeoutMs);
                // A first read opens the log; the copy never holds up a writer.
                sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
                sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            }
            sqlite3_close_v2(db);
            running = false;
        });
    }
};

// SQLite calls this after each commit into the write-ahead log, passing the number of frames the
// log now holds; from kCheckpointFrames on, a passive copy starts in the background. Returning
// SQLITE_OK tells SQLite the hook succeeded.
int SqliteStore::walCommitted(void* store, sqlite3*, const char*, int frames)
{
    if (frames >= kCheckpointFrames)
        static_cast<SqliteStore*>(store)->checkpointer_->start();
    return SQLITE_OK;
}

// ---- rows written on the store's own thread ----

void SqliteStore::Rows::remove(const EntityDescription& entity, std::int64_t primaryKey)
{
    // A removal carries no cells, and its relationship ranges are empty: each begin equals its
    // end, both taken from the current sizes.
    const auto cells = static_cast<std::uint32_t>(cells_.size());
    const auto toOne = static_cast<std::uint32_t>(toOne_.size());
    const auto toMany = static_cast<std::uint32_t>(toMany_.size());
    rows_.push_back({&entity, primaryKey, false, true, cells, toOne, toOne, toMany, toMany});
}

SqliteStore::Rows::Cell SqliteStore::Rows::cellFor(const foundation::Value* value, std::string_view* text)
{
    // No value, or a kind without a case here, gives a Null cell. Bool and both integer kinds
    // become integers, and a date becomes its seconds as a real. For text, the cell's offset is
    // left at 0 and the characters are left in *text for the caller to place.
    Cell cell;
    cell.kind = Cell::Kind::Null;
    cell.textSize = 0;
    cell.integer = 0;
    if (!value)
        return cell;
    switch (value->kind()) {
    case foundation::Value::Kind::Bool:
    case foundation::Value::Kind::Int:
    case foundation::Value::Kind::UInt:
        cell.kind = Cell::Kind::Integer;
        cell.integer = value->intValue();
        break;
    case foundation::Value::Kind::Double:
        cell.kind = Cell::Kind::Real;
        cell.real = value->doubleValue();
        break;
    case foundation::Value::Kind::Date:
        cell.kind = Cell::Kind::Real;
        cell.real = value->date()->seconds;
        break;
    case foundation::Value::Kind::String:
        *text = *value->stringPointer();
        cell.kind = Cell::Kind::Text;
        cell.textOffset = 0;
        cell.textSize = static_cast<std::uint32_t>(text->size());
        break;
    default: break;
    }
    return cell;
}

void SqliteStore::Rows::add(const EntityDescription& entity, std::int64_t primaryKey, bool isNew,
                            const std::vector<std::optional<foundation::Value>>& attributes)
{
    // The row starts with empty relationship ranges, which addToOne and addToMany then widen; it
    // must still be the last row added when they are called.
    const auto toOne = static_cast<std::uint32_t>(toOne_.size());
    const auto toMany = static_cast<std::uint32_t>(toMany_.size());
    rows_.push_back({&entity, primaryKey, isNew, false, static_cast<std::uint32_t>(cells_.size()), toOne, toOne,
                     toMany, toMany});
    // One cell per value, in the order given. writeRow later reads as many cells as the entity has
    // attributes, so attributes must hold one entry per attribute. Text is appended to the batch's
    // single text_ buffer, and the cell keeps an offset rather than a pointer, so the buffer may
    // grow.
    for (const auto& value : attributes) {
        std::string_view text;
        Cell& cell = cells_.emplace_back(cellFor(value ? &*value : nullptr, &text));
        if (cell.kind == Cell::Kind::Text) {
            cell.textOffset = text_.size();
            text_ += text;
        }
    }
}

void SqliteStore::Rows::addToOne(int relationship, std::optional<std::int64_t> destination)
{
    // Widens the last row's to-one range, so each call must follow the add of the row it belongs
    // to.
    toOne_.push_back({relationship, destination});
    rows_.back().endToOne = static_cast<std::uint32_t>(toOne_.size());
}

void SqliteStore::Rows::addToMany(const RelationshipDescription& relationship)
{
    // Opens an empty destination list for the last row; addDestination fills it.
    const auto keys = static_cast<std::uint32_t>(keys_.size());
    toMany_.push_back({&relationship, keys, keys});
    rows_.back().endToMany = static_cast<std::uint32_t>(toMany_.size());
}

void SqliteStore::Rows::addDestination(std::int64_t primaryKey)
{
    // Appends to the last to-many list; the order of these calls becomes Z_POS.
    keys_.push_back(primaryKey);
    toMany_.back().endKey = static_cast<std::uint32_t>(keys_.size());
}

void SqliteStore::Rows::clear()
{
    // clear keeps the containers' capacity, which is what makes an emptied batch from
    // Writer::spare cheaper to fill than a new one.
    rows_.clear();
    cells_.clear();
    text_.clear();
    toOne_.clear();
    toMany_.clear();
    keys_.clear();
}

// Rows gathered before they are handed to the writing thread: each hand-over
// may wake that thread, which costs more than writing a few rows.
constexpr std::size_t kRowsPerBatch = 512;
// Batches handed over and not yet written, at most: beyond them the caller
// waits, so that a large answer never sits in memory as rows.
constexpr std::size_t kBatchesAhead = 8;

// The writing thread's state. The queue is serial, so batches are written one at a time in the
// order they were handed over; mutex guards the other fields, and changed is signalled each time a
// batch finishes.
struct SqliteStore::Writer {
    std::shared_ptr<foundation::DispatchQueue> queue = foundation::DispatchQueue::serial("store.writer");
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t unwritten = 0;   // batches handed over and not yet written
    bool failed = false;         // one failed: the transaction cannot commit
    std::string why;
    std::vector<Rows> spare;   // written batches, emptied, for the next ones
};

void SqliteStore::writeLater()
{
    // Called as rows are gathered; it hands over only full batches of kRowsPerBatch rows and
    // leaves a partial one for waitForWrites.
    if (gathering_.rows_.size() >= kRowsPerBatch)
        handOver();
}

void SqliteStore::handOver()
{
    // An empty batch is never queued; the Writer is made at the first hand-over.
    if (gathering_.empty())
        return;
    if (!writer_)
        writer_ = std::make_unique<Writer>();
    Writer& w = *writer_;
    Rows rows;
    {
        std::unique_lock lock(w.mutex);
        // Blocks the gathering thread while kBatchesAhead batches are still unwritten. Once a
        // write has failed, gathered rows are dropped rather than queued.
        w.changed.wait(lock, [&w] { return w.unwritten < kBatchesAhead; });
        if (w.failed) {
            gathering_.clear();   // the commit fails anyway: nothing more is written
            return;
        }
        ++w.unwritten;
        // The gathered rows move into the batch, and gathering goes on in an emptied spare batch
        // when one exists.
        rows = std::move(gathering_);
        gathering_ = Rows();
        if (!w.spare.empty()) {
            gathering_ = std::move(w.spare.back());
            w.spare.pop_back();
        }
    }
    // The task holds the batch by value and the store by pointer; the destructor's waitForWrites
    // keeps the store alive until every task has ended.
    w.queue->async([this, &w, rows = std::move(rows)]() mutable {
        bool ok;
        {
            std::lock_guard lock(w.mutex);
            // After a failure, later batches are skipped but still counted down, so waiters still
            // wake.
            ok = !w.failed;
        }
        std::string why;
        if (ok)
            ok = writeRows(rows, &why);
        rows.clear();
        std::lock_guard lock(w.mutex);
        // Only the first failure's message is kept.
        if (!ok && !w.failed) {
            w.failed = true;
            w.why = std::move(why);
        }
        // At most kBatchesAhead emptied batches are kept for reuse.
        if (w.spare.size() < kBatchesAhead)
            w.spare.push_back(std::move(rows));
        --w.unwritten;
        w.changed.notify_all();
    });
}

void SqliteStore::waitForWrites()
{
    // Hands over the partial batch too, then waits until no batch is unwritten; after that the
    // caller has the connection to itself.
    handOver();
    if (!writer_)
        return;
    std::unique_lock lock(writer_->mutex);
    writer_->changed.wait(lock, [this] { return writer_->unwritten == 0; });
}

bool SqliteStore::writesFailed(std::string* error)
{
    if (!writer_)
        return false;
    std::lock_guard lock(writer_->mutex);
    // error is written only when a write failed.
    if (writer_->failed && error)
        *error = writer_->why;
    return writer_->failed;
}

bool SqliteStore::settle(std::string* error)
{
    waitForWrites();
    return !writesFailed(error);
}

void SqliteStore::forgetWriteFailure()
{
    if (!writer_)
        return;
    std::lock_guard lock(writer_->mutex);
    // Clears the failure so that the next transaction's batches are written again.
    writer_->failed = false;
    writer_->why.clear();
}

void SqliteStore::bind(sqlite3_stmt* stmt, int index, const Rows::Cell& cell, const char* text)
{
    switch (cell.kind) {
    case Rows::Cell::Kind::Integer: sqlite3_bind_int64(stmt, index, cell.integer); break;
    case Rows::Cell::Kind::Real: sqlite3_bind_double(stmt, index, cell.real); break;
    case Rows::Cell::Kind::Text:
        // With SQLITE_STATIC, SQLite uses the text in place without copying it, so the buffer must
        // stay unchanged until the statement is stepped and reset.
        sqlite3_bind_text(stmt, index, text + cell.textOffset, static_cast<int>(cell.textSize), SQLITE_STATIC);
        break;
    case Rows::Cell::Kind::Null: sqlite3_bind_null(stmt, index); break;
    }
}

void SqliteStore::bindValue(sqlite3_stmt* stmt, int index, const foundation::Value* value)
{
    // When the value holds text, text views it, so the value must live until the step; in
    // selectRows the binds vector keeps it alive.
    std::string_view text;
    const Rows::Cell cell = Rows::cellFor(value, &text);
    bind(stmt, index, cell, text.data());
}

// ---- rows ----

std::int64_t SqliteRow::primaryKey() const { return sqlite3_column_int64(statement_, 0); }

std::optional<foundation::Value> SqliteRow::attribute(const AttributeDescription& attribute) const
{
    // index + 1 skips Z_PK, the first column that selectColumns asks for.
    return columnValue(statement_, attribute.index + 1, attribute.type);
}

// ---- opening ----

SqliteStore::SqliteStore(std::shared_ptr<const ObjectModel> model, std::string path)
    : model_(std::move(model)), path_(std::move(path)), checkpointer_(std::make_unique<Checkpointer>())
{
    // The copying thread opens the file at this path.
    checkpointer_->path = path_;
}

SqliteStore::~SqliteStore()
{
    // Rows handed over are written (and a copy under way ends) first, so
    // that closing the last connection still folds the log into the file.
    gathering_.clear();
    waitForWrites();
    checkpointer_.reset();
    // Cached statements are finalized before the connection closes.
    for (auto& [sql, stmt] : statements_)
        sqlite3_finalize(stmt);
    if (db_)
        sqlite3_close_v2(db_);
}

std::unique_ptr<SqliteStore> SqliteStore::open(std::shared_ptr<const ObjectModel> model, const std::string& path,
                                               std::string* error)
{
    std::unique_ptr<SqliteStore> store(new SqliteStore(std::move(model), path));
    std::string why;
    if (store->openDatabase(&why))
        return store;
    // A null db_ means the file could not be opened at all, as opposed to opened but rejected;
    // only a rejected file is set aside.
    if (!store->db_) {
        fail(error, why);
        return nullptr;
    }
    // The file is not a usable database: keep it aside and start afresh.
    sqlite3_close_v2(store->db_);
    store->db_ = nullptr;
    std::string aside = path + ".corrupt-" + datedSuffix();
    // Names the file path.corrupt-<UTC stamp>, adding -2 up to -99 while a file of that name
    // exists.
    for (int n = 2; std::filesystem::exists(aside) && n < 100; ++n)
        aside = path + ".corrupt-" + datedSuffix() + "-" + std::to_string(n);
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    // If the file cannot be moved, the open fails with SQLite's reason; the rename error goes only
    // to the log.
    if (ec) {
        DIAG("The store file was unusable (%@) and could not be moved aside: %@", why, ec.message());
        fail(error, why);
        return nullptr;
    }
    // The journal, log and shared-memory files move with it on a best-effort basis, so that none
    // of them is paired with the new file.
    for (const char* extra : {"-journal", "-wal", "-shm"}) {
        std::error_code ignored;
        std::filesystem::rename(path + extra, aside + extra, ignored);
    }
    DIAG("The store file was unusable (%@); moved it to %@ and made a new one", why, aside);
    std::string again;
    // This second open creates a new file at path. If it fails, the connection is closed whatever
    // the reason, since nothing more will be set aside.
    if (!store->openDatabase(&again)) {
        if (store->db_) {
            sqlite3_close_v2(store->db_);
            store->db_ = nullptr;
        }
        fail(error, again);
        return nullptr;
    }
    return store;
}

// Answers false with db_ still open when the file is not a usable database,
// and with db_ null when it could not be opened at all.
bool SqliteStore::openDatabase(std::string* error)
{
    // NOMUTEX leaves the connection without SQLite's locking; the writer queue and waitForWrites
    // keep its use to one thread at a time.
    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        // After a failure db_ may still hold a handle that carries the message; it is closed and
        // set to null so that open reports the file as not openable.
        fail(error, foundation::format("cannot open %@: %@", path_, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)));
        if (db_)
            sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // Primary result codes only, so that the codes compared in isUnusableFile arrive without
    // extended bits.
    sqlite3_extended_result_codes(db_, 0);
    {
        // Opening reads nothing from the file; this first read is what finds a file that is not a
        // database or is damaged.
        Statement probe(db_, "SELECT count(*) FROM sqlite_master");
        rc = probe.ok() ? sqlite3_step(probe.get()) : probe.rc();
        if (rc != SQLITE_ROW) {
            fail(error, sqlite3_errmsg(db_));
            // An unusable file keeps db_ open, which tells open to set the file aside; any other
            // failure closes the connection.
            if (!isUnusableFile(rc)) {
                sqlite3_close_v2(db_);
                db_ = nullptr;
            }
            return false;
        }
    }
    // Write-ahead logging: a reader (another connection, or this one between
    // turns) never blocks a save. With synchronous=FULL the log is flushed
    // to the disk by every commit, so a save that returned survives a power
    // cut (NORMAL would only keep the file consistent, not the last commits).
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    // walCommitted receives this store as its first argument.
    sqlite3_wal_hook(db_, &SqliteStore::walCommitted, this);
    // Cleared so that only a failure during the schema work can mark the file as unusable.
    schemaError_ = SQLITE_OK;
    if (!ensureSchema(error)) {
        if (!isUnusableFile(schemaError_)) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
        return false;
    }
    return true;
}

namespace {

// The statements that make the model's tables and their indexes where the
// file lacks them.
std::string tablesSql(const ObjectModel& model)
{
    std::string sql;
    for (const auto& entity : model.entities()) {
        // Every statement uses IF NOT EXISTS, so running the text on a file that has some of the
        // tables makes only the others. A to-one relationship is an INTEGER column holding the
        // destination's Z_PK.
        sql += "CREATE TABLE IF NOT EXISTS " + sqlName(entity->tableName()) + " (Z_PK INTEGER PRIMARY KEY";
        for (const auto& a : entity->attributes())
            sql += ", " + sqlName(columnName(a.name)) + " " + sqlType(a.type);
        for (const auto& r : entity->relationships()) {
            if (!r.toMany)
                sql += ", " + sqlName(columnName(r.name)) + " INTEGER";
        }
        sql += ");";
        for (const auto& r : entity->relationships()) {
            if (!r.toMany)
                continue;
            std::string join = joinTable(*entity, r);
            // A to-many relationship gets a table of owner, destination and position rows, indexed
            // on owner and on destination.
            sql += "CREATE TABLE IF NOT EXISTS " + sqlName(join)
                   + " (Z_OWNER INTEGER NOT NULL, Z_DEST INTEGER NOT NULL, Z_POS INTEGER NOT NULL);";
            sql += "CREATE INDEX IF NOT EXISTS " + sqlName(join + "_OWNER") + " ON " + sqlName(join) + " (Z_OWNER);";
            sql += "CREATE INDEX IF NOT EXISTS " + sqlName(join + "_DEST") + " ON " + sqlName(join) + " (Z_DEST);";
        }
    }
    return sql;
}

// The index of a to-one relationship's column (made once the column is
// there: after the columns a file lacks are added).
std::string toOneIndexSql(const EntityDescription& entity, const RelationshipDescription& relationship)
{
    return "CREATE INDEX IF NOT EXISTS " + sqlName(entity.tableName() + "_" + columnName(relationship.name)) + " ON "
           + sqlName(entity.tableName()) + " (" + sqlName(columnName(relationship.name)) + ")";
}

// Every statement the schema work runs on a file that has the model's tables
// and columns (anything more that work makes belongs here too, or a file
// stamped by an older version would never get it).
std::string schemaText(const ObjectModel& model)
{
    // The stamp covers the table statements and every to-one index, so a model that adds either
    // changes the stamp and the schema work runs again.
    std::string text = tablesSql(model);
    for (const auto& entity : model.entities())
        for (const auto& r : entity->relationships())
            if (!r.toMany)
                text += toOneIndexSql(*entity, r) + ";";
    return text;
}

// An integer pragma's value; -1 when it cannot be read.
int pragmaValue(sqlite3* db, const char* pragma)
{
    // Reads the first column of the first row.
    Statement statement(db, pragma);
    if (!statement.ok() || sqlite3_step(statement.get()) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int(statement.get(), 0);
}

// What the file's user_version holds while its tables are the model's: the
// schema work's statements and the file's schema cookie (which SQLite
// changes with any change to the tables), hashed; never 0, a new file's value.
int schemaStamp(const std::string& schema, int cookie)
{
    // Hashes the schema text byte by byte and mixes in the cookie by a multiply. It then keeps 31
    // bits so the int is never negative, and sets the low bit so it is never 0.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : schema) {
        hash ^= c;
        hash *= 16777619u;
    }
    hash ^= static_cast<std::uint32_t>(cookie) * 2654435761u;
    return static_cast<int>((hash & 0x7fffffffu) | 1u);
}

} // namespace

bool SqliteStore::ensureSchema(std::string* error)
{
    // A file whose tables this model made or brought up to date, unchanged
    // since, needs no schema work: an open is then two pragma reads.
    const std::string schema = schemaText(*model_);
    // A schema_version that cannot be read (-1) always leads to the schema work.
    const int cookie = pragmaValue(db_, "PRAGMA schema_version");
    if (cookie >= 0 && pragmaValue(db_, "PRAGMA user_version") == schemaStamp(schema, cookie))
        return true;
    if (!createSchema(error))
        return false;
    // Remembered for the next open; when it cannot be written (a read-only
    // file) the next open checks the tables again.
    if (const int made = pragmaValue(db_, "PRAGMA schema_version"); made >= 0) {
        const std::string remember = "PRAGMA user_version = " + std::to_string(schemaStamp(schema, made));
        sqlite3_exec(db_, remember.c_str(), nullptr, nullptr, nullptr);
    }
    return true;
}

bool SqliteStore::createSchema(std::string* error)
{
    // First the tables and join tables, in one transaction. A failed statement leaves that
    // transaction open, hence the ROLLBACK. schemaError_ keeps the code so that openDatabase can
    // tell an unusable file from other failures.
    const std::string sql = "BEGIN;" + tablesSql(*model_) + "COMMIT;";
    char* message = nullptr;
    if (int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message); rc != SQLITE_OK) {
        fail(error, message ? message : "cannot create the tables");
        sqlite3_free(message);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        schemaError_ = rc;
        return false;
    }
    // Columns the model gained since the file was made, and the indexes of
    // to-one relationships: one transaction, one write to the disk.
    if (int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
        schemaError_ = rc;
        return fail(error, sqlite3_errmsg(db_));
    }
    if (!addMissingColumns(error)) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    if (int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
        schemaError_ = rc;
        fail(error, sqlite3_errmsg(db_));
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

bool SqliteStore::addMissingColumns(std::string* error)
{
    for (const auto& entity : model_->entities()) {
        std::set<std::string> present;
        // table_info gives one row per existing column, with its name in column 1. Only model
        // columns absent from it are added, so a column no longer in the model stays in the file.
        Statement info(db_, "PRAGMA table_info(" + sqlName(entity->tableName()) + ")");
        while (info.ok() && sqlite3_step(info.get()) == SQLITE_ROW)
            present.insert(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)));
        auto add = [&](const std::string& column, const char* type) {
            if (present.count(column))
                return true;
            std::string alter = "ALTER TABLE " + sqlName(entity->tableName()) + " ADD COLUMN " + sqlName(column) + " " + type;
            int rc = sqlite3_exec(db_, alter.c_str(), nullptr, nullptr, nullptr);
            // schemaError_ takes every ALTER's code, success included, so after a failure it holds
            // that failure's code.
            schemaError_ = rc;
            return rc == SQLITE_OK || fail(error, sqlite3_errmsg(db_));
        };
        for (const auto& a : entity->attributes())
            if (!add(columnName(a.name), sqlType(a.type)))
                return false;
        for (const auto& r : entity->relationships()) {
            if (r.toMany)
                continue;
            if (!add(columnName(r.name), "INTEGER"))
                return false;
            // Deleting a destination clears the references to it.
            const std::string index = toOneIndexSql(*entity, r);
            if (int rc = sqlite3_exec(db_, index.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) {
                schemaError_ = rc;
                return fail(error, sqlite3_errmsg(db_));
            }
        }
    }
    return true;
}

// ---- reading ----

std::int64_t SqliteStore::maxPrimaryKey(const EntityDescription& entity)
{
    waitForWrites();
    // Waits first so that rows still queued are counted. For an empty table MAX gives NULL, which
    // is read as 0.
    std::int64_t max = 0;
    Statement stmt(db_, "SELECT MAX(Z_PK) FROM " + sqlName(entity.tableName()));
    if (stmt.ok() && sqlite3_step(stmt.get()) == SQLITE_ROW)
        max = sqlite3_column_int64(stmt.get(), 0);
    return max;
}

bool SqliteStore::selectRows(const EntityDescription& entity, const std::string& condition,
                             const std::vector<foundation::Value>& binds,
                             const std::function<void(const SqliteRow&)>& each, std::string* error)
{
    waitForWrites();
    // The condition and binds come from the caller, with binds numbered from 1 in order; rows come
    // back in Z_PK order.
    std::string sql = "SELECT " + selectColumns(entity) + " FROM " + sqlName(entity.tableName());
    if (!condition.empty())
        sql += " WHERE " + condition;
    sql += " ORDER BY Z_PK";
    Statement stmt(db_, sql);
    if (!stmt.ok())
        return fail(error, sqlite3_errmsg(db_));
    for (std::size_t i = 0; i < binds.size(); ++i)
        bindValue(stmt.get(), static_cast<int>(i) + 1, &binds[i]);
    int rc;
    // Each SqliteRow reads the statement's current row, so it is valid only during its callback;
    // the statement is finalized on return.
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        each(SqliteRow(stmt.get()));
    if (rc != SQLITE_DONE)
        return fail(error, sqlite3_errmsg(db_));
    return true;
}

void SqliteStore::selectRow(const EntityDescription& entity, std::int64_t primaryKey,
                            const std::function<void(const SqliteRow&)>& found)
{
    waitForWrites();
    // When no row has that key, found is not called. The reset leaves the cached statement idle
    // for its next use.
    sqlite3_stmt* stmt = cached("SELECT " + selectColumns(entity) + " FROM " + sqlName(entity.tableName())
                                + " WHERE Z_PK = ?");
    if (!stmt)
        return;
    sqlite3_bind_int64(stmt, 1, primaryKey);
    if (sqlite3_step(stmt) == SQLITE_ROW)
        found(SqliteRow(stmt));
    sqlite3_reset(stmt);
}

std::vector<std::int64_t> SqliteStore::relatedKeys(const EntityDescription& entity,
                                                   const RelationshipDescription& rel, std::int64_t ownerKey)
{
    waitForWrites();
    std::vector<std::int64_t> keys;
    // A to-many relationship gives keys from the join table in Z_POS order. A to-one gives at most
    // one key, and none when the column is NULL or the owner has no row.
    sqlite3_stmt* stmt = rel.toMany ? cached("SELECT Z_DEST FROM " + sqlName(joinTable(entity, rel))
                                             + " WHERE Z_OWNER = ? ORDER BY Z_POS")
                                    : cached("SELECT " + sqlName(columnName(rel.name)) + " FROM "
                                             + sqlName(entity.tableName()) + " WHERE Z_PK = ?");
    if (!stmt)
        return keys;
    sqlite3_bind_int64(stmt, 1, ownerKey);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        if (sqlite3_column_type(stmt, 0) != SQLITE_NULL)
            keys.push_back(sqlite3_column_int64(stmt, 0));
    sqlite3_reset(stmt);
    return keys;
}

bool SqliteStore::selectAttribute(
    const EntityDescription& entity, const AttributeDescription& attribute,
    const std::function<void(std::int64_t primaryKey, std::optional<foundation::Value> value)>& each,
    std::string* error)
{
    waitForWrites();
    Statement stmt(db_, "SELECT Z_PK, " + sqlName(columnName(attribute.name)) + " FROM " + sqlName(entity.tableName())
                            + " WHERE " + sqlName(columnName(attribute.name)) + " IS NOT NULL");
    // rc starts as SQLITE_ROW only when the statement prepared, so a prepare failure skips the
    // loop and is reported below; an empty result ends with SQLITE_DONE and succeeds.
    int rc = stmt.ok() ? SQLITE_ROW : stmt.rc();
    while (rc == SQLITE_ROW && (rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        each(sqlite3_column_int64(stmt.get(), 0), columnValue(stmt.get(), 1, attribute.type));
    if (rc != SQLITE_DONE)
        return fail(error, sqlite3_errmsg(db_));
    return true;
}

bool SqliteStore::beginReading()
{
    waitForWrites();
    // Answers false when a read is already open, when there is no connection, or when BEGIN fails.
    // A plain BEGIN takes its snapshot at the first read, and the reads after it see the same data
    // until endReading.
    if (reading_ || !db_)
        return false;
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    reading_ = true;
    return true;
}

void SqliteStore::endReading()
{
    waitForWrites();
    if (!reading_)
        return;
    reading_ = false;
    // Cached statements are reset first so that none is left mid-step when the transaction ends.
    for (auto& [sql, stmt] : statements_)
        sqlite3_reset(stmt);
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

void SqliteStore::setReadOnly(bool readOnly)
{
    endReading();   // after the rows handed over are written
    // query_only makes the connection refuse any change to the file.
    sqlite3_exec(db_, readOnly ? "PRAGMA query_only=ON" : "PRAGMA query_only=OFF", nullptr, nullptr, nullptr);
}

void SqliteStore::setFull(bool full)
{
    endReading();
    std::int64_t pages = 0;
    if (full) {
        // No free pages left inside the file either: a write must grow it.
        sqlite3_exec(db_, "VACUUM", nullptr, nullptr, nullptr);
        Statement count(db_, "PRAGMA page_count");
        if (count.ok() && sqlite3_step(count.get()) == SQLITE_ROW)
            pages = sqlite3_column_int64(count.get(), 0);
    }
    // When full, the page limit becomes the file's current page count, or 1 if the count could not
    // be read, so a write that needs a new page fails with SQLITE_FULL. Otherwise the limit is
    // raised back to the large value.
    const std::string sql = "PRAGMA max_page_count=" + std::to_string(full ? std::max<std::int64_t>(pages, 1) : 1073741823);
    Statement limit(db_, sql);
    if (limit.ok())
        while (sqlite3_step(limit.get()) == SQLITE_ROW) {
        }
}

bool SqliteStore::isFullError(std::string_view error)
{
    // Looks for SQLite's own message for SQLITE_FULL inside an error text, since the write methods
    // pass on sqlite3_errmsg.
    return error.find(sqlite3_errstr(SQLITE_FULL)) != std::string_view::npos;
}

std::optional<std::string> SqliteStore::setting(const std::string& name)
{
    if (!db_)
        return std::nullopt;
    waitForWrites();
    Statement pragma(db_, "PRAGMA " + name);
    if (!pragma.ok() || sqlite3_step(pragma.get()) != SQLITE_ROW)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(pragma.get(), 0));
    return text ? std::optional<std::string>(text) : std::nullopt;
}

bool SqliteStore::foldLog()
{
    if (!db_)
        return false;
    waitForWrites();
    // An empty log (a run that wrote nothing) has nothing to give back.
    struct stat log {};
    // A log of size 0 answers true without a copy; a missing log, whose stat fails, goes on to the
    // copy.
    if (::stat((path_ + "-wal").c_str(), &log) == 0 && log.st_size == 0)
        return true;
    endReading();
    // Opening a file whose log holds frames means reading every one of them
    // (SQLite rebuilds the log's index from the frames), however few pages
    // they change. A truncating copy leaves nothing to read; with no wait
    // for a busy lock it only copies what it can, and the log stays.
    sqlite3_busy_timeout(db_, 0);
    // Answers true only when the truncating copy completed.
    const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    return rc == SQLITE_OK;
}

sqlite3_stmt* SqliteStore::cached(const std::string& sql)
{
    // Statements are kept by their SQL text, so the same text always gives the same statement,
    // reset and with its bindings cleared. A statement that fails to prepare is not kept and gives
    // nullptr, which step turns into an error.
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    statements_.emplace(sql, stmt);
    return stmt;
}

// ---- writing ----

bool SqliteStore::beginWriting(std::string* error)
{
    if (!db_)
        return fail(error, "no store file");
    // Rows gathered outside a transaction are dropped, and an open read is ended after the pending
    // batches are written. An old failure is forgotten, and then BEGIN IMMEDIATE takes the write
    // lock at once, waiting up to the busy timeout, rather than at the first write.
    gathering_.clear();
    endReading();
    forgetWriteFailure();
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(error, sqlite3_errmsg(db_));
    return true;
}

bool SqliteStore::commit(std::string* error)
{
    std::string why;
    // settle writes every gathered row and reports a batch failure. When that succeeded but COMMIT
    // failed, why is still empty and SQLite's message is used. In either case the transaction is
    // rolled back.
    if (!settle(&why) || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        if (why.empty())
            why = sqlite3_errmsg(db_);
        rollback();
        return fail(error, why);
    }
    return true;
}

void SqliteStore::rollback()
{
    // Queued batches are still waited for, since they run on the same connection; the ROLLBACK
    // undoes their rows with the rest.
    gathering_.clear();
    waitForWrites();
    forgetWriteFailure();
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool SqliteStore::write(const Rows& rows, std::string* error)
{
    // Writes a batch on the calling thread, after the queued batches, so the order of writes is
    // kept.
    waitForWrites();
    return writeRows(rows, error);
}

bool SqliteStore::writeRows(const Rows& rows, std::string* error)
{
    // Rows are written in the order gathered. A removal deletes the row and its references; any
    // other row is written, and then each of its to-many lists is replaced. The first failure
    // stops the batch.
    for (const Rows::Row& row : rows.rows_) {
        if (row.remove) {
            if (!deleteRow(*row.entity, row.primaryKey, error))
                return false;
            continue;
        }
        if (!writeRow(rows, row, error))
            return false;
        for (std::uint32_t i = row.firstToMany; i < row.endToMany; ++i) {
            const Rows::ToMany& related = rows.toMany_[i];
            if (!writeRelated(*row.entity, *related.relationship, row.primaryKey, row.isNew,
                              rows.keys_.data() + related.firstKey, related.endKey - related.firstKey, error))
                return false;
        }
    }
    return true;
}

bool SqliteStore::step(sqlite3_stmt* stmt, std::string* error)
{
    // A null statement means the prepare failed, and its message is still in the connection. The
    // statement is reset right after stepping so that it can be reused; only SQLITE_DONE counts as
    // success.
    if (!stmt)
        return fail(error, sqlite3_errmsg(db_));
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE ? true : fail(error, sqlite3_errmsg(db_));
}

const SqliteStore::EntityStatements& SqliteStore::statementsFor(const EntityDescription& entity)
{
    // Built once per entity and kept by the entity's address. The insert lists Z_PK, the
    // attributes and every to-one relationship, in model order. The join statements are indexed by
    // relationship index, with null slots for to-one relationships.
    auto found = entityStatements_.find(&entity);
    if (found != entityStatements_.end())
        return found->second;
    EntityStatements statements;
    std::string columns = "Z_PK", marks = "?";
    for (const auto& a : entity.attributes()) {
        columns += ", " + sqlName(columnName(a.name));
        marks += ", ?";
    }
    for (const auto& rel : entity.relationships()) {
        if (!rel.toMany) {
            columns += ", " + sqlName(columnName(rel.name));
            marks += ", ?";
        }
    }
    statements.insert = cached("INSERT INTO " + sqlName(entity.tableName()) + " (" + columns + ") VALUES (" + marks + ")");
    statements.joinInsert.assign(entity.relationships().size(), nullptr);
    statements.joinClear.assign(entity.relationships().size(), nullptr);
    for (const auto& rel : entity.relationships()) {
        if (!rel.toMany)
            continue;
        std::string join = sqlName(joinTable(entity, rel));
        statements.joinInsert[rel.index] = cached("INSERT INTO " + join + " (Z_OWNER, Z_DEST, Z_POS) VALUES (?, ?, ?)");
        statements.joinClear[rel.index] = cached("DELETE FROM " + join + " WHERE Z_OWNER = ?");
    }
    return entityStatements_.emplace(&entity, std::move(statements)).first->second;
}

bool SqliteStore::writeRow(const Rows& rows, const Rows::Row& write, std::string* error)
{
    const EntityDescription& entity = *write.entity;
    const std::int64_t pk = write.primaryKey;
    const EntityStatements& statements = statementsFor(entity);
    sqlite3_stmt* row = statements.insert;
    // An existing row is updated, setting only the to-one columns this row carries. With
    // attributes a and b and one to-one r, the statement is UPDATE t SET Z_PK = ?, "a" = ?, "b" =
    // ?, "r" = ? WHERE Z_PK = ?, bound with pk, a, b, r, pk. Each set of to-one columns gets its
    // own cached statement.
    if (!write.isNew) {
        std::string sql = "UPDATE " + sqlName(entity.tableName()) + " SET Z_PK = ?";
        for (const auto& a : entity.attributes())
            sql += ", " + sqlName(columnName(a.name)) + " = ?";
        for (std::uint32_t i = write.firstToOne; i < write.endToOne; ++i)
            sql += ", " + sqlName(columnName(entity.relationships()[rows.toOne_[i].relationship].name)) + " = ?";
        row = cached(sql + " WHERE Z_PK = ?");
    }
    // A null statement is passed on to step, which reports the prepare error.
    if (row) {
        int column = 1;
        sqlite3_bind_int64(row, column++, pk);
        const Rows::Cell* cell = rows.cells_.data() + write.firstCell;
        for (std::size_t i = 0; i < entity.attributes().size(); ++i)
            bind(row, column++, *cell++, rows.text_.data());   // the rows outlive the step
        for (std::uint32_t i = write.firstToOne; i < write.endToOne; ++i) {
            const auto& destination = rows.toOne_[i].destination;
            if (!destination)
                sqlite3_bind_null(row, column++);
            else
                sqlite3_bind_int64(row, column++, *destination);
        }
        if (!write.isNew)
            sqlite3_bind_int64(row, column, pk);
    }
    return step(row, error);
}

bool SqliteStore::writeRelated(const EntityDescription& entity, const RelationshipDescription& rel, std::int64_t pk,
                               bool ownerIsNew, const std::int64_t* destinations, std::size_t count,
                               std::string* error)
{
    const EntityStatements& statements = statementsFor(entity);
    // An existing owner's list is deleted before the new one is written, so the list is replaced
    // rather than extended; a new owner has nothing to delete.
    if (!ownerIsNew) {
        sqlite3_stmt* clear = statements.joinClear[rel.index];
        if (clear)
            sqlite3_bind_int64(clear, 1, pk);
        if (!step(clear, error))
            return false;
    }
    // Positions count from 0 in the order given, and relatedKeys reads them back through ORDER BY
    // Z_POS.
    std::int64_t position = 0;
    sqlite3_stmt* add = statements.joinInsert[rel.index];
    for (const std::int64_t* destination = destinations; destination != destinations + count; ++destination) {
        if (add) {
            sqlite3_bind_int64(add, 1, pk);
            sqlite3_bind_int64(add, 2, *destination);
            sqlite3_bind_int64(add, 3, position++);
        }
        if (!step(add, error))
            return false;
    }
    return true;
}

bool SqliteStore::deleteRow(const EntityDescription& entity, std::int64_t pk, std::string* error)
{
    const std::string table = sqlName(entity.tableName());
    // The row goes first, then the join rows it owns.
    sqlite3_stmt* del = cached("DELETE FROM " + table + " WHERE Z_PK = ?");
    if (del)
        sqlite3_bind_int64(del, 1, pk);
    if (!step(del, error))
        return false;
    for (const auto& rel : entity.relationships()) {
        if (!rel.toMany)
            continue;
        sqlite3_stmt* drop = cached("DELETE FROM " + sqlName(joinTable(entity, rel)) + " WHERE Z_OWNER = ?");
        if (drop)
            sqlite3_bind_int64(drop, 1, pk);
        if (!step(drop, error))
            return false;
    }
    // Nothing stored points to it any more.
    for (const auto& owner : model_->entities()) {
        // Every relationship in the model that points at this entity is visited: join rows naming
        // it as destination are removed, and to-one columns holding its key are set to NULL.
        for (const auto& rel : owner->relationships()) {
            if (rel.destination != &entity)
                continue;
            sqlite3_stmt* nullify
                = rel.toMany ? cached("DELETE FROM " + sqlName(joinTable(*owner, rel)) + " WHERE Z_DEST = ?")
                             : cached("UPDATE " + sqlName(owner->tableName()) + " SET "
                                      + sqlName(columnName(rel.name)) + " = NULL WHERE "
                                      + sqlName(columnName(rel.name)) + " = ?");
            if (nullify)
                sqlite3_bind_int64(nullify, 1, pk);
            if (!step(nullify, error))
                return false;
        }
    }
    return true;
}

} // namespace store
