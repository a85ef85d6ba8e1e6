/*
 * Starts the hub server and runs the event loop until the server reports that it has finished.
 */
#include <QCoreApplication>

#include "transport/hubserverapp.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelk-hub"));
    HubServerApp::logToStandardError();

    HubServerApp server;
    // Queued, so a finished signal sent before exec() starts is still delivered once the loop
    // runs, and it ends that loop.
    QObject::connect(&server, &HubServerApp::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    const int code = server.start(QCoreApplication::arguments());
    if (code != HubServerApp::kRunning) {
        return code;
    }
    return QCoreApplication::exec();
}
