/*
 * Wraps dlopen and dlsym and logs each failure under the library's descriptive name; no destructor
 * closes the handle.
 */
#include "platform/foundation/SharedLibrary.h"

#include "platform/foundation/Log.h"

#include <dlfcn.h>

namespace foundation {

SharedLibrary::SharedLibrary(const char* soname, const char* what)
    : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)), what_(what)
{
    if (!handle_) {
        const char* why = dlerror();
        DIAG("%s %s cannot be opened: %s", what_, soname, why ? why : "unknown");
    }
}

void* SharedLibrary::symbol(const char* name) const
{
    if (!handle_)
        return nullptr;
    void* found = dlsym(handle_, name);
    if (!found)
        DIAG("%s lacks %s", what_, name);
    return found;
}

} // namespace foundation
