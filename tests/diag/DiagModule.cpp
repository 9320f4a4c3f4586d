// A library that holds the diagnostics, as pomrel.so does, so that a test can
// place it in a folder other than the program's.
#include "WideText.h"
#include "dyLog.h"

extern "C" __attribute__((visibility("default"))) void DiagModuleLog(const char16_t* pszText) {
    LogPrint(WTEXT("%s"), pszText);
}
