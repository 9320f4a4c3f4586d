// Linked into every fuzz target of the fuzz configuration, which links clang's
// sanitizer runtime as a shared library (the module's libraries need it): the
// engine's C++ runtime then comes first in the program's list of libraries,
// which is harmless, since neither replaces malloc.
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }
