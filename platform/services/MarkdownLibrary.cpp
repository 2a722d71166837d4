// The Markdown parser (libcmark) is opened when a text is first converted,
// not linked into every start. The converter calls cmark as declared in its
// header; the functions it calls are these, each handing on to the opened
// library. When the library cannot be opened, parsing gives no document and
// every other call answers as for no node.
#include "platform/foundation/SharedLibrary.h"

#include <cmark.h>

#ifndef ZELVO_CMARK_SONAME
// The library's file name can be set at build time; this one is used only when none is.
#define ZELVO_CMARK_SONAME "libcmark.so.0.30.2"
#endif

// Every cmark function the converter uses is listed once here; the macro expands the list into the
// table's slots and into their lookups, so a new function needs a line here and a wrapper below.
#define ZELVO_CMARK_FUNCTIONS(X)                                                                                    \
    X(cmark_parse_document)                                                                                         \
    X(cmark_node_free)                                                                                              \
    X(cmark_node_get_type)                                                                                          \
    X(cmark_node_get_literal)                                                                                       \
    X(cmark_node_get_heading_level)                                                                                 \
    X(cmark_node_get_list_type)                                                                                     \
    X(cmark_node_get_list_start)                                                                                    \
    X(cmark_node_parent)                                                                                            \
    X(cmark_node_previous)                                                                                          \
    X(cmark_iter_new)                                                                                               \
    X(cmark_iter_next)                                                                                              \
    X(cmark_iter_get_node)                                                                                          \
    X(cmark_iter_reset)                                                                                             \
    X(cmark_iter_free)

namespace {

struct CmarkApi {
// Each slot takes the pointer type of the function as cmark.h declares it, so each call through it
// uses the declared signature.
#define ZELVO_CMARK_SLOT(name) decltype(&::name) name = nullptr;
    ZELVO_CMARK_FUNCTIONS(ZELVO_CMARK_SLOT)
#undef ZELVO_CMARK_SLOT
    bool available = false;
};

CmarkApi load()
{
    CmarkApi a;
    // Static, so the library stays open for the life of the process and the resolved pointers
    // remain valid after load returns.
    static const foundation::SharedLibrary library(ZELVO_CMARK_SONAME, "Text: the Markdown parser");
    if (!library.isOpen())
        return a;
    bool all = true;
// resolve runs before the &&, so every name is looked up even after one has failed.
#define ZELVO_CMARK_RESOLVE(name) all = library.resolve(#name, a.name) && all;
    ZELVO_CMARK_FUNCTIONS(ZELVO_CMARK_RESOLVE)
#undef ZELVO_CMARK_RESOLVE
    if (!all)
        return CmarkApi{};
    // Reached only when every name resolved; a partial set is discarded, so no slot is null while
    // available is true.
    a.available = true;
    return a;
}

// The library, opened by the first call; nothing when it cannot be opened.
const CmarkApi* opened()
{
    // Loaded by the first caller from any thread; the outcome, failure included, holds for the
    // rest of the process and is never retried.
    static const CmarkApi loaded = load();   // thread-safe, once
    return loaded.available ? &loaded : nullptr;
}

} // namespace

extern "C" {

cmark_node* cmark_parse_document(const char* buffer, size_t len, int options)
{
    const CmarkApi* a = opened();
    // No library means no document, which the converter takes as an empty result.
    return a ? a->cmark_parse_document(buffer, len, options) : nullptr;
}

void cmark_node_free(cmark_node* node)
{
    // A null node returns without opening the library.
    if (const CmarkApi* a = node ? opened() : nullptr)
        a->cmark_node_free(node);
}

cmark_node_type cmark_node_get_type(cmark_node* node)
{
    const CmarkApi* a = opened();
    // CMARK_NODE_NONE matches no element and no block kind the converter handles.
    return a ? a->cmark_node_get_type(node) : CMARK_NODE_NONE;
}

const char* cmark_node_get_literal(cmark_node* node)
{
    const CmarkApi* a = opened();
    return a ? a->cmark_node_get_literal(node) : nullptr;
}

int cmark_node_get_heading_level(cmark_node* node)
{
    const CmarkApi* a = opened();
    return a ? a->cmark_node_get_heading_level(node) : 0;
}

cmark_list_type cmark_node_get_list_type(cmark_node* node)
{
    const CmarkApi* a = opened();
    // CMARK_NO_LIST fails the ordered-list test, so an item's marker becomes a bullet.
    return a ? a->cmark_node_get_list_type(node) : CMARK_NO_LIST;
}

int cmark_node_get_list_start(cmark_node* node)
{
    const CmarkApi* a = opened();
    return a ? a->cmark_node_get_list_start(node) : 0;
}

cmark_node* cmark_node_parent(cmark_node* node)
{
    const CmarkApi* a = opened();
    return a ? a->cmark_node_parent(node) : nullptr;
}

cmark_node* cmark_node_previous(cmark_node* node)
{
    const CmarkApi* a = opened();
    return a ? a->cmark_node_previous(node) : nullptr;
}

cmark_iter* cmark_iter_new(cmark_node* root)
{
    const CmarkApi* a = opened();
    return a ? a->cmark_iter_new(root) : nullptr;
}

cmark_event_type cmark_iter_next(cmark_iter* iter)
{
    const CmarkApi* a = opened();
    // DONE ends the converter's walks at once.
    return a ? a->cmark_iter_next(iter) : CMARK_EVENT_DONE;
}

cmark_node* cmark_iter_get_node(cmark_iter* iter)
{
    const CmarkApi* a = opened();
    return a ? a->cmark_iter_get_node(iter) : nullptr;
}

void cmark_iter_reset(cmark_iter* iter, cmark_node* current, cmark_event_type event)
{
    // Skipped for a null iterator, without opening the library.
    if (const CmarkApi* a = iter ? opened() : nullptr)
        a->cmark_iter_reset(iter, current, event);
}

void cmark_iter_free(cmark_iter* iter)
{
    if (const CmarkApi* a = iter ? opened() : nullptr)
        a->cmark_iter_free(iter);
}

} // extern "C"
