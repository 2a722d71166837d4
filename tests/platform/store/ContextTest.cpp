/*
 * Exercises store::Context, an in-memory object graph over a SQLite file. Objects are inserted,
 * changed and deleted in memory, then save() writes them through to the file, and a second Context
 * opened on the same path sees only what was saved. kModel has four entities; Shelf owns an
 * ordered, cascading to-many books, a cascading to-one cover and a to-many tags with no delete
 * rule. The fixture opens a Context on a file in the sandbox, reopen() gives an independent
 * Context on that file, and shelfOfThreeBooks and titles build and read ordered relationships.
 * Tests cover reload, relationship updates, fetch merging unsaved changes, deletes, failed saves,
 * corrupt files, the write-ahead log, transactions and schema upgrades.
 */
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"
#include "platform/store/SqliteStore.h"
#include "tests/support/SandboxFixture.h"

#include <sqlite3.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <limits>

using foundation::Value;
using store::Context;
using store::ManagedObject;

namespace {

// The local and pages defaults are applied at insert. tags names no delete rule, and the delete
// test shows that such a relationship is nullified rather than cascaded.
const char* kModel = R"({"entities": [
  {"name": "Shelf", "attributes": [{"name": "shelfId", "type": "integer64"}, {"name": "label", "type": "string"},
                                   {"name": "local", "type": "boolean", "default": false}],
   "relationships": [{"name": "books", "destination": "Book", "toMany": true, "ordered": true, "deleteRule": "cascade"},
                     {"name": "cover", "destination": "Picture", "deleteRule": "cascade"},
                     {"name": "tags", "destination": "Tag", "toMany": true}]},
  {"name": "Book", "attributes": [{"name": "bookId", "type": "integer64"}, {"name": "title", "type": "string"},
                                  {"name": "pages", "type": "integer32", "default": 0},
                                  {"name": "price", "type": "double"}, {"name": "published", "type": "date"}]},
  {"name": "Picture", "attributes": [{"name": "url", "type": "string"}]},
  {"name": "Tag", "attributes": [{"name": "name", "type": "string"}]}
]})";

} // namespace

class ContextTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        std::string error;
        // On failure, fromJson returns empty and fills error, which the assertion prints.
        model = store::ObjectModel::fromJson(kModel, &error);
        ASSERT_TRUE(model) << error;
        path = root() + "/Documents/Test.sqlite";
        // The fixture's file path starts empty, so this open creates the tables from the model.
        context = Context::open(model, path, &error);
        ASSERT_TRUE(context) << error;
    }
    std::shared_ptr<Context> reopen()
    {
        std::string error;
        // Each call gives a separate Context on the same file that sees only what earlier saves
        // wrote. A failed open is reported but still returned as empty.
        auto fresh = Context::open(model, path, &error);
        EXPECT_TRUE(fresh) << error;
        return fresh;
    }
    // A new shelf holding new books "A", "B" and "C", in that order.
    std::shared_ptr<ManagedObject> shelfOfThreeBooks(std::vector<std::shared_ptr<ManagedObject>>& books)
    {
        auto shelf = context->insert("Shelf");
        for (const char* t : {"A", "B", "C"}) {
            books.push_back(context->insert("Book"));
            books.back()->setValueForKey("title", Value(t));
        }
        // Setting the whole list at once fixes the order as A, B, C.
        shelf->setObjectsForKey("books", books);
        return shelf;
    }
    static std::vector<std::string> titles(const std::vector<std::shared_ptr<ManagedObject>>& books)
    {
        std::vector<std::string> out;
        for (auto& b : books)
            out.push_back(b->stringForKey("title").value_or("?"));
        return out;
    }
    std::shared_ptr<store::ObjectModel> model;
    std::string path;
    std::shared_ptr<Context> context;
};

