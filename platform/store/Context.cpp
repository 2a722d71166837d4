#include "platform/store/Context.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/AttributeValues.h"
#include "platform/store/Predicate.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace store {

namespace {

std::mutex gFactoriesMutex;
std::map<std::string, Context::Factory>& factories()
{
    static std::map<std::string, Context::Factory> f;
    return f;
}

std::string sqlName(const std::string& name) { return "\"" + name + "\""; }

std::string joinTable(const EntityDescription& entity, const RelationshipDescription& rel)
{
    return "Z_" + entity.tableName().substr(1) + "_" + columnName(rel.name).substr(1);
}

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

void bindValue(sqlite3_stmt* stmt, int index, const std::optional<foundation::Value>& value)
{
    if (!value || value->isNull()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    switch (value->kind()) {
    case foundation::Value::Kind::Bool:
    case foundation::Value::Kind::Int:
    case foundation::Value::Kind::UInt: sqlite3_bind_int64(stmt, index, value->intValue()); break;
    case foundation::Value::Kind::Double: sqlite3_bind_double(stmt, index, value->doubleValue()); break;
    case foundation::Value::Kind::Date: sqlite3_bind_double(stmt, index, value->date()->seconds); break;
    case foundation::Value::Kind::String: {
        const std::string s = *value->string();
        sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        break;
    }
    default: sqlite3_bind_null(stmt, index); break;
    }
}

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
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        std::string s(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
        return normalizeForAttribute(type, foundation::Value(std::move(s)));
    }
    }
}

std::string datedSuffix()
{
    std::time_t now = static_cast<std::time_t>(foundation::RunLoop::main().wallNow());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
    return buffer;
}

bool isUnusableFile(int rc) { return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT; }

} // namespace

// ---- opening ----

Context::~Context()
{
    for (auto& [sql, stmt] : statements_)
        sqlite3_finalize(stmt);
    if (db_)
        sqlite3_close_v2(db_);
}

void Context::registerClass(const std::string& entity, Factory factory)
{
    std::lock_guard lock(gFactoriesMutex);
    factories()[entity] = std::move(factory);
}

std::shared_ptr<Context> Context::open(std::shared_ptr<const ObjectModel> model, const std::string& path,
                                       std::string* error)
{
    if (!model) {
        fail(error, "no object model");
        return nullptr;
    }
    std::shared_ptr<Context> context(new Context());
    context->model_ = std::move(model);
    context->path_ = path;
    std::string why;
    if (context->openDatabase(&why))
        return context;
    if (!context->db_) {
        fail(error, why);
        return nullptr;
    }
    // The file is not a usable database: keep it aside and start afresh.
    sqlite3_close_v2(context->db_);
    context->db_ = nullptr;
    std::string aside = path + ".corrupt-" + datedSuffix();
    for (int n = 2; std::filesystem::exists(aside) && n < 100; ++n)
        aside = path + ".corrupt-" + datedSuffix() + "-" + std::to_string(n);
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    if (ec) {
        DIAG("The store file was unusable (%@) and could not be moved aside: %@", why, ec.message());
        fail(error, why);
        return nullptr;
    }
    for (const char* extra : {"-journal", "-wal", "-shm"}) {
        std::error_code ignored;
        std::filesystem::rename(path + extra, aside + extra, ignored);
    }
    DIAG("The store file was unusable (%@); moved it to %@ and made a new one", why, aside);
    std::string again;
    if (!context->openDatabase(&again)) {
        if (context->db_) {
            sqlite3_close_v2(context->db_);
            context->db_ = nullptr;
        }
        fail(error, again);
        return nullptr;
    }
    return context;
}

// Answers false with db_ still open when the file is not a usable database,
// and with db_ null when it could not be opened at all.
bool Context::openDatabase(std::string* error)
{
    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        fail(error, foundation::format("cannot open %@: %@", path_, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)));
        if (db_)
            sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, 2000);
    sqlite3_extended_result_codes(db_, 0);
    {
        Statement probe(db_, "SELECT count(*) FROM sqlite_master");
        rc = probe.ok() ? sqlite3_step(probe.get()) : probe.rc();
        if (rc != SQLITE_ROW) {
            fail(error, sqlite3_errmsg(db_));
            if (!isUnusableFile(rc)) {
                sqlite3_close_v2(db_);
                db_ = nullptr;
            }
            return false;
        }
    }
    // Write-ahead logging: a reader (another connection, or this one between
    // turns) never blocks a save. Every commit is synced before it returns.
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    schemaError_ = SQLITE_OK;
    if (!createSchema(error)) {
        if (!isUnusableFile(schemaError_)) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
        return false;
    }
    return true;
}

