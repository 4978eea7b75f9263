/*
 * Thin layer over dlopen and dlsym.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace pivora {

// RTLD_NOW makes unresolved symbols fail here, not later.
void* loadSharedLibrary(const char* name) { return ::dlopen(name, RTLD_NOW | RTLD_LOCAL); }

// Null is RTLD_DEFAULT to dlsym on Linux, which would search the whole program.
void* sharedLibrarySymbol(void* library, const char* symbol) {
    return library == nullptr ? nullptr : ::dlsym(library, symbol);
}

}  // namespace pivora
