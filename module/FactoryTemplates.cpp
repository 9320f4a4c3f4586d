// The module's factory-template table, which the kit's module entry walks.
// Both filters are created directly through CreateInstance by the graph
// assembly; the module never registers them.
#include "FactoryTemplate.h"
#include "GetFrameFilter.h"
#include "GetFrameRender.h"
#include "WideText.h"

namespace {

const AMOVIESETUP_MEDIATYPE kAnyType = {&GUID_NULL, &GUID_NULL};

const AMOVIESETUP_PIN kGetFramePins[] = {
    {WTEXT("Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, NULL, 1, &kAnyType},
    {WTEXT("Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, NULL, 1, &kAnyType},
};
const AMOVIESETUP_FILTER kGetFrameSetup = {&CLSID_GetFrameFilter, WTEXT("GetFrame Filter"), MERIT_DO_NOT_USE,
                                           2, kGetFramePins};

const AMOVIESETUP_PIN kGetFrameRenderPins[] = {
    {WTEXT("Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, NULL, 1, &kAnyType},
};
const AMOVIESETUP_FILTER kGetFrameRenderSetup = {&CLSID_GetFrameRender, WTEXT("GetFrame Render"),
                                                 MERIT_DO_NOT_USE, 1, kGetFrameRenderPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {WTEXT("GetFrame Filter"), &CLSID_GetFrameFilter, CGetFrameFilter::CreateInstance, NULL, &kGetFrameSetup},
    {WTEXT("GetFrame Render"), &CLSID_GetFrameRender, CGetFrameRender::CreateInstance, NULL,
     &kGetFrameRenderSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