bool Context::createSchema(std::string* error)
{
    std::string sql = "BEGIN;";
    for (const auto& entity : model_->entities()) {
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
            sql += "CREATE TABLE IF NOT EXISTS " + sqlName(join)
                   + " (Z_OWNER INTEGER NOT NULL, Z_DEST INTEGER NOT NULL, Z_POS INTEGER NOT NULL);";
            sql += "CREATE INDEX IF NOT EXISTS " + sqlName(join + "_OWNER") + " ON " + sqlName(join) + " (Z_OWNER);";
            sql += "CREATE INDEX IF NOT EXISTS " + sqlName(join + "_DEST") + " ON " + sqlName(join) + " (Z_DEST);";
        }
    }
    sql += "COMMIT;";
    char* message = nullptr;
    if (int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message); rc != SQLITE_OK) {
        fail(error, message ? message : "cannot create the tables");
        sqlite3_free(message);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        schemaError_ = rc;
        return false;
    }
    // Columns the model gained since the file was made.
    for (const auto& entity : model_->entities()) {
        std::set<std::string> present;
        Statement info(db_, "PRAGMA table_info(" + sqlName(entity->tableName()) + ")");
        while (info.ok() && sqlite3_step(info.get()) == SQLITE_ROW)
            present.insert(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)));
        auto add = [&](const std::string& column, const char* type) {
            if (present.count(column))
                return true;
            std::string alter = "ALTER TABLE " + sqlName(entity->tableName()) + " ADD COLUMN " + sqlName(column) + " " + type;
            int rc = sqlite3_exec(db_, alter.c_str(), nullptr, nullptr, nullptr);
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
            std::string index = "CREATE INDEX IF NOT EXISTS " + sqlName(entity->tableName() + "_" + columnName(r.name))
                                + " ON " + sqlName(entity->tableName()) + " (" + sqlName(columnName(r.name)) + ")";
            if (int rc = sqlite3_exec(db_, index.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) {
                schemaError_ = rc;
                return fail(error, sqlite3_errmsg(db_));
            }
        }
    }
    return true;
}

// ---- objects ----

std::shared_ptr<ManagedObject> Context::makeObject(const EntityDescription& entity, std::int64_t primaryKey)
{
    std::shared_ptr<ManagedObject> object;
    {
        std::lock_guard lock(gFactoriesMutex);
        auto it = factories().find(entity.name());
        if (it != factories().end() && it->second)
            object = it->second();
    }
    if (!object)
        object = std::make_shared<ManagedObject>();
    object->context_ = weak_from_this();
    object->entity_ = &entity;
    object->primaryKey_ = primaryKey;
    object->attributes_.assign(entity.attributes().size(), std::nullopt);
    object->relationships_.assign(entity.relationships().size(), ManagedObject::RelationshipSlot{});
    registered_[{&entity, primaryKey}] = object;
    return object;
}

std::shared_ptr<ManagedObject> Context::insert(const std::string& entityName)
{
    const EntityDescription* entity = model_->entity(entityName);
    if (!entity) {
        DIAG("No entity named %@", entityName);
        return nullptr;
    }
    auto next = nextPrimaryKey_.find(entity);
    if (next == nextPrimaryKey_.end()) {
        std::int64_t max = 0;
        Statement stmt(db_, "SELECT MAX(Z_PK) FROM " + sqlName(entity->tableName()));
        if (stmt.ok() && sqlite3_step(stmt.get()) == SQLITE_ROW)
            max = sqlite3_column_int64(stmt.get(), 0);
        next = nextPrimaryKey_.emplace(entity, max + 1).first;
    }
    auto object = makeObject(*entity, next->second++);
    for (const auto& a : entity->attributes())
        if (a.defaultValue)
            object->attributes_[a.index] = normalizeForAttribute(a.type, *a.defaultValue);
    for (auto& slot : object->relationships_)
        slot.loaded = true;
    object->inserted_ = true;
    changed_[{entity, object->primaryKey_}] = object;
    for (const auto& a : entity->attributes())
        if (object->attributes_[a.index])
            identificationIndexChanged(*object, a.name, std::nullopt);
    return object;
}

