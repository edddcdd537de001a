#pragma once

#include "web/API_Adaptor.h"

/** Puts the web client's process-wide state where a new process has it, so a test of the
    calls made once per process passes whichever tests ran before it in the same process. */
struct ApiAdaptorProbe
{
    static void forgetCallsMadeOncePerProcess()
    {
        API_Adaptor::sessionStarted = false;
        API_Adaptor::crashReportSent = false;
    }
};
