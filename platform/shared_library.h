#pragma once
// A shared library loaded when it is first needed, not with the program:
// one that brings large dependencies of its own (a HEIF decoder's codecs)
// costs a program that never reads such a file nothing.
namespace pivora {

// The library by its file name ("libheif.so.1"), loaded once and kept for
// the life of the program; null when it cannot be loaded.
void* loadSharedLibrary(const char* name);
// A function or object of a loaded library; null when it has none.
void* sharedLibrarySymbol(void* library, const char* symbol);

}  // namespace pivora