TEST_F(ContextTest, SaveWritesEveryChangeThroughToTheFile)
{
    auto shelf = context->insert("Shelf");
    shelf->setValueForKey("shelfId", Value(1));
    shelf->setValueForKey("label", Value("Fiction"));
    std::vector<std::shared_ptr<ManagedObject>> books;
    for (const char* t : {"C", "A", "B"}) {
        auto book = context->insert("Book");
        book->setValueForKey("title", Value(t));
        // price is a double attribute, so the text "2.5" is converted and reads back as 2.5.
        book->setValueForKey("price", Value("2.5"));   // numeric text is kept as a number
        // Dates are held as whole seconds; 86400 reads back unchanged after reload.
        book->setValueForKey("published", Value(foundation::Date{86400}));
        books.push_back(book);
    }
    shelf->setObjectsForKey("books", books);
    auto cover = context->insert("Picture");
    cover->setValueForKey("url", Value("http://x/y.png"));
    shelf->setObjectForKey("cover", cover);
    // The key is assigned at insert, not at save, which is why it matches the reloaded row below.
    EXPECT_GT(shelf->objectID().primaryKey, 0);   // permanent from insert
    ASSERT_TRUE(context->hasChanges());
    ASSERT_TRUE(context->save());
    EXPECT_FALSE(context->hasChanges());

    auto other = reopen();
    auto shelves = other->fetch("Shelf");
    ASSERT_TRUE(shelves);
    ASSERT_EQ(shelves->size(), 1u);
    auto stored = shelves->front();
    EXPECT_EQ(stored->objectID().primaryKey, shelf->objectID().primaryKey);
    EXPECT_EQ(stored->stringForKey("label"), "Fiction");
    // local was never set, so the false read back is the model default written at insert.
    EXPECT_EQ(stored->boolForKey("local"), false);   // model default at insert
    // The order given, C, A, B, survives the reload rather than being sorted by title or key.
    EXPECT_EQ(titles(stored->objectsForKey("books")), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(stored->objectsForKey("books")[0]->doubleForKey("price"), 2.5);
    EXPECT_EQ(stored->objectsForKey("books")[0]->dateForKey("published")->seconds, 86400);
    // pages was never set, so it reads back as the model default of 0.
    EXPECT_EQ(stored->objectsForKey("books")[0]->integerForKey("pages"), 0);
    ASSERT_TRUE(stored->objectForKey("cover"));
    EXPECT_EQ(stored->objectForKey("cover")->stringForKey("url"), "http://x/y.png");
}

TEST_F(ContextTest, ReplacingAToManyRelationshipKeepsTheNewOrder)
{
    std::vector<std::shared_ptr<ManagedObject>> books;
    auto shelf = shelfOfThreeBooks(books);
    ASSERT_TRUE(context->save());
    // A repeated object is kept only at its first position, so {C, A, C} becomes {C, A}.
    shelf->setObjectsForKey("books", {books[2], books[0], books[2]});   // a repeat counts once
    ASSERT_TRUE(context->save());
    auto other = reopen();   // objects do not keep their context alive
    auto stored = other->fetch("Shelf")->front();
    EXPECT_EQ(titles(stored->objectsForKey("books")), (std::vector<std::string>{"C", "A"}));
}

// A saved row is updated column by column: a to-one relationship nobody
// touched keeps its stored destination; one that changed is rewritten.
TEST_F(ContextTest, AnUpdateRewritesOnlyTheToOneRelationshipsThatChanged)
{
    auto shelf = context->insert("Shelf");
    auto first = context->insert("Picture");
    first->setValueForKey("url", Value("first"));
    shelf->setObjectForKey("cover", first);
    // One tag is stored so the next step can check that a label-only update leaves to-many links
    // alone as well.
    shelf->setObjectsForKey("tags", {context->insert("Tag")});
    ASSERT_TRUE(context->save());
    auto coverOf = [&](const std::shared_ptr<Context>& c) {
        auto cover = c->fetch("Shelf")->front()->objectForKey("cover");
        return cover ? cover->stringForKey("url").value_or("?") : std::string("none");
    };

    auto other = reopen();
    // Only label changes, and cover is never loaded in this context. The update must not write a
    // null over the stored cover.
    other->fetch("Shelf")->front()->setValueForKey("label", Value("Renamed"));   // cover never loaded
    ASSERT_TRUE(other->save());
    EXPECT_EQ(coverOf(reopen()), "first");
    // The stored tag link also survives that update.
    EXPECT_EQ(reopen()->fetch("Shelf")->front()->objectsForKey("tags").size(), 1u);

    other = reopen();
    auto second = other->insert("Picture");
    second->setValueForKey("url", Value("second"));
    // The new cover is an unsaved insert; one save writes both it and the changed link.
    other->fetch("Shelf")->front()->setObjectForKey("cover", second);
    ASSERT_TRUE(other->save());
    EXPECT_EQ(coverOf(reopen()), "second");

    other = reopen();
    // Setting nullptr clears the to-one link, and the save writes that change as well.
    other->fetch("Shelf")->front()->setObjectForKey("cover", nullptr);
    ASSERT_TRUE(other->save());
    EXPECT_EQ(coverOf(reopen()), "none");
    // The label from the first update is still stored after the later saves.
    EXPECT_EQ(reopen()->fetch("Shelf")->front()->stringForKey("label"), "Renamed");
}

TEST_F(ContextTest, FetchSeesPendingChangesAndAnswersEmptyForNoMatch)
{
    // Books 1, 2 and 3 get 100, 200 and 300 pages, so "pages > 150" matches books 2 and 3.
    for (int i = 1; i <= 3; ++i) {
        auto b = context->insert("Book");
        b->setValueForKey("bookId", Value(i));
        b->setValueForKey("pages", Value(i * 100));
    }
    ASSERT_TRUE(context->save());
    auto big = store::Predicate::parse("pages > 150");
    ASSERT_TRUE(big);
    EXPECT_EQ(context->fetch("Book", big.get())->size(), 2u);

    auto first = context->fetch("Book", store::Predicate::parse("bookId == 1").get())->front();
    // Book 1 now has 999 pages but is unsaved; fetch must still see the change.
    first->setValueForKey("pages", Value(999));          // unsaved: now matches
    auto fresh = context->insert("Book");                 // unsaved insert that matches
    fresh->setValueForKey("pages", Value(500));
    // Book 3 is deleted but unsaved, and fetch must leave it out.
    context->deleteObject(context->fetch("Book", store::Predicate::parse("bookId == 3").get())->front());
    auto result = context->fetch("Book", big.get());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), 3u);   // 2 (stored), 1 (changed), the new one; 3 is deleted
    std::vector<std::int64_t> order;
    for (auto& o : *result)
        order.push_back(o->objectID().primaryKey);
    // Results follow primary-key order. The unsaved insert has the largest key because keys are
    // handed out at insert, so it comes last.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));   // the store's order, new ones last
    auto none = context->fetch("Book", store::Predicate::parse("pages > 100000").get());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // An unknown entity or a predicate on an unknown key gives no result at all, unlike a valid
    // query with no matches, which gives an empty list.
    EXPECT_FALSE(context->fetch("Nope"));
    EXPECT_FALSE(context->fetch("Book", store::Predicate::parse("nokey == 1").get()));
}

