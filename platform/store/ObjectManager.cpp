#include "platform/store/ObjectManager.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/Context.h"
#include "platform/store/EntityMapping.h"
#include "platform/store/MappingOperation.h"
#include "platform/store/ResponseDescriptor.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace store {

bool ManagedObjectStore::addSQLitePersistentStore(const std::string& path, std::string* error)
{
    // Nothing in an app reads SQLite's memory statistics: without them its
    // allocations take no process-wide lock. A setting of the whole process,
    // made by its store before SQLite's first use (later it is refused).
    static const bool noMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)noMemoryStatistics;
    auto context = Context::open(model_, path, error);
    if (!context) {
        DIAG("Could not open the object store");
        return false;
    }
    path_ = path;
    context_ = std::move(context);
    return true;
}

namespace {

std::mutex& sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ObjectManager>& sharedManager()
{
    static std::shared_ptr<ObjectManager> manager;
    return manager;
}

} // namespace

std::shared_ptr<ObjectManager> ObjectManager::shared()
{
    std::lock_guard lock(sharedMutex());
    return sharedManager();
}

void ObjectManager::setShared(std::shared_ptr<ObjectManager> manager)
{
    std::lock_guard lock(sharedMutex());
    sharedManager() = std::move(manager);
}

bool ObjectManager::foldSharedStoreLog()
{
    auto manager = shared();
    auto objects = manager ? manager->managedObjectStore() : nullptr;
    auto context = objects ? objects->mainQueueContext() : nullptr;
    return context && context->foldLog();
}

const ResponseDescriptor* ObjectManager::descriptorFor(const std::string& path, int statusCode) const
{
    for (const auto& candidate : descriptors_)
        if (candidate && candidate->matches(path, statusCode))
            return candidate.get();
    return nullptr;
}

bool ObjectManager::mapResponse(const std::string& path, int statusCode, const foundation::Value& body,
                                MappingResult& result, std::string* error)
{
    result.objects.clear();
    auto fail = [&](std::string message) {
        DIAG("%@", message);
        if (error)
            *error = std::move(message);
        return false;
    };

    const ResponseDescriptor* descriptor = descriptorFor(path, statusCode);
    if (!descriptor)
        return fail(foundation::format("No response descriptor matches %@ (status %d)", path, statusCode));
    if (!descriptor->mapping())
        return fail(foundation::format("The response descriptor for %@ has no mapping", descriptor->pathPattern()));

    const foundation::Value* value = descriptor->keyPath().empty() ? &body : body.findPath(descriptor->keyPath());
    if (!value)
        return fail(foundation::format("No value at key path \"%@\" in the answer to %@", descriptor->keyPath(), path));

    std::shared_ptr<Context> context = store_ ? store_->mainQueueContext() : nullptr;
    if (!context)
        return fail(foundation::format("No object store to map the answer to %@ into", path));

    // A context with nothing else pending maps the answer in a transaction of
    // its own, so that an answer the file cannot take (a mapping error, a
    // full disk) leaves the objects in memory as the file holds them, not as
    // the answer would have made them.
    const bool own = !context->inTransaction() && !context->hasChanges() && context->beginTransaction();
    std::string mappingError;
    auto objects = MappingOperation::map(*value, *descriptor->mapping(), *context, &mappingError);
    if (!objects) {
        if (own)
            context->rollbackTransaction();
        return fail(foundation::format("Mapping the answer to %@ failed: %@", path, mappingError));
    }

    std::string saveError;
    if (own ? !context->commitTransaction(&saveError) : !context->save(&saveError))
        return fail(foundation::format("Saving the answer to %@ failed: %@", path, saveError));

    result.objects = std::move(*objects);
    return true;
}

bool ObjectManager::streamable(const ResponseDescriptor* descriptor, const Context* context)
{
    // Changes already pending would be written with the first record: the
    // usual way keeps them out of a failed answer's fate.
    return descriptor && descriptor->mapping() && !descriptor->keyPath().empty() && context
           && !context->inTransaction() && !context->hasChanges();
}

