/*
 * Both slashes are recognised, but only the backslash is written.
 */
#include "PathSeparator.h"

const WCHAR kPathSeparator = L'\\';

bool IsPathSeparator(WCHAR ch) { return ch == L'\\' || ch == L'/'; }