TEST_F(ContextTest, ADeletedObjectStaysReadableIgnoresWritesAndNeverComesBack)
{
    auto shelf = context->insert("Shelf");
    shelf->setValueForKey("label", Value("Old"));
    auto book = context->insert("Book");
    book->setValueForKey("title", Value("Owned"));
    shelf->setObjectsForKey("books", {book});
    auto tag = context->insert("Tag");
    shelf->setObjectsForKey("tags", {tag});
    ASSERT_TRUE(context->save());

    // Deleting the shelf cascades to its book, while its tag is only unlinked.
    context->deleteObject(shelf);
    EXPECT_TRUE(shelf->isDeleted());
    EXPECT_TRUE(book->isDeleted());      // cascade
    EXPECT_FALSE(tag->isDeleted());      // nullify
    ASSERT_TRUE(context->save());
    // After the delete is saved, the object still answers with its last values and relationships.
    EXPECT_EQ(shelf->stringForKey("label"), "Old");
    EXPECT_EQ(shelf->objectsForKey("books").size(), 1u);
    shelf->setValueForKey("label", Value("New"));
    // Writes to a deleted object are ignored.
    EXPECT_EQ(shelf->stringForKey("label"), "Old");
    // A saved deleted object no longer belongs to any context.
    EXPECT_FALSE(shelf->context());
    // A later save must not write the deleted rows back.
    tag->setValueForKey("name", Value("t"));   // some other change, then save again
    ASSERT_TRUE(context->save());
    auto other = reopen();
    // Only the tag row is left in the file.
    EXPECT_TRUE(other->fetch("Shelf")->empty());
    EXPECT_TRUE(other->fetch("Book")->empty());
    EXPECT_EQ(other->fetch("Tag")->size(), 1u);
}

