// Messages that go to both channels at once.
#pragma once

#include <windows.h>

// Formats pszFormat with one text argument and writes the result to the trace
// channel with "\r\n" after it and to the log channel as it is.
void TraceAndLog(LPCWSTR pszFormat, LPCWSTR pszText);

// Names a failed step on both channels: "DOZ ERROR::<step> Error!".
void ReportFailedStep(LPCWSTR pszStep);