std::shared_ptr<ManagedObject> Context::materialize(const EntityDescription& entity, std::int64_t primaryKey,
                                                    sqlite3_stmt* row)
{
    auto key = std::make_pair(&entity, primaryKey);
    if (auto it = registered_.find(key); it != registered_.end())
        if (auto existing = it->second.lock())
            return existing;
    auto object = makeObject(entity, primaryKey);
    for (const auto& a : entity.attributes())
        object->attributes_[a.index] = columnValue(row, a.index + 1, a.type);
    return object;
}

static std::string selectColumns(const EntityDescription& entity)
{
    std::string sql = "Z_PK";
    for (const auto& a : entity.attributes())
        sql += ", " + sqlName(columnName(a.name));
    return sql;
}

std::shared_ptr<ManagedObject> Context::existingObject(const ObjectID& id)
{
    if (!id.entity)
        return nullptr;
    auto key = std::make_pair(id.entity, id.primaryKey);
    if (auto it = registered_.find(key); it != registered_.end())
        if (auto existing = it->second.lock())
            return existing->deleted_ ? nullptr : existing;
    beginReading();
    sqlite3_stmt* stmt = cached("SELECT " + selectColumns(*id.entity) + " FROM " + sqlName(id.entity->tableName())
                                + " WHERE Z_PK = ?");
    if (!stmt)
        return nullptr;
    sqlite3_bind_int64(stmt, 1, id.primaryKey);
    std::shared_ptr<ManagedObject> object;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        object = materialize(*id.entity, id.primaryKey, stmt);
    sqlite3_reset(stmt);
    return object;
}

void Context::loadRelationship(const ManagedObject& object, int relationshipIndex) const
{
    auto* self = const_cast<Context*>(this);
    const EntityDescription& entity = *object.entity_;
    const RelationshipDescription& rel = entity.relationships()[relationshipIndex];
    ManagedObject::RelationshipSlot& slot = object.relationships_[relationshipIndex];
    slot.objects.clear();
    if (object.inserted_)
        return;
    std::vector<std::int64_t> keys;
    self->beginReading();
    sqlite3_stmt* stmt = rel.toMany ? self->cached("SELECT Z_DEST FROM " + sqlName(joinTable(entity, rel))
                                                   + " WHERE Z_OWNER = ? ORDER BY Z_POS")
                                    : self->cached("SELECT " + sqlName(columnName(rel.name)) + " FROM "
                                                   + sqlName(entity.tableName()) + " WHERE Z_PK = ?");
    if (!stmt)
        return;
    sqlite3_bind_int64(stmt, 1, object.primaryKey_);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        if (sqlite3_column_type(stmt, 0) != SQLITE_NULL)
            keys.push_back(sqlite3_column_int64(stmt, 0));
    sqlite3_reset(stmt);
    for (std::int64_t pk : keys)
        if (auto destination = self->existingObject({rel.destination, pk}))
            slot.objects.push_back(std::move(destination));
}

void Context::objectChanged(ManagedObject& object)
{
    changed_[{object.entity_, object.primaryKey_}] = object.shared_from_this();
}

