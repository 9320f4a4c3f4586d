// DirectShow result codes and their text.
#pragma once

#include <windows.h>
#include <vfwmsgs.h>

#define MAX_ERROR_TEXT_LEN 160
