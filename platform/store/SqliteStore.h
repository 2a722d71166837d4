#pragma once

#include "platform/foundation/Value.h"
#include "platform/store/ObjectModel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// A row of an entity's table as a read meets it: the primary key, then the
// entity's attributes in their order. Good only inside the callback it is
// handed to.
class SqliteRow {
public:
    explicit SqliteRow(sqlite3_stmt* statement) : statement_(statement) {}

    std::int64_t primaryKey() const;
    // The stored value, in the attribute's kind; nothing for NULL.
    std::optional<foundation::Value> attribute(const AttributeDescription& attribute) const;

private:
    sqlite3_stmt* statement_;
};

// The SQLite file under a context: the connection, the tables made from the
// object model, the prepared statements and the transactions. Knows rows and
// keys, not objects: the context decides what to read and what to write.
//
// One table per entity (its table name; Z_PK, then a column per attribute and
// per to-one relationship, named by `columnName`), and one join table per
// to-many relationship (Z_OWNER, Z_DEST, Z_POS).
class SqliteStore {
public:
    // Opens (or creates) the file and adds the tables and columns the model
    // has and the file lacks. A file that SQLite cannot use (corrupt, not a
    // database) is moved aside as "<name>.corrupt-<date>" and a fresh store is
    // made, with one log line. Nothing when even a fresh file cannot be made
    // (`error` says why).
    static std::unique_ptr<SqliteStore> open(std::shared_ptr<const ObjectModel> model, const std::string& path,
                                             std::string* error);
    ~SqliteStore();
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    // --- reading ---
    // The highest primary key in the entity's table (0 when it is empty).
    std::int64_t maxPrimaryKey(const EntityDescription& entity);
    // Every row of the entity that meets `condition` (SQL over the table's
    // columns with `binds` for its parameters, in order; empty: every row),
    // in primary key order. False with `error` when the statement fails.
    bool selectRows(const EntityDescription& entity, const std::string& condition,
                    const std::vector<foundation::Value>& binds, const std::function<void(const SqliteRow&)>& each,
                    std::string* error);
    // The row with that primary key, when there is one.
    void selectRow(const EntityDescription& entity, std::int64_t primaryKey,
                   const std::function<void(const SqliteRow&)>& found);
    // What the owner's relationship points to, as stored: primary keys of the
    // destination entity, in the relationship's order.
    std::vector<std::int64_t> relatedKeys(const EntityDescription& entity, const RelationshipDescription& relationship,
                                          std::int64_t ownerKey);
    // Every stored value of the attribute that is not NULL, with its row's
    // primary key. False with `error` when the rows could not all be read.
    bool selectAttribute(const EntityDescription& entity, const AttributeDescription& attribute,
                         const std::function<void(std::int64_t primaryKey, std::optional<foundation::Value> value)>& each,
                         std::string* error);

    // Reads share one transaction, opened by the first read and ended by
    // `endReading` (or a write), instead of taking and dropping the file's
    // lock for every statement. True when this call opened it.
    bool beginReading();
    void endReading();

    // Tests: make the file refuse writes.
    void setReadOnly(bool readOnly);
    // Tests: make the file refuse to grow, as on a full disk (SQLite's
    // "database or disk is full").
    void setFull(bool full);
    // Whether a failure's text is SQLite's for a full disk.
    static bool isFullError(std::string_view error);
    // A setting of this connection as SQLite reports it ("PRAGMA <name>",
    // e.g. "synchronous" answers "2" for FULL); nothing when it cannot be read.
    std::optional<std::string> setting(const std::string& name);

    // Copies the write-ahead log back into the file and empties it, so that
    // the next opening of the file has no log to read through before its
    // first statement. Waits for no other connection: false when one is
    // reading or copying (the log then stays, as it would have).
    bool foldLog();

    // --- writing: everything between `beginWriting` and `commit` is one
    // transaction; `commit` rolls back when it fails ---
    bool beginWriting(std::string* error);
    bool commit(std::string* error);
    void rollback();

    // Rows to write, in order, packed into a few buffers that serve batch
    // after batch: handing rows to another thread costs no allocation per
    // value, and the thread that writes them frees nothing the caller made.
    class Rows {
    public:
        // The row's removal: it and its to-many rows go, and nothing stored
        // points to it after.
        void remove(const EntityDescription& entity, std::int64_t primaryKey);
        // The row inserted (`isNew`) or updated, with every attribute's
        // value by index (text is copied).
        void add(const EntityDescription& entity, std::int64_t primaryKey, bool isNew,
                 const std::vector<std::optional<foundation::Value>>& attributes);
        // For the row added last, in relationship order: a to-one
        // relationship to write, the destination's primary key or nothing
        // (a new row takes all of them; an updated one keeps the stored value
        // of those left out).
        void addToOne(int relationship, std::optional<std::int64_t> destination);
        // For the row added last: a to-many relationship stored afresh (what
        // was stored is cleared first unless the row is new), its
        // destinations following through `addDestination`, in order.
        void addToMany(const RelationshipDescription& relationship);
        void addDestination(std::int64_t primaryKey);
        bool empty() const { return rows_.empty(); }
        void clear();