TEST_F(ContextTest, AFailedSaveKeepsTheChangesForTheNextTry)
{
    auto book = context->insert("Book");
    book->setValueForKey("title", Value("Pending"));
    // Read-only mode makes the next save fail inside the store.
    context->setReadOnlyForTesting(true);
    std::string error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_FALSE(error.empty());
    // The failed save keeps every pending change, so nothing is lost before the retry.
    EXPECT_TRUE(context->hasChanges());
    // Nothing from the failed save reached the file.
    EXPECT_TRUE(reopen()->fetch("Book")->empty());
    context->setReadOnlyForTesting(false);
    // The retry writes the same pending insert without it being made again.
    EXPECT_TRUE(context->save());
    EXPECT_EQ(titles(*reopen()->fetch("Book")), (std::vector<std::string>{"Pending"}));
}

TEST_F(ContextTest, FindByAttributeUsesStoredAndPendingValues)
{
    auto a = context->insert("Book");
    a->setValueForKey("bookId", Value(7));
    ASSERT_TRUE(context->save());
    auto again = reopen();
    // bookId is integer64, so the text "7" is converted before matching and finds the stored 7.
    auto found = again->findByAttribute("Book", "bookId", Value("7"));   // text id finds the number
    ASSERT_TRUE(found);
    auto b = again->insert("Book");
    b->setValueForKey("bookId", Value(8));
    // An unsaved insert is found, and the same object is returned rather than a copy.
    EXPECT_EQ(again->findByAttribute("Book", "bookId", Value(8)), b);
    found->setValueForKey("bookId", Value(9));
    // The unsaved change to 9 hides the stored 7 from this lookup.
    EXPECT_FALSE(again->findByAttribute("Book", "bookId", Value(7)));
    EXPECT_EQ(again->findByAttribute("Book", "bookId", Value(9)), found);
    again->deleteObject(b);
    // A deleted unsaved insert is no longer found.
    EXPECT_FALSE(again->findByAttribute("Book", "bookId", Value(8)));
}

TEST_F(ContextTest, ACorruptStoreFileIsMovedAsideAndAFreshOneMade)
{
    // Dropping the context closes the file before it is overwritten.
    context.reset();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // 4096 'x' bytes do not form a SQLite file, so the next open must detect corruption.
        out << std::string(4096, 'x');
    }
    std::vector<std::string> lines;
    // The listener captures every log line written during the reopen.
    int id = foundation::Log::addListener([&](const std::string& l) { lines.push_back(l); });
    auto fresh = reopen();
    foundation::Log::removeListener(id);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->fetch("Book")->empty());
    fresh->insert("Book")->setValueForKey("title", Value("after"));
    EXPECT_TRUE(fresh->save());
    int aside = 0;
    for (auto& entry : std::filesystem::directory_iterator(root() + "/Documents"))
        aside += entry.path().filename().string().find("Test.sqlite.corrupt-") == 0;
    EXPECT_EQ(aside, 1);
    // Recovering from the corrupt file logs exactly one line.
    EXPECT_EQ(lines.size(), 1u);
}

