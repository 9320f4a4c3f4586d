// WTEXT of a macro's value (WTEXT pastes its argument unexpanded).
#pragma once

#include "WideText.h"

#define POMREL_WIDEN(s) WTEXT(s)
