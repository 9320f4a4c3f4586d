#include "PluginInfo.h"

namespace {

// "DSHW" is not terminated; the name is zero-padded to the end of its field.
const FileDecInfo s_fileDecInfo = {{'D', 'S', 'H', 'W'}, "DirectShow File Decoder"};

}  // namespace

const FileDecInfo* GetPluginInfo() { return &s_fileDecInfo; }
