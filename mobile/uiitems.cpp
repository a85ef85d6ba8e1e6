#include "mobile/uiitems.h"

#include "mobile/gaugearc.h"
#include "mobile/rtplotdata.h"
#include "mobile/rtplotitem.h"
#include "mobile/viewportgate.h"

#include <QtQml/qqml.h>

void registerUiItems()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterType<GaugeArc>("Drommel.zelk.gaugearc", 1, 0, "GaugeArc");
    qmlRegisterType<RtPlotData>("Drommel.zelk.rtplot", 1, 0, "RtPlotData");
    qmlRegisterType<RtPlotItem>("Drommel.zelk.rtplot", 1, 0, "RtPlotItem");
    qmlRegisterType<ViewportGate>("Drommel.zelk.viewportgate", 1, 0, "ViewportGate");
}
