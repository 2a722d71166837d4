/*
 * Implements a record's attribute and relationship access by name. Each name resolves through the
 * entity description to an index into the record's attribute or relationship slots; unknown names
 * read as nothing, and writes to them only log. A write normalizes the value, does nothing if the
 * value is unchanged, and otherwise marks the record dirty, which the context hears of only on the
 * record's first change. Attribute writes also give the context the old value for its
 * identification index. Relationship slots fill from the context on first read, and writes to a
 * deleted record are dropped.
 */
#include "platform/store/ManagedObject.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/store/AttributeValues.h"
#include "platform/store/Context.h"

#include <algorithm>

namespace store {

std::string ObjectID::description() const
{
    // An object with no entity shows "?" in place of the entity name, as in "?/0".
    return foundation::format("%@/%lld", entity ? entity->name() : std::string("?"), static_cast<long long>(primaryKey));
}

std::optional<foundation::Value> ManagedObject::valueForKey(const std::string& key) const
{
    const AttributeDescription* a = entity_ ? entity_->attributeNamed(key) : nullptr;
    if (!a)
        return std::nullopt;
    // The attribute's index picks its slot; an empty optional there means nil.
    return attributes_[a->index];
}

void ManagedObject::setValueForKey(const std::string& key, std::optional<foundation::Value> value)
{
    if (deleted_)
        return;
    const AttributeDescription* a = entity_ ? entity_->attributeNamed(key) : nullptr;
    if (!a) {
        DIAG("%@ has no attribute %@", description(), key);
        return;
    }
    setValue(*a, std::move(value));
}

void ManagedObject::setValue(const AttributeDescription& attribute, std::optional<foundation::Value> value)
{
    const AttributeDescription* a = &attribute;
    // A deleted record stays readable but ignores every write.
    if (deleted_)
        return;
    // A null Value is stored as an empty slot, so null and nil compare equal below.
    if (value && value->isNull())
        value.reset();
    // A value of the wrong kind is normalized to the attribute's type. If that fails, the write is
    // dropped with a log line and the old value stays.
    if (value && !isNormalForAttribute(a->type, *value)) {
        auto normalized = normalizeForAttribute(a->type, *value);
        if (!normalized) {
            DIAG("%@.%@ cannot take a value of that kind", description(), a->name);
            return;
        }
        value = std::move(normalized);
    }
    std::optional<foundation::Value>& slotValue = attributes_[a->index];
    // Setting the value already held changes nothing: there is no dirty mark and no index update.
    if (slotValue == value)
        return;
    // The previous value is kept so the context receives both the record and the value it had, for
    // its identification index.
    std::optional<foundation::Value> old = std::move(slotValue);
    slotValue = std::move(value);
    markDirty();
    if (auto context = context_.lock())
        context->identificationIndexChanged(*this, *a, old);
}

std::optional<std::int64_t> ManagedObject::integerForKey(const std::string& key) const
{
    auto v = valueForKey(key);
    return v ? std::optional<std::int64_t>(v->intValue()) : std::nullopt;
}

std::optional<double> ManagedObject::doubleForKey(const std::string& key) const
{
    auto v = valueForKey(key);
    if (!v)
        return std::nullopt;
    // A date reads as its seconds value, so date attributes can also be read as numbers.
    if (auto d = v->date())
        return d->seconds;
    return v->doubleValue();
}

std::optional<bool> ManagedObject::boolForKey(const std::string& key) const
{
    auto v = valueForKey(key);
    return v ? std::optional<bool>(v->boolValue()) : std::nullopt;
}

std::optional<std::string> ManagedObject::stringForKey(const std::string& key) const
{
    auto v = valueForKey(key);
    return v ? v->string() : std::nullopt;
}

std::optional<foundation::Date> ManagedObject::dateForKey(const std::string& key) const
{
    auto v = valueForKey(key);
    return v ? v->date() : std::nullopt;
}

const ManagedObject::RelationshipSlot* ManagedObject::slot(const std::string& relationship, bool toMany) const
{
    const RelationshipDescription* r = entity_ ? entity_->relationshipNamed(relationship) : nullptr;
    if (!r || r->toMany != toMany)
        return nullptr;
    RelationshipSlot& s = relationships_[r->index];
    // On first read, the context is asked to fill the slot. The slot is marked loaded even when
    // there is no context, so loading is never retried and the slot reads as empty.
    if (!s.loaded) {
        if (auto context = context_.lock())
            context->loadRelationship(*this, r->index);
        s.loaded = true;
    }
    return &s;
}

std::shared_ptr<ManagedObject> ManagedObject::objectForKey(const std::string& relationship) const
{
    const RelationshipSlot* s = slot(relationship, false);
    // A to-one slot holds at most one entry; an empty slot reads as nullptr.
    return s && !s->objects.empty() ? s->objects.front() : nullptr;
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::objectsForKey(const std::string& relationship) const
{
    const RelationshipSlot* s = slot(relationship, true);
    return s ? s->objects : std::vector<std::shared_ptr<ManagedObject>>{};
}

void ManagedObject::setObjectForKey(const std::string& relationship, std::shared_ptr<ManagedObject> object)
{
    // A null object becomes an empty list, which clears the relationship.
    std::vector<std::shared_ptr<ManagedObject>> objects;
    if (object)
        objects.push_back(std::move(object));
    const RelationshipDescription* r = entity_ ? entity_->relationshipNamed(relationship) : nullptr;
    // An unknown name is passed on so that setObjectsForKey logs it.
    if (r && r->toMany) {
        DIAG("%@.%@ is a to-many relationship", description(), relationship);
        return;
    }
    setObjectsForKey(relationship, std::move(objects));
}

void ManagedObject::setObjectsForKey(const std::string& relationship, std::vector<std::shared_ptr<ManagedObject>> objects)
{
    if (deleted_)
        return;
    const RelationshipDescription* r = entity_ ? entity_->relationshipNamed(relationship) : nullptr;
    if (!r) {
        DIAG("%@ has no relationship %@", description(), relationship);
        return;
    }
    auto context = context_.lock();
    std::vector<std::shared_ptr<ManagedObject>> kept;
    kept.reserve(objects.size());
    for (auto& o : objects) {
        // Each candidate must be live, belong to the relationship's destination entity and share
        // this record's context. Two records with no context count as the same, since both locks
        // give null. Anything else is dropped with a log line.
        if (!o || o->deleted_ || o->entity_ != r->destination || o->context_.lock() != context) {
            DIAG("%@.%@ refuses an object of another entity or context, or a deleted one", description(), relationship);
            continue;
        }
        // Duplicates are removed and the first position is kept, so a to-many relationship behaves
        // as an ordered set.
        if (std::find(kept.begin(), kept.end(), o) == kept.end())
            kept.push_back(std::move(o));
    }
    // For example, three valid objects given for a to-one relationship leave only the first.
    if (!r->toMany && kept.size() > 1) {
        DIAG("%@.%@ holds one object; the others are left out", description(), relationship);
        kept.resize(1);
    }
    RelationshipSlot& s = relationships_[r->index];
    // The write is skipped only when the slot is loaded. An unloaded slot is overwritten even if
    // equal, because its stored contents were never read.
    if (s.loaded && s.objects == kept)
        return;
    s.objects = std::move(kept);
    s.loaded = true;
    // The slot's own flag records which relationship changed, alongside the record-wide flag.
    s.dirty = true;
    markDirty();
}

void ManagedObject::markDirty()
{
    // A new or already changed object is in the context's pending set.
    const bool pending = dirty_ || inserted_;
    dirty_ = true;
    // Only the first change of a saved, clean record is reported. An inserted or already dirty
    // record is already in the pending set.
    if (pending)
        return;
    if (auto context = context_.lock())
        context->objectChanged(*this);
}

} // namespace store
