// Included before headers that use DEFINE_GUID, it makes them define the
// identifiers in this translation unit instead of declaring them.
#define INITGUID
#include <guiddef.h>
