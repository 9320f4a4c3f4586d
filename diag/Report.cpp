#include "Report.h"

#include <stdio.h>  // _snwprintf on Windows

#include "Trace.h"
#include "WideText.h"
#include "dyLog.h"

namespace {

// As long as the log channel's buffer; the trace channel cuts to its own.
const int kReportUnits = 1024;

}  // namespace

void TraceAndLog(LPCWSTR pszFormat, LPCWSTR pszText) {
    WCHAR szMessage[kReportUnits] = {};
    // One unit short of the buffer: a cut message keeps the cleared terminator.
    _snwprintf(szMessage, kReportUnits - 1, pszFormat, pszText);
    TracePrint(WTEXT("%s\r\n"), szMessage);
    LogPrint(WTEXT("%s"), szMessage);
}

void ReportFailedStep(LPCWSTR pszStep) { TraceAndLog(WTEXT("DOZ ERROR::%s Error!"), pszStep); }
