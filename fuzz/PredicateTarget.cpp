// The predicate parser: a condition it accepts is fetched by SQL without
// fail, and the rows SQL finds are those evaluation in memory finds.
#include "fuzz/FuzzTargets.h"

#include "platform/store/Context.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectModel.h"
#include "platform/store/Predicate.h"

#include <cstdint>
#include <set>

namespace fuzz {

namespace {

using foundation::Date;
using foundation::Value;

// One entity, "Row", with an attribute of each kind the parser, SQL and evaluation must agree on.
const char* kModel = R"({"entities": [
  {"name": "Row", "attributes": [{"name": "n", "type": "integer64"}, {"name": "d", "type": "double"},
                                 {"name": "flag", "type": "boolean"}, {"name": "when", "type": "date"},
                                 {"name": "name", "type": "string"}, {"name": "dec", "type": "decimal"}]}
]})";

// A saved store of rows with values of every kind, nil and text numbers
// among them, and a context over it.
struct Rows {
    Rows()
    {
        std::string error;
        model = store::ObjectModel::fromJson(kModel, &error);
        check(model != nullptr, "the model does not load: " + error);
        // The store is a file in the scratch folder so it can be saved and opened again.
        const std::string path = scratchFolder() + "/predicate.sqlite";
        auto writer = store::Context::open(model, path, &error);
        check(writer != nullptr, "cannot open the store: " + error);
        // Eight rows with text in the integer field ("12", " 7 "), a number in the string field,
        // integer extremes, -0.0, an empty string and an empty row. These test conversions between
        // kinds on both paths.
        const std::vector<std::vector<std::pair<const char*, Value>>> rows = {
            {{"n", 5}, {"d", 2.5}, {"flag", true}, {"when", Date{1000}}, {"name", "Abs"}, {"dec", 0.5}},
            {{"n", 12}, {"d", -1}, {"flag", false}, {"name", "O'Brien"}},
            {},
            {{"n", "12"}, {"name", "10"}},
            {{"n", " 7 "}, {"name", "9"}},
            {{"n", INT64_MAX}, {"d", 1e300}, {"name", 7}},
            {{"n", INT64_MIN}, {"d", -0.0}, {"name", "Zo\xc3\xab"}},
            {{"name", ""}, {"d", 0.1}, {"when", Date{-1.5}}, {"flag", true}},
        };
        for (const auto& values : rows) {
            auto object = writer->insert("Row");
            for (const auto& [key, value] : values)
                object->setValueForKey(key, value);
        }
        check(writer->save(&error), "cannot save the rows: " + error);
        writer.reset();
        // The writer is dropped and the store opened again, so the context reads the rows as they
        // were saved.
        context = store::Context::open(model, path, &error);
        check(context != nullptr, "cannot reopen the store: " + error);
        auto all = context->fetch("Row", nullptr, &error);
        check(all && all->size() == rows.size(), "the rows do not read back");
        objects = *all;
    }
    std::shared_ptr<store::ObjectModel> model;
    std::shared_ptr<store::Context> context;
    std::vector<std::shared_ptr<store::ManagedObject>> objects;
};

} // namespace

void predicateTarget(std::string_view input)
{
    // This is built once per process, and no input writes to it afterwards.
    static Rows rows;
    // These are the argument values every condition is parsed with: integers, texts, a double,
    // nil, a boolean, a date and a number as text.
    static const std::vector<Value> arguments = {Value(12), Value("Abs"), Value(2.5), Value(), Value(true),
                                                 Value(Date{1000}), Value(-3), Value("12")};
    std::string error;
    auto predicate = store::Predicate::parse(input, arguments, &error);
    // A refused input must carry a message, and nothing else is checked for it.
    if (!predicate) {
        check(!error.empty(), "a refused condition without a message");
        return;
    }
    (void)predicate->description();
    // Conditions that do not validate against "Row" are skipped, so only accepted ones are
    // compared.
    if (!predicate->validate(*rows.model->entity("Row")))
        return;
    auto found = rows.context->fetch("Row", predicate.get(), &error);
    check(found.has_value(), "an accepted condition failed to fetch: " + error);
    // Rows are compared as sets of primary keys, so the order SQL returns them in does not matter.
    std::set<std::int64_t> bySql, byEvaluation;
    for (const auto& object : *found)
        bySql.insert(object->objectID().primaryKey);
    // Evaluation runs over the objects fetched once at setup, not over a new fetch.
    for (const auto& object : rows.objects)
        if (predicate->evaluate(*object))
            byEvaluation.insert(object->objectID().primaryKey);
    check(bySql == byEvaluation, "SQL and evaluation found different rows for " + predicate->description());
}

} // namespace fuzz
