// The one definition of every identifier that the layer's headers declare.
#define INITGUID
#include <guiddef.h>

#include <dshow.h>
#include <dvdmedia.h>
#include <ksmedia.h>
#include <qedit.h>