void Context::deleteObject(const std::shared_ptr<ManagedObject>& object)
{
    if (!object || object->deleted_ || object->context_.lock().get() != this)
        return;
    // The object and everything it owns by the cascade rule.
    std::vector<std::shared_ptr<ManagedObject>> doomed;
    std::vector<std::shared_ptr<ManagedObject>> pending{object};
    while (!pending.empty()) {
        auto next = std::move(pending.back());
        pending.pop_back();
        if (next->deleted_ || next->context_.lock().get() != this)
            continue;
        // Load what it points to, so whoever still holds it can read it, and
        // so that what it owns can follow it.
        for (const auto& rel : next->entity_->relationships())
            next->slot(rel.name, rel.toMany);
        next->deleted_ = true;
        for (const auto& rel : next->entity_->relationships())
            if (rel.deleteRule == DeleteRule::Cascade)
                for (auto& owned : next->relationships_[rel.index].objects)
                    pending.push_back(owned);
        doomed.push_back(std::move(next));
    }
    for (auto& gone : doomed) {
        const EntityDescription& entity = *gone->entity_;
        auto key = std::make_pair(&entity, gone->primaryKey_);
        for (const auto& a : entity.attributes())
            if (gone->attributes_[a.index])
                identificationIndexChanged(*gone, a.name, gone->attributes_[a.index]);
        if (gone->inserted_) {
            changed_.erase(key);
            registered_.erase(key);
        } else {
            changed_[key] = gone;
        }
    }
    // One pass: nothing alive in memory points to them any more (a deleted
    // owner keeps what it pointed to, for its readers); forgotten identities go.
    std::set<const ManagedObject*> gone;
    for (auto& o : doomed)
        gone.insert(o.get());
    for (auto it = registered_.begin(); it != registered_.end();) {
        auto other = it->second.lock();
        if (!other) {
            it = registered_.erase(it);
            continue;
        }
        ++it;
        if (other->deleted_)
            continue;
        for (auto& slot : other->relationships_)
            std::erase_if(slot.objects, [&](const auto& o) { return gone.count(o.get()) != 0; });
    }
    for (auto& o : doomed)
        if (o->inserted_)
            o->context_.reset();
}

// ---- fetching ----

std::optional<std::vector<std::shared_ptr<ManagedObject>>> Context::fetch(const std::string& entityName,
                                                                          const Predicate* predicate, std::string* error)
{
    const EntityDescription* entity = model_->entity(entityName);
    std::string why;
    if (!entity) {
        why = "no entity named " + entityName;
    } else if (predicate && !predicate->validate(*entity, &why)) {
        // why is set
    } else {
        std::string sql = "SELECT " + selectColumns(*entity) + " FROM " + sqlName(entity->tableName());
        std::vector<foundation::Value> binds;
        if (predicate) {
            std::string condition;
            if (!predicate->toSql(*entity, condition, binds, &why))
                entity = nullptr;
            else
                sql += " WHERE " + condition;
        }
        if (entity) {
            sql += " ORDER BY Z_PK";
            beginReading();
            Statement stmt(db_, sql);
            if (!stmt.ok()) {
                why = sqlite3_errmsg(db_);
            } else {
                for (std::size_t i = 0; i < binds.size(); ++i)
                    bindValue(stmt.get(), static_cast<int>(i) + 1, binds[i]);
                std::vector<std::shared_ptr<ManagedObject>> result;
                std::set<std::int64_t> seen;
                int rc;
                while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
                    std::int64_t pk = sqlite3_column_int64(stmt.get(), 0);
                    seen.insert(pk);
                    auto changed = changed_.find({entity, pk});
                    if (changed != changed_.end()) {
                        auto& object = changed->second;
                        if (!object->deleted_ && (!predicate || predicate->evaluate(*object)))
                            result.push_back(object);
                        continue;
                    }
                    result.push_back(materialize(*entity, pk, stmt.get()));
                }
                if (rc != SQLITE_DONE) {
                    why = sqlite3_errmsg(db_);
                } else {
                    // Changed objects whose stored row did not match, and new ones.
                    for (auto& [key, object] : changed_) {
                        if (key.first != entity || seen.count(key.second) || object->deleted_)
                            continue;
                        if (!predicate || predicate->evaluate(*object))
                            result.push_back(object);
                    }
                    // The store's order; new objects have the highest keys.
                    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
                        return a->primaryKey_ < b->primaryKey_;
                    });
                    return result;
                }
            }
        }
    }
    DIAG("Fetch of %@ failed: %@", entityName, why);
    if (error)
        *error = why;
    return std::nullopt;
}

// ---- the in-memory index of an attribute ----

