#pragma once

#include "platform/foundation/Value.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

class Context;
class ManagedObject;
class MappingStream;
class ObjectModel;
class ResponseDescriptor;

// The object store of the REST layer: the model, the SQLite file and the one
// main-thread context over it.
class ManagedObjectStore {
public:
    explicit ManagedObjectStore(std::shared_ptr<const ObjectModel> model) : model_(std::move(model)) {}

    std::shared_ptr<const ObjectModel> model() const { return model_; }
    // Opens the store file (moving a corrupt one aside). False with `error`
    // when no store could be opened; the context then stays absent.
    bool addSQLitePersistentStore(const std::string& path, std::string* error = nullptr);
    const std::string& persistentStorePath() const { return path_; }
    // The main-thread context; absent until a store was added.
    std::shared_ptr<Context> mainQueueContext() const { return context_; }

private:
    std::shared_ptr<const ObjectModel> model_;
    std::string path_;
    std::shared_ptr<Context> context_;
};

// The REST layer's object manager: base URL, object store and response
// descriptors. The HTTP side (requests and their callbacks) sits on top of
// `mapResponse`.
class ObjectManager {
public:
    explicit ObjectManager(std::string baseURL) : baseURL_(std::move(baseURL)) {}
    // An answer still being mapped in slices is put back and its completion
    // never runs.
    ~ObjectManager();
    ObjectManager(const ObjectManager&) = delete;
    ObjectManager& operator=(const ObjectManager&) = delete;

    static std::shared_ptr<ObjectManager> shared();
    static void setShared(std::shared_ptr<ObjectManager> manager);
    // For a process about to end: the shared manager's store file takes its
    // write-ahead log back (`Context::foldLog`). False when there is no store
    // or the log stays.
    static bool foldSharedStoreLog();

    const std::string& baseURL() const { return baseURL_; }
    void setBaseURL(std::string url) { baseURL_ = std::move(url); }

    std::shared_ptr<ManagedObjectStore> managedObjectStore() const { return store_; }
    void setManagedObjectStore(std::shared_ptr<ManagedObjectStore> store) { store_ = std::move(store); }

    void addResponseDescriptor(std::shared_ptr<const ResponseDescriptor> descriptor)
    {
        descriptors_.push_back(std::move(descriptor));
    }
    const std::vector<std::shared_ptr<const ResponseDescriptor>>& responseDescriptors() const { return descriptors_; }

    struct MappingResult {
        std::vector<std::shared_ptr<ManagedObject>> objects;
    };

    // Maps one answer: the first descriptor that matches the path and status
    // maps the value at its key path into the main context, which is then
    // saved. False with `error` when no descriptor matches, the key path is
    // absent, the mapping fails or the save fails (mapped changes then stay
    // pending in the context).
    bool mapResponse(const std::string& path, int statusCode, const foundation::Value& body, MappingResult& result,
                     std::string* error = nullptr);

    // The same from the answer's text. When the key path leads to an array,
    // its records are decoded, mapped and written one by one in a single
    // transaction, so the whole answer never sits in memory as values and
    // records at once; a text that turns out malformed on the way leaves the
    // store and its objects as they were. Any other answer, and a write that
    // fails (whose changes then stay pending), go the way of `mapResponse`.
    // `notJson` is set when the text is not a JSON object or array.
    bool mapResponseText(const std::string& path, int statusCode, std::string_view text, MappingResult& result,
                         std::string* error = nullptr, bool* notJson = nullptr);

    // What `mapResponseText` answers, handed to a completion.
    struct TextMappingOutcome {
        bool mapped = false;
        MappingResult result;
        std::string error;
        bool notJson = false;
    };
    using TextMappingCompletion = std::function<void(TextMappingOutcome outcome)>;

    // `mapResponseText` without holding the main thread for the whole
    // answer: the text is decoded on a thread of its own, and the main thread
    // maps and writes the records it hands over a few milliseconds' worth at
    // a time, one slice a turn of the run loop, into one transaction. Main
    // thread only; `done` runs there once the answer is stored or has failed,
    // with what `mapResponseText` would have answered. Answers given meanwhile
    // wait their turn. A save made by anyone while an answer is being written
    // commits what the transaction holds so far along with its own changes.
    void mapResponseTextInSlices(const std::string& path, int statusCode, std::string text,
                                 TextMappingCompletion done);
    // Answers being mapped in slices or waiting to be (tests, benchmarks).
    std::size_t answersInSlices() const { return sliced_.size(); }

private:
    struct SlicedAnswer;

    const ResponseDescriptor* descriptorFor(const std::string& path, int statusCode) const;
    // Whether an answer to the descriptor may be mapped record by record
    // into a transaction of its own.
    static bool streamable(const ResponseDescriptor* descriptor, const Context* context);
    // The whole answer decoded into values first, then mapped as `mapResponse` does.
    bool mapWholeText(const std::string& path, int statusCode, std::string_view text, MappingResult& result,
                      std::string* error, bool* notJson);
    // The record-by-record way's end, once the decoding ended: commits, or
    // puts everything back and takes the whole-document way.
    bool finishStreamed(const std::string& path, int statusCode, std::string_view text,
                        std::optional<foundation::Value> document, const std::string& why, bool writeFailed,
                        bool superseded, MappingStream& stream, Context& context, MappingResult& result, std::string* error,
                        bool* notJson);
    void startSliced();
    void mapSlice(const std::shared_ptr<SlicedAnswer>& answer);
    void endSliced(const std::shared_ptr<SlicedAnswer>& answer);

    std::string baseURL_;
    std::shared_ptr<ManagedObjectStore> store_;
    std::vector<std::shared_ptr<const ResponseDescriptor>> descriptors_;
    std::deque<std::shared_ptr<SlicedAnswer>> sliced_;   // the first one is under way
};

} // namespace store
