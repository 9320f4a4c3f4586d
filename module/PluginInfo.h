// The plug-in's identification record, as GetFileDecInfo hands it to the host.
#pragma once

#include "pomrel.h"

// The module's one FileDecInfo: constant, at the same address for as long as
// the module is loaded.
const FileDecInfo* GetPluginInfo();
