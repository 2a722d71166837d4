// The HTML parser (libgumbo) is opened when a page is first parsed, not
// linked into every start. The web view calls gumbo as declared in its
// header; the functions it calls are these, each handing on to the opened
// library. When the library cannot be opened, parsing gives no document.
#include "platform/foundation/SharedLibrary.h"

#include <gumbo.h>

#ifndef ZELVO_GUMBO_SONAME
#define ZELVO_GUMBO_SONAME "libgumbo.so.1"
#endif

namespace {

struct GumboApi {
    decltype(&::gumbo_parse_with_options) parseWithOptions = nullptr;
    decltype(&::gumbo_destroy_output) destroyOutput = nullptr;
    decltype(&::gumbo_get_attribute) getAttribute = nullptr;
    const GumboOptions* defaults = nullptr;   // the library's own kGumboDefaultOptions
    bool available = false;
};

GumboApi load()
{
    GumboApi a;
    static const foundation::SharedLibrary library(ZELVO_GUMBO_SONAME, "Web view: the HTML parser");
    if (!library.isOpen())
        return a;
    bool all = library.resolve("gumbo_parse_with_options", a.parseWithOptions);
    all = library.resolve("gumbo_destroy_output", a.destroyOutput) && all;
    all = library.resolve("gumbo_get_attribute", a.getAttribute) && all;
    all = library.resolve("kGumboDefaultOptions", a.defaults) && all;
    if (!all)
        return GumboApi{};
    a.available = true;
    return a;
}

// The library, opened by the first call; nothing when it cannot be opened.
const GumboApi* opened()
{
    static const GumboApi loaded = load();   // thread-safe, once
    return loaded.available ? &loaded : nullptr;
}

} // namespace

extern "C" {

// Stands for the library's defaults, which only the opened library knows:
// passed to a call below, the library's own are handed on instead.
const GumboOptions kGumboDefaultOptions{};

GumboOutput* gumbo_parse_with_options(const GumboOptions* options, const char* buffer, size_t buffer_length)
{
    const GumboApi* a = opened();
    if (!a)
        return nullptr;
    return a->parseWithOptions(options == &kGumboDefaultOptions ? a->defaults : options, buffer, buffer_length);
}

void gumbo_destroy_output(const GumboOptions* options, GumboOutput* output)
{
    const GumboApi* a = output ? opened() : nullptr;
    if (a)
        a->destroyOutput(options == &kGumboDefaultOptions ? a->defaults : options, output);
}

GumboAttribute* gumbo_get_attribute(const GumboVector* attrs, const char* name)
{
    const GumboApi* a = opened();
    return a ? a->getAttribute(attrs, name) : nullptr;
}

} // extern "C"
