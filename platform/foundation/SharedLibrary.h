#pragma once

// A system library opened when first needed (dlopen), its symbols kept out of
// the program's namespace. It stays open for the process's life: threads of
// its own may still be running while the process ends.
namespace foundation {

class SharedLibrary {
public:
    // Opens `soname`. `what` names it in the log ("Network: the transfer
    // library"): one line when it cannot be opened, one for each function it
    // lacks.
    SharedLibrary(const char* soname, const char* what);

    bool isOpen() const { return handle_ != nullptr; }

    // Points `slot` at the library's function `name`; false (and `slot`
    // null) when it has none or the library is not open.
    template <class Function>
    bool resolve(const char* name, Function& slot) const
    {
        slot = reinterpret_cast<Function>(symbol(name));
        return slot != nullptr;
    }

private:
    void* symbol(const char* name) const;

    void* handle_ = nullptr;
    const char* what_;
};

} // namespace foundation