namespace {

// One bad value in an answer costs that value, not the answer: said here.
void noteCleaning(const std::string& path, const foundation::JsonCleaning& cleaning)
{
    if (cleaning.any())
        DIAG("The answer to %@ had %@; read as null or with U+FFFD in their place", path, cleaning.description());
}

} // namespace

bool ObjectManager::mapWholeText(const std::string& path, int statusCode, std::string_view text,
                                 MappingResult& result, std::string* error, bool* notJson)
{
    foundation::JsonCleaning cleaning;
    auto body = foundation::parseJson(text, nullptr, &cleaning);
    noteCleaning(path, cleaning);
    if (!body || !(body->isDictionary() || body->isArray())) {
        if (notJson)
            *notJson = true;
        if (error)
            *error = "The answer is not a JSON object or array.";
        return false;
    }
    return mapResponse(path, statusCode, *body, result, error);
}

bool ObjectManager::mapResponseText(const std::string& path, int statusCode, std::string_view text,
                                    MappingResult& result, std::string* error, bool* notJson)
{
    result.objects.clear();
    if (notJson)
        *notJson = false;
    const ResponseDescriptor* descriptor = descriptorFor(path, statusCode);
    std::shared_ptr<Context> context = store_ ? store_->mainQueueContext() : nullptr;
    if (!streamable(descriptor, context.get()) || !context->beginTransaction())
        return mapWholeText(path, statusCode, text, result, error, notJson);

    MappingStream stream(*descriptor->mapping(), *context);
    bool writeFailed = false;
    bool superseded = false;
    std::string why;
    foundation::JsonCleaning cleaning;
    auto document = foundation::parseJsonStreaming(
        text, descriptor->keyPath(),
        [&](foundation::Value&& element) {
            stream.add(element);
            if (context->flush(&why))
                return true;
            writeFailed = true;
            return false;
        },
        &why, &superseded, &cleaning);
    noteCleaning(path, cleaning);
    return finishStreamed(path, statusCode, text, std::move(document), why, writeFailed, superseded, stream,
                          *context, result, error, notJson);
}

bool ObjectManager::finishStreamed(const std::string& path, int statusCode, std::string_view text,
                                   std::optional<foundation::Value> document, const std::string& why,
                                   bool writeFailed, bool superseded, MappingStream& stream, Context& context,
                                   MappingResult& result, std::string* error, bool* notJson)
{
    if (document && superseded && !writeFailed && (document->isDictionary() || document->isArray())) {
        // A later member of the same key replaced the records mapped as they
        // came: the last one counts, so the answer is mapped as one value.
        context.rollbackTransaction();
        return mapResponse(path, statusCode, *document, result, error);
    }
    const ResponseDescriptor* descriptor = descriptorFor(path, statusCode);
    const foundation::Value* records = document && descriptor ? document->findPath(descriptor->keyPath()) : nullptr;
    if (!document || !(records && records->isArray())) {
        // Malformed, or no array at the key path after all (one object, or
        // nothing): put everything back and take the usual way, which says
        // what went wrong or maps the one object.
        context.rollbackTransaction();
        if (!document && !writeFailed) {
            if (notJson)
                *notJson = true;
            std::string message = "The answer is not a JSON object or array.";
            DIAG("Decoding the answer to %@ failed: %@", path, why);
            if (error)
                *error = std::move(message);
            return false;
        }
        if (document && (document->isDictionary() || document->isArray()))
            return mapResponse(path, statusCode, *document, result, error);   // nothing was handed out
        return mapWholeText(path, statusCode, text, result, error, notJson);
    }
    std::string commitWhy;
    if (!context.commitTransaction(&commitWhy)) {
        DIAG("Writing the answer to %@ failed: %@; mapping it again to keep its changes", path, commitWhy);
        return mapWholeText(path, statusCode, text, result, error, notJson);
    }
    result.objects = stream.takeObjects();
    return true;
}