    private:
        friend class SqliteStore;
        struct Row {
            const EntityDescription* entity;
            std::int64_t primaryKey;
            bool isNew;
            bool remove;
            std::uint32_t firstCell, firstToOne, endToOne, firstToMany, endToMany;
        };
        // A value as SQLite stores it; text lies in a buffer beside it.
        struct Cell {
            enum class Kind : std::uint8_t { Null, Integer, Real, Text } kind;
            std::uint32_t textSize;
            union {
                std::int64_t integer;
                double real;
                std::size_t textOffset;
            };
        };
        // The cell a value is stored as, its text (if any) in `text` at offset 0.
        static Cell cellFor(const foundation::Value* value, std::string_view* text);
        struct ToOne {
            int relationship;
            std::optional<std::int64_t> destination;
        };
        struct ToMany {
            const RelationshipDescription* relationship;
            std::uint32_t firstKey, endKey;
        };
        std::vector<Row> rows_;
        std::vector<Cell> cells_;
        std::string text_;
        std::vector<ToOne> toOne_;
        std::vector<ToMany> toMany_;
        std::vector<std::int64_t> keys_;
    };

    // Writes the rows, in order, into the open transaction; false at the
    // first one that fails.
    bool write(const Rows& rows, std::string* error);

    // Rows to be written by a thread of the store's own, into the open
    // transaction, while the caller goes on mapping: a large answer's inserts
    // overlap its mapping. The caller adds rows here and calls `writeLater`,
    // which hands them over once a batch has gathered. Every other call of
    // the store first hands over what gathered and waits until all of it is
    // written, so the connection is never used by two threads at once and
    // reads see every row added. A failed write is answered by `writesFailed`
    // and `settle`, and then by `commit`, which rolls the transaction back;
    // rows added after a failure are dropped. Only a few batches wait at a
    // time: beyond them the caller waits.
    Rows& rowsToWriteLater() { return gathering_; }
    void writeLater();
    // Without waiting: true, with why, when rows handed over failed to write.
    bool writesFailed(std::string* error);
    // Waits until every row handed over is written; false, with why, when one failed.
    bool settle(std::string* error);

private:
    SqliteStore(std::shared_ptr<const ObjectModel> model, std::string path);

    // Makes the model's tables and columns where the file lacks them, unless
    // the file says they are there already.
    bool ensureSchema(std::string* error);
    bool openDatabase(std::string* error);
    bool createSchema(std::string* error);
    bool addMissingColumns(std::string* error);

    // The write-ahead log is copied back into the file by a thread with a
    // connection of its own once a commit has grown it past a threshold, not
    // inside that commit: a large save does not also wait for the copy.
    struct Checkpointer;
    static int walCommitted(void* store, sqlite3* db, const char* name, int frames);
    // Steps a statement that answers no rows, then resets it.
    bool step(sqlite3_stmt* statement, std::string* error);
    // Binds a cell whose text starts `textOffset` bytes into `text`, which
    // must outlive the statement's next step (it is not copied).
    static void bind(sqlite3_stmt* statement, int index, const Rows::Cell& cell, const char* text);
    // The same for a value, which must outlive the next step.
    static void bindValue(sqlite3_stmt* statement, int index, const foundation::Value* value);
    bool writeRows(const Rows& rows, std::string* error);
    bool writeRow(const Rows& rows, const Rows::Row& row, std::string* error);
    bool writeRelated(const EntityDescription& entity, const RelationshipDescription& relationship,
                      std::int64_t ownerKey, bool ownerIsNew, const std::int64_t* destinations, std::size_t count,
                      std::string* error);
    bool deleteRow(const EntityDescription& entity, std::int64_t primaryKey, std::string* error);

    // The thread that writes the rows handed over, and what it reports.
    struct Writer;
    std::unique_ptr<Writer> writer_;
    Rows gathering_;   // rows added for the writing thread, not yet handed over
    void handOver();
    // Waits until the writing thread has written all it was handed (its
    // failure, if any, stays to be answered).
    void waitForWrites();
    void forgetWriteFailure();

    std::shared_ptr<const ObjectModel> model_;
    std::string path_;
    sqlite3* db_ = nullptr;
    bool reading_ = false;   // a read transaction is open
    int schemaError_ = 0;    // the SQLite code of the last failed schema step

    // Prepared statements by their text, reset before reuse.
    sqlite3_stmt* cached(const std::string& sql);
    std::unordered_map<std::string, sqlite3_stmt*> statements_;

    // The statements that write an entity's rows, made once.
    struct EntityStatements {
        sqlite3_stmt* insert = nullptr;
        std::vector<sqlite3_stmt*> joinInsert;   // by relationship index (to-many only)
        std::vector<sqlite3_stmt*> joinClear;
    };
    const EntityStatements& statementsFor(const EntityDescription& entity);
    std::unordered_map<const EntityDescription*, EntityStatements> entityStatements_;

    std::unique_ptr<Checkpointer> checkpointer_;
};

} // namespace store
