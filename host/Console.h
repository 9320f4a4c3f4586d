// UTF-16 text for the host's narrow output streams.
#pragma once

#include <windows.h>

#include <string>

// pszText as UTF-8; empty for NULL.
std::string ToUtf8(LPCWSTR pszText);