// ---- answers mapped in slices ----

namespace {

// How long one turn of the main run loop maps records before it lets the
// loop turn (input, timers, drawing) and goes on in the next.
constexpr auto kSliceTime = std::chrono::milliseconds(8);
// Records decoded ahead of the mapping, at most: the decoding thread waits
// for room beyond that, so a large answer never sits in memory as values.
constexpr std::size_t kRecordsAhead = 16;

// What the decoding thread and the main thread share.
struct Decoding {
    std::string text;
    std::string keyPath;   // empty: the whole document at once
    std::mutex mutex;
    std::condition_variable room;
    std::deque<foundation::Value> records;
    // Records mapped already: the decoding thread frees them, not the main one.
    std::vector<foundation::Value> spent;
    bool finished = false;   // the document (or its failure) is in
    bool stop = false;       // the main thread wants no more records
    bool decoderWaits = false; // for room in the queue
    bool turnQueued = false; // a slice is queued on the main loop, or running
    std::optional<foundation::Value> document;
    std::string why;
    bool superseded = false;   // a later member replaced the records handed out
    foundation::JsonCleaning cleaning;   // values cleaned rather than refused
    std::function<void()> queueTurn;   // queues a slice on the main loop
};

void decode(const std::shared_ptr<Decoding>& d)
{
    std::optional<foundation::Value> document;
    std::string why;
    bool superseded = false;
    foundation::JsonCleaning cleaning;
    if (d->keyPath.empty()) {
        document = foundation::parseJson(d->text, &why, &cleaning);
    } else {
        document = foundation::parseJsonStreaming(
            d->text, d->keyPath,
            [&d](foundation::Value&& element) {
                std::vector<foundation::Value> spent;   // freed last, outside the lock
                std::unique_lock lock(d->mutex);
                if (d->records.size() >= kRecordsAhead) {
                    // Woken once half the records are mapped, not for each one.
                    d->decoderWaits = true;
                    d->room.wait(lock, [&d] { return d->stop || d->records.size() <= kRecordsAhead / 2; });
                    d->decoderWaits = false;
                }
                spent.swap(d->spent);
                if (d->stop)
                    return false;
                d->records.push_back(std::move(element));
                const bool queue = !d->turnQueued;
                d->turnQueued = true;
                lock.unlock();
                if (queue)
                    d->queueTurn();
                return true;
            },
            &why, &superseded, &cleaning);
    }
    std::unique_lock lock(d->mutex);
    d->cleaning = cleaning;
    d->document = std::move(document);
    d->why = std::move(why);
    d->superseded = superseded;
    d->finished = true;
    const bool queue = !d->turnQueued;
    d->turnQueued = true;
    lock.unlock();
    if (queue)
        d->queueTurn();
}

} // namespace

struct ObjectManager::SlicedAnswer {
    std::string path;
    int statusCode = 0;
    TextMappingCompletion done;
    std::shared_ptr<Decoding> decoding;
    // Main thread, once started.
    std::shared_ptr<Context> context;   // null: the whole-document way
    std::unique_ptr<MappingStream> stream;
    bool writeFailed = false;
    std::string writeWhy;
};

ObjectManager::~ObjectManager()
{
    for (auto& answer : sliced_) {
        if (answer->decoding) {
            std::lock_guard lock(answer->decoding->mutex);
            answer->decoding->stop = true;
            answer->decoding->room.notify_all();
        }
        if (answer->stream && answer->context && answer->context->inTransaction())
            answer->context->rollbackTransaction();
    }
}

void ObjectManager::mapResponseTextInSlices(const std::string& path, int statusCode, std::string text,
                                            TextMappingCompletion done)
{
    auto answer = std::make_shared<SlicedAnswer>();
    answer->path = path;
    answer->statusCode = statusCode;
    answer->done = std::move(done);
    answer->decoding = std::make_shared<Decoding>();
    answer->decoding->text = std::move(text);
    sliced_.push_back(std::move(answer));
    if (sliced_.size() == 1)
        startSliced();
}

