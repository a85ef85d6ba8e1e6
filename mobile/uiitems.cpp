/*
 * Registers the application's own drawing and log review types with QML, each under its module URI
 * at version 1.0.
 */
#include "mobile/uiitems.h"

#include "app/logindex.h"
#include "app/logplotsource.h"
#include "app/logreview.h"
#include "mobile/gaugearc.h"
#include "mobile/logtrackitem.h"
#include "mobile/rtplotdata.h"
#include "mobile/rtplotitem.h"
#include "mobile/viewportgate.h"

#include <QtQml/qqml.h>

void registerUiItems()
{
    // The static flag turns every call after the first into a no-op, so each type is registered
    // only once per process.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // A QML document must import one of these URIs at 1.0 to create the type registered under it.
    qmlRegisterType<GaugeArc>("Drommel.zelk.gaugearc", 1, 0, "GaugeArc");
    qmlRegisterType<RtPlotData>("Drommel.zelk.rtplot", 1, 0, "RtPlotData");
    qmlRegisterType<RtPlotItem>("Drommel.zelk.rtplot", 1, 0, "RtPlotItem");
    qmlRegisterType<LogReview>("Drommel.zelk.logreview", 1, 0, "LogReview");
    qmlRegisterType<LogIndex>("Drommel.zelk.logreview", 1, 0, "LogIndex");
    qmlRegisterType<LogTrackItem>("Drommel.zelk.logreview", 1, 0, "LogTrackItem");
    qmlRegisterType<LogPlotSource>("Drommel.zelk.logreview", 1, 0, "LogPlotSource");
    qmlRegisterType<ViewportGate>("Drommel.zelk.viewportgate", 1, 0, "ViewportGate");
}
