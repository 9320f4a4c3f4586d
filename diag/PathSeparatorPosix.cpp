/*
 * Here only the slash separates; a backslash is an ordinary name character.
 */
#include "PathSeparator.h"

const WCHAR kPathSeparator = u'/';

bool IsPathSeparator(WCHAR ch) { return ch == u'/'; }