void ObjectManager::startSliced()
{
    if (sliced_.empty())
        return;
    std::shared_ptr<SlicedAnswer> answer = sliced_.front();
    const ResponseDescriptor* descriptor = descriptorFor(answer->path, answer->statusCode);
    std::shared_ptr<Context> context = store_ ? store_->mainQueueContext() : nullptr;
    if (streamable(descriptor, context.get()) && context->beginTransaction()) {
        answer->context = context;
        answer->stream = std::make_unique<MappingStream>(*descriptor->mapping(), *context);
        answer->decoding->keyPath = descriptor->keyPath();
    }
    std::weak_ptr<SlicedAnswer> weak = answer;
    answer->decoding->queueTurn = [this, weak] {
        foundation::RunLoop::main().post([this, weak] {
            if (auto answer = weak.lock())
                mapSlice(answer);   // alive only while this manager holds it
        });
    };
    std::thread([decoding = answer->decoding] { decode(decoding); }).detach();
}

void ObjectManager::mapSlice(const std::shared_ptr<SlicedAnswer>& answer)
{
    Decoding& d = *answer->decoding;
    const auto start = std::chrono::steady_clock::now();
    std::optional<foundation::Value> mapped;   // handed back with the next look at the queue
    for (;;) {
        std::optional<foundation::Value> record;
        bool finished = false;
        {
            std::lock_guard lock(d.mutex);
            if (mapped && !d.finished) {
                d.spent.push_back(std::move(*mapped));
                mapped.reset();
            }
            if (!d.records.empty()) {
                record = std::move(d.records.front());
                d.records.pop_front();
                if (d.decoderWaits && d.records.size() <= kRecordsAhead / 2)
                    d.room.notify_one();
            } else {
                finished = d.finished;
                d.turnQueued = false;   // the decoder queues the next turn
            }
        }
        if (!record) {
            if (finished)
                endSliced(answer);
            return;
        }
        mapped = std::move(record);
        if (!answer->writeFailed) {
            answer->stream->add(*mapped);
            // A save made meanwhile by someone else may have ended the
            // transaction when its commit failed: the answer cannot go on.
            if (!answer->context->inTransaction() || !answer->context->flush(&answer->writeWhy)) {
                answer->writeFailed = true;
                std::lock_guard lock(d.mutex);
                d.stop = true;
                d.room.notify_all();
            }
        }
        if (std::chrono::steady_clock::now() - start >= kSliceTime) {
            {
                std::lock_guard lock(d.mutex);
                if (!d.finished)
                    d.spent.push_back(std::move(*mapped));
            }
            d.queueTurn();   // the turn stays queued: the decoder need not
            return;
        }
    }
}

void ObjectManager::endSliced(const std::shared_ptr<SlicedAnswer>& answer)
{
    Decoding& d = *answer->decoding;
    noteCleaning(answer->path, d.cleaning);
    TextMappingOutcome outcome;
    if (!answer->stream) {
        // The whole-document way, decoded off the main thread all the same.
        if (!d.document || !(d.document->isDictionary() || d.document->isArray())) {
            outcome.notJson = true;
            outcome.error = "The answer is not a JSON object or array.";
        } else {
            outcome.mapped = mapResponse(answer->path, answer->statusCode, *d.document, outcome.result, &outcome.error);
        }
    } else {
        const std::string& why = answer->writeFailed ? answer->writeWhy : d.why;
        outcome.mapped = finishStreamed(answer->path, answer->statusCode, d.text, std::move(d.document), why,
                                        answer->writeFailed, d.superseded, *answer->stream, *answer->context,
                                        outcome.result, &outcome.error, &outcome.notJson);
    }
    if (!sliced_.empty() && sliced_.front() == answer)
        sliced_.pop_front();
    auto done = std::move(answer->done);
    startSliced();   // the next answer's decoding runs while this one's completion does
    if (done)
        done(std::move(outcome));
}

} // namespace store
