// The module boundary: every export of pomrel, each a few lines over the
// subsystems. Windows: pomrel.def gives the ordinals; Linux: pomrel.map keeps
// everything else local.
#include "ExportOrdinal.h"
#include "PluginInfo.h"

// Ordinal 1, also by name: the plug-in's identification record.
POMREL_EXTERN_C POMREL_EXPORT const FileDecInfo* POMREL_CDECL GetFileDecInfo(void) { return GetPluginInfo(); }
POMREL_MODULE_ORDINAL(1, GetFileDecInfo);
