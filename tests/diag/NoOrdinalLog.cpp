// A stand-in ivolog.dll that exports a name but nothing at ordinal 1.
#include <windows.h>

extern "C" __attribute__((visibility("default"))) void IvoLogWriteByName(const WCHAR*) {}