std::shared_ptr<ManagedObject> Context::findByAttribute(const std::string& entityName, const std::string& attribute,
                                                        const foundation::Value& value)
{
    const EntityDescription* entity = model_->entity(entityName);
    const AttributeDescription* a = entity ? entity->attributeNamed(attribute) : nullptr;
    if (!a)
        return nullptr;
    auto normalized = normalizeForAttribute(a->type, value);
    if (!normalized)
        return nullptr;
    auto indexKeyPair = std::make_pair(entity, attribute);
    auto it = indexes_.find(indexKeyPair);
    if (it == indexes_.end()) {
        AttributeIndex index;
        beginReading();
        Statement stmt(db_, "SELECT Z_PK, " + sqlName(columnName(attribute)) + " FROM " + sqlName(entity->tableName())
                                + " WHERE " + sqlName(columnName(attribute)) + " IS NOT NULL");
        int rc = stmt.ok() ? SQLITE_ROW : stmt.rc();
        while (rc == SQLITE_ROW && (rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            std::int64_t pk = sqlite3_column_int64(stmt.get(), 0);
            if (changed_.count({entity, pk}))
                continue;   // its current value is in memory
            if (auto v = columnValue(stmt.get(), 1, a->type))
                index.add(pk, indexKey(*v));
        }
        if (rc != SQLITE_DONE) {
            // A half-built index would answer "none" for records that exist.
            DIAG("Cannot look up %@ by %@: %@", entityName, attribute, sqlite3_errmsg(db_));
            return nullptr;
        }
        for (auto& [key, object] : changed_) {
            if (key.first != entity || object->deleted_)
                continue;
            if (const auto& v = object->attributes_[a->index])
                index.add(key.second, indexKey(*v));
        }
        it = indexes_.emplace(indexKeyPair, std::move(index)).first;
    }
    auto found = it->second.byValue.find(indexKey(*normalized));
    if (found == it->second.byValue.end())
        return nullptr;
    for (std::int64_t pk : found->second)
        if (auto object = existingObject({entity, pk}))
            return object;
    return nullptr;
}

void Context::AttributeIndex::add(std::int64_t pk, IndexKey key)
{
    auto& keys = byValue[key];
    keys.insert(std::upper_bound(keys.begin(), keys.end(), pk), pk);   // kept sorted: the first is the oldest
    byPrimaryKey[pk] = std::move(key);
}

void Context::AttributeIndex::remove(std::int64_t pk)
{
    auto it = byPrimaryKey.find(pk);
    if (it == byPrimaryKey.end())
        return;
    auto values = byValue.find(it->second);
    if (values != byValue.end()) {
        std::erase(values->second, pk);
        if (values->second.empty())
            byValue.erase(values);
    }
    byPrimaryKey.erase(it);
}

void Context::identificationIndexChanged(ManagedObject& object, const std::string& attribute,
                                         const std::optional<foundation::Value>&)
{
    auto it = indexes_.find({object.entity_, attribute});
    if (it == indexes_.end())
        return;
    it->second.remove(object.primaryKey_);
    const AttributeDescription* a = object.entity_->attributeNamed(attribute);
    if (!object.deleted_ && a && object.attributes_[a->index])
        it->second.add(object.primaryKey_, indexKey(*object.attributes_[a->index]));
}

// ---- saving ----

bool Context::hasChanges() const { return !changed_.empty(); }

std::size_t Context::registeredObjectCount() const
{
    std::size_t n = 0;
    for (const auto& [key, weak] : registered_)
        n += weak.expired() ? 0 : 1;
    return n;
}

// Reads share one transaction until the run loop's next turn or the next
// save, instead of taking and dropping the file's lock for every statement.
void Context::beginReading()
{
    if (reading_ || !db_)
        return;
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    reading_ = true;
    std::weak_ptr<Context> weakSelf = weak_from_this();
    foundation::performAfterDelay(0, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->endReading();
    });
}

void Context::endReading()
{
    if (!reading_)
        return;
    reading_ = false;
    for (auto& [sql, stmt] : statements_)
        sqlite3_reset(stmt);
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

void Context::setReadOnlyForTesting(bool readOnly)
{
    endReading();
    sqlite3_exec(db_, readOnly ? "PRAGMA query_only=ON" : "PRAGMA query_only=OFF", nullptr, nullptr, nullptr);
}

sqlite3_stmt* Context::cached(const std::string& sql)
{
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

bool Context::save(std::string* error)
{
    if (changed_.empty())
        return true;
    if (!db_)
        return fail(error, "no store file");
    endReading();
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(error, sqlite3_errmsg(db_));
    std::string why;
    if (!writeChanges(&why)) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail(error, why);
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        why = sqlite3_errmsg(db_);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail(error, why);
    }
    for (auto& [key, object] : changed_) {
        if (object->deleted_) {
            object->context_.reset();
            registered_.erase(key);
            continue;
        }
        object->inserted_ = false;
        object->dirty_ = false;
        for (auto& slot : object->relationships_)
            slot.dirty = false;
    }
    changed_.clear();
    // Forget identities nobody holds any more.
    if (registered_.size() > 4096) {
        for (auto it = registered_.begin(); it != registered_.end();)
            it = it->second.expired() ? registered_.erase(it) : std::next(it);
    }
    return true;
}

const Context::EntityStatements& Context::statementsFor(const EntityDescription& entity)
{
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

bool Context::writeChanges(std::string* error)
{
    auto step = [&](sqlite3_stmt* stmt) {
        if (!stmt)
            return fail(error, sqlite3_errmsg(db_));
        int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        return rc == SQLITE_DONE ? true : fail(error, sqlite3_errmsg(db_));
    };
    for (auto& [key, object] : changed_) {
        const EntityDescription& entity = *key.first;
        const std::int64_t pk = key.second;
        const std::string table = sqlName(entity.tableName());
        if (object->deleted_) {
            sqlite3_stmt* del = cached("DELETE FROM " + table + " WHERE Z_PK = ?");
            if (del)
                sqlite3_bind_int64(del, 1, pk);
            if (!step(del))
                return false;
            for (const auto& rel : entity.relationships()) {
                if (!rel.toMany)
                    continue;
                sqlite3_stmt* drop = cached("DELETE FROM " + sqlName(joinTable(entity, rel)) + " WHERE Z_OWNER = ?");
                if (drop)
                    sqlite3_bind_int64(drop, 1, pk);
                if (!step(drop))
                    return false;
            }
            // Nothing stored points to it any more.
            for (const auto& owner : model_->entities()) {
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
                    if (!step(nullify))
                        return false;
                }
            }
            continue;
        }
        const EntityStatements& statements = statementsFor(entity);
        // A new row carries every to-one relationship; a changed row only
        // those that changed.
        auto writesToOne = [&](const RelationshipDescription& rel) {
            return !rel.toMany && (object->inserted_ || object->relationships_[rel.index].dirty);
        };
        sqlite3_stmt* row = statements.insert;
        if (!object->inserted_) {
            std::string sql = "UPDATE " + table + " SET Z_PK = ?";
            for (const auto& a : entity.attributes())
                sql += ", " + sqlName(columnName(a.name)) + " = ?";
            for (const auto& rel : entity.relationships())
                if (writesToOne(rel))
                    sql += ", " + sqlName(columnName(rel.name)) + " = ?";
            row = cached(sql + " WHERE Z_PK = ?");
        }
        if (row) {
            int column = 1;
            sqlite3_bind_int64(row, column++, pk);
            for (const auto& value : object->attributes_)
                bindValue(row, column++, value);
            for (const auto& rel : entity.relationships()) {
                if (!writesToOne(rel))
                    continue;
                const auto& slot = object->relationships_[rel.index];
                if (slot.objects.empty())
                    sqlite3_bind_null(row, column++);
                else
                    sqlite3_bind_int64(row, column++, slot.objects.front()->primaryKey_);
            }
            if (!object->inserted_)
                sqlite3_bind_int64(row, column, pk);
        }
        if (!step(row))
            return false;
        for (const auto& rel : entity.relationships()) {
            const auto& slot = object->relationships_[rel.index];
            if (!rel.toMany || !slot.loaded || (!slot.dirty && !object->inserted_))
                continue;
            if (!object->inserted_) {
                sqlite3_stmt* clear = statements.joinClear[rel.index];
                if (clear)
                    sqlite3_bind_int64(clear, 1, pk);
                if (!step(clear))
                    return false;
            }
            std::int64_t position = 0;
            sqlite3_stmt* add = statements.joinInsert[rel.index];
            for (const auto& destination : slot.objects) {
                if (add) {
                    sqlite3_bind_int64(add, 1, pk);
                    sqlite3_bind_int64(add, 2, destination->primaryKey_);
                    sqlite3_bind_int64(add, 3, position++);
                }
                if (!step(add))
                    return false;
            }
        }
    }
    return true;
}

} // namespace store
