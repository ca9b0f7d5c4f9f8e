/*
 * Wraps dlopen and dlsym, keeping the loader's handle and the text of the latest failure.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace textdemo {

bool SharedLibrary::Open(std::initializer_list<const char*> sonames)
{
    for (const char* soname : sonames) {
        handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            // The pointer is kept, not a copy, so the caller's string must outlive this object.
            soname_ = soname;
            error_.clear();
            return true;
        }
        const char* error = dlerror();
        error_ = error != nullptr ? error : "cannot open " + std::string(soname);
    }
    return false;
}

void* SharedLibrary::FindSymbol(const char* name)
{
    // glibc takes a null handle as RTLD_DEFAULT and would search the whole program, so dlsym is
    // skipped when nothing is open.
    void* symbol = handle_ != nullptr ? dlsym(handle_, name) : nullptr;
    if (symbol == nullptr) {
        error_ = std::string(soname_ != nullptr ? soname_ : "no library") + " has no " + name;
    }
    return symbol;
}

} // namespace textdemo