// Saves that grow the log past its threshold have it copied back into the
// file by another connection while more saves and reads go on; closing waits
// for that copy, so the closing connection is the last and folds the log in.
TEST_F(ContextTest, LargeSavesKeepEveryRowWhileTheLogIsCopiedBack)
{
    // Each round adds 800 books with titles of 2000-odd bytes, about 1.6 MB per save, for 3200
    // books over four rounds.
    const std::string text(2000, 'p');
    int saved = 0;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 800; ++i, ++saved) {
            auto book = context->insert("Book");
            book->setValueForKey("bookId", Value(saved));
            book->setValueForKey("title", Value(text + std::to_string(saved)));
        }
        ASSERT_TRUE(context->save());
        // A separate connection opened right after each save must see every row saved so far, even
        // while the log is being copied back.
        auto reader = reopen();
        ASSERT_EQ(reader->fetch("Book")->size(), static_cast<std::size_t>(saved));
    }
    // Closing the last connection folds the log into the file and removes the -wal file.
    context.reset();
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    auto again = reopen();
    // Ids run from 0 to 3199, so 3199 is the last book saved, in the last round.
    auto books = again->fetch("Book", store::Predicate::parse("bookId == 3199").get());
    ASSERT_TRUE(books && books->size() == 1);
    EXPECT_EQ(books->front()->stringForKey("title"), text + "3199");
    EXPECT_EQ(again->fetch("Book")->size(), 3200u);
}

// A transaction's flushes are written by the store's own thread while more
// objects are made. What a flush let go of reads back from the file at once,
// the commit makes all of it permanent, and a write that fails on that
// thread fails the commit and leaves the file and the objects as they were.
TEST_F(ContextTest, RowsFlushedInATransactionReadBackAtOnceAndFailTogether)
{
    // Each shelf gets three books and a flush. The helper stops and answers false at the first
    // flush that reports a failure.
    auto shelves = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            auto shelf = context->insert("Shelf");
            shelf->setValueForKey("shelfId", Value(i));
            std::vector<std::shared_ptr<ManagedObject>> books;
            for (const char* t : {"A", "B", "C"}) {
                books.push_back(context->insert("Book"));
                books.back()->setValueForKey("title", Value(t + std::to_string(i)));
            }
            shelf->setObjectsForKey("books", books);
            if (!context->flush())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(context->beginTransaction());
    ASSERT_TRUE(shelves(0, 200));
    // Shelf 150 and its books have only been flushed, not committed, yet this context reads them
    // back.
    auto shelf = context->findByAttribute("Shelf", "shelfId", Value(150));
    ASSERT_TRUE(shelf);
    EXPECT_EQ(titles(shelf->objectsForKey("books")), (std::vector<std::string>{"A150", "B150", "C150"}));
    // 200 shelves times 3 books makes 600.
    EXPECT_EQ(context->fetch("Book")->size(), 600u);
    ASSERT_TRUE(context->commitTransaction());
    // Only after the commit does another connection see the 600 rows.
    EXPECT_EQ(reopen()->fetch("Book")->size(), 600u);

    ASSERT_TRUE(context->beginTransaction());
    ASSERT_TRUE(shelves(200, 250));
    // The 50 shelves flushed so far in this transaction are still pending when the store is made
    // read-only.
    context->setReadOnlyForTesting(true);
    // The result is not checked, because a failure on the store's thread may be noticed only on a
    // later flush.
    shelves(250, 300);   // answers false once it has heard of the failure
    std::string error;
    // The commit fails because writes failed on the store's thread.
    EXPECT_FALSE(context->commitTransaction(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(context->inTransaction());
    // A failed commit ends the transaction and discards its pending objects instead of keeping
    // them.
    EXPECT_FALSE(context->hasChanges());
    context->setReadOnlyForTesting(false);
    // Both the file and this context hold only the 600 books committed earlier.
    EXPECT_EQ(reopen()->fetch("Book")->size(), 600u);
    EXPECT_EQ(context->fetch("Book")->size(), 600u);
    // Shelf 220 came from the failed transaction and is gone.
    EXPECT_FALSE(context->findByAttribute("Shelf", "shelfId", Value(220)));
    // Shelf 150, from the committed transaction, is left as it was.
    EXPECT_EQ(titles(shelf->objectsForKey("books")), (std::vector<std::string>{"A150", "B150", "C150"}));
}

// A save that returned survives a power cut: every commit flushes the log
// to the disk (synchronous=FULL on the store's own connection; NORMAL would
// keep the file whole but could lose the last commits).
TEST_F(ContextTest, EveryCommitReachesTheDiskBeforeItReturns)
{
    std::string error;
    auto store = store::SqliteStore::open(model, path, &error);
    ASSERT_TRUE(store) << error;
    // SQLite reports synchronous=FULL as "2"; the setting is read from the store's own connection.
    EXPECT_EQ(store->setting("synchronous"), "2");
}

TEST_F(ContextTest, FoldingTheLogEmptiesItUnlessAnotherConnectionReads)
{
    for (int i = 0; i < 3; ++i)
        context->insert("Book")->setValueForKey("bookId", Value(i));
    ASSERT_TRUE(context->save());
    // After the save, the rows are still in the log, not yet in the main file.
    ASSERT_GT(std::filesystem::file_size(path + "-wal"), 0u);

    // A reader elsewhere keeps its view until the run loop's next turn: the
    // fold gives up at once and the log stays whole.
    auto reader = reopen();
    // This fetch gives the second connection an open view of the log.
    ASSERT_EQ(reader->fetch("Book")->size(), 3u);
    // While that view is held, foldLog answers false at once instead of waiting.
    EXPECT_FALSE(context->foldLog());
    EXPECT_GT(std::filesystem::file_size(path + "-wal"), 0u);
    // The reader still sees all three rows after the failed fold.
    EXPECT_EQ(reader->fetch("Book")->size(), 3u);

    // A turn of the main run loop lets the reader release its view.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(context->foldLog());
    // With no other reader, folding copies everything back and leaves the log empty.
    EXPECT_EQ(std::filesystem::file_size(path + "-wal"), 0u);
    EXPECT_EQ(reopen()->fetch("Book")->size(), 3u);
    // The store goes on writing after the fold.
    context->insert("Book")->setValueForKey("bookId", Value(3));
    ASSERT_TRUE(context->save());
    EXPECT_EQ(reopen()->fetch("Book")->size(), 4u);
}

TEST_F(ContextTest, ValuesOfTheWrongKindAreRefused)
{
    auto book = context->insert("Book");
    // The numeric text "12" is stored as 12, while "twelve" is refused and the previous 12 is
    // kept.
    book->setValueForKey("pages", Value("12"));
    EXPECT_EQ(book->integerForKey("pages"), 12);
    book->setValueForKey("pages", Value("twelve"));
    EXPECT_EQ(book->integerForKey("pages"), 12);
    book->setValueForKey("title", Value(42));
    // An integer given for a string attribute is stored as its text, "42".
    EXPECT_EQ(book->stringForKey("title"), "42");
    book->setValueForKey("title", Value());   // null clears
    EXPECT_FALSE(book->stringForKey("title"));
    // The value is above the int64 maximum, so it is refused, and bookId, which was never set,
    // stays empty.
    book->setValueForKey("bookId", Value(18446744073709551615ULL));   // does not fit: refused
    EXPECT_FALSE(book->integerForKey("bookId"));
    // An infinite value is no valid date and is refused.
    book->setValueForKey("published", Value(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(book->dateForKey("published"));
    // A key the entity does not have is ignored rather than added.
    book->setValueForKey("nothing", Value(1));   // unknown key: ignored
    auto shelf = context->insert("Shelf");
    // books must hold Book objects, so a Tag is refused and the list stays empty.
    shelf->setObjectsForKey("books", {context->insert("Tag")});   // wrong entity
    EXPECT_TRUE(shelf->objectsForKey("books").empty());
}

// The keys a relationship points to, without making its objects: as stored
// for an object not in memory, from memory for one whose relationship was
// read or changed, objects deleted since left out.
TEST_F(ContextTest, RelatedKeysComeFromTheFileOrFromTheObjectsInMemory)
{
    std::vector<std::shared_ptr<ManagedObject>> books;
    auto shelf = shelfOfThreeBooks(books);
    auto cover = context->insert("Picture");
    shelf->setObjectForKey("cover", cover);
    const auto keysOf = [](const std::vector<std::shared_ptr<ManagedObject>>& objects) {
        std::vector<std::int64_t> keys;
        for (const auto& o : objects)
            keys.push_back(o->objectID().primaryKey);
        return keys;
    };
    const store::ObjectID shelfID = shelf->objectID();
    // For an unsaved shelf, the keys are read from the objects in memory, in relationship order.
    EXPECT_EQ(context->relatedKeys(shelfID, "books"), keysOf(books)) << "new: from memory";
    ASSERT_TRUE(context->save());
    const std::vector<std::int64_t> stored = keysOf(books);
    const std::int64_t coverKey = cover->objectID().primaryKey;
    // Dropping every reference means the reopened context starts with no objects in memory.
    shelf.reset();
    books.clear();
    cover.reset();

    auto other = reopen();
    // Nothing is loaded yet, so the answers below must come from the file.
    EXPECT_EQ(other->registeredObjectCount(), 0u);
    EXPECT_EQ(other->relatedKeys(shelfID, "books"), stored) << "as stored, in order";
    EXPECT_EQ(other->relatedKeys(shelfID, "cover"), std::vector<std::int64_t>{coverKey});
    // A to-many with no links, or a relationship name the entity lacks, gives no keys.
    EXPECT_TRUE(other->relatedKeys(shelfID, "tags").empty());
    EXPECT_TRUE(other->relatedKeys(shelfID, "nothing").empty());
    // Reading keys from the file did not create any objects.
    EXPECT_EQ(other->registeredObjectCount(), 0u) << "no object was made";

    // A deleted book is left out, and a changed relationship answers as changed.
    auto book = other->existingObject({other->model().entity("Book"), stored[1]});
    ASSERT_TRUE(book);
    // Deleting the middle book, even unsaved, removes its key from the answer.
    other->deleteObject(book);
    EXPECT_EQ(other->relatedKeys(shelfID, "books"), (std::vector<std::int64_t>{stored[0], stored[2]}));
    auto held = other->existingObject(shelfID);
    ASSERT_TRUE(held);
    // Reading and then replacing books makes the in-memory list, not the file, the source of the
    // answer.
    auto first = held->objectsForKey("books").front();
    held->setObjectsForKey("books", {first});
    EXPECT_EQ(other->relatedKeys(shelfID, "books"), std::vector<std::int64_t>{stored[0]});
}

// An open skips the schema work only while the file's tables are the
// model's: tables changed by another hand since, or a model that gained an
// attribute, are brought up to the model again.
TEST_F(ContextTest, AnOpenBringsTheTablesUpToTheModelWheneverTheyMayDiffer)
{
    context->insert("Book")->setValueForKey("title", Value("kept"));
    ASSERT_TRUE(context->save());
    context.reset();
    // The file's tables match the model, so this open skips the schema work.
    auto opened = reopen();   // its tables are current: nothing to do
    ASSERT_TRUE(opened);
    opened.reset();

    sqlite3* db = nullptr;
    // A raw SQLite connection drops the Tag table without the store knowing.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE ZTAG", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // The open must notice the missing table and create it again.
    auto again = reopen();
    ASSERT_TRUE(again);
    again->insert("Tag")->setValueForKey("name", Value("made again"));
    EXPECT_TRUE(again->save());
    again.reset();

    std::string grown = kModel;
    const std::string url = R"({"name": "url", "type": "string"})";
    // Inserts a width attribute right after Picture's url, so the model gains an attribute the
    // file's table lacks.
    grown.replace(grown.find(url), url.size(), url + R"(, {"name": "width", "type": "integer32"})");
    std::string error;
    auto grownModel = store::ObjectModel::fromJson(grown, &error);
    ASSERT_TRUE(grownModel) << error;
    // Opening with the grown model adds the column while keeping the existing rows.
    auto upgraded = Context::open(grownModel, path, &error);
    ASSERT_TRUE(upgraded) << error;
    upgraded->insert("Picture")->setValueForKey("width", Value(3));
    EXPECT_TRUE(upgraded->save());
    EXPECT_EQ(upgraded->fetch("Picture")->front()->integerForKey("width"), 3);
    // The book saved before both changes is still there.
    EXPECT_EQ(upgraded->fetch("Book")->front()->stringForKey("title"), "kept");
    // The one tag saved after the table was remade is still there.
    EXPECT_EQ(upgraded->fetch("Tag")->size(), 1u);
}
