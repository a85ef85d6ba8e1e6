// zelk-sim: a bus of emulated controllers on TCP, UDP and optionally a TCP hub.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>

#include "simulator/simbus.h"
#include "simulator/simlogging.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "wire/passwordfile.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelk-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Device simulator: emulated motor controllers, BMS, IO boards and power switches on one CAN bus."));
    parser.addHelpOption();
    const QCommandLineOption hostOpt("host", "Address to listen on (default 127.0.0.1).", "address", "127.0.0.1");
    // For both ports, 0 lets the system pick a free port and any negative value skips that socket;
    // text that is not a number parses as 0.
    const QCommandLineOption tcpOpt("tcp-port", "TCP port (default 65102, 0 = any free port, -1 = no TCP).", "port",
                                    QString::number(SimServer::kDefaultPort));
    const QCommandLineOption udpOpt("udp-port", "UDP port (default 65102, 0 = any free port, -1 = no UDP).", "port",
                                    QString::number(SimServer::kDefaultPort));
    const QCommandLineOption scenarioOpt("scenario", "Scenario JSON file (default: the built-in demo bus).", "file");
    const QCommandLineOption printScenarioOpt("print-default-scenario", "Print the built-in scenario and exit.");
    const QCommandLineOption hubOpt("hub", "Register with a TCP hub as a device.", "host:port");
    const QCommandLineOption hubIdOpt("hub-id", "Device id at the hub.", "id");
    const QCommandLineOption hubPassFileOpt("hub-pass-file", "File whose first line is the hub password.", "file");
    const QCommandLineOption eventsOpt("events", "Append every received request to FILE as JSON lines.", "file");
    parser.addOptions(
        {hostOpt, tcpOpt, udpOpt, scenarioOpt, printScenarioOpt, hubOpt, hubIdOpt, hubPassFileOpt, eventsOpt});
    // process() itself prints help or a parse error and ends the process in those cases.
    parser.process(app);

    QTextStream err(stderr);
    // Checked before anything is loaded or bound, so printing needs no valid scenario or port.
    if (parser.isSet(printScenarioOpt)) {
        QTextStream(stdout) << SimScenario::defaultScenarioJson();
        return 0;
    }

    SimBus bus;
    QString error;
    // Either loader fills the bus with the scenario's devices or returns false with error set.
    const bool loaded = parser.isSet(scenarioOpt) ? SimScenario::loadFile(parser.value(scenarioOpt), &bus, &error)
                                                  : SimScenario::load(SimScenario::defaultScenarioJson(), &bus, &error);
    if (!loaded) {
        err << "zelk-sim: " << error << Qt::endl;
        return 1;
    }

    // Declared outside the branch so the file stays open for as long as the logging lambda below
    // can run.
    QFile events;
    if (parser.isSet(eventsOpt)) {
        events.setFileName(parser.value(eventsOpt));
        if (!events.open(QIODevice::WriteOnly | QIODevice::Append)) {
            err << "zelk-sim: cannot write " << events.fileName() << Qt::endl;
            return 1;
        }
        // One compact JSON object per line, flushed at once so the log can be read while the
        // simulator runs.
        QObject::connect(&bus, &SimBus::requestLogged, &app, [&events](const SimRequest &req) {
            events.write(QJsonDocument(req.toJson()).toJson(QJsonDocument::Compact));
            events.write("\n");
            events.flush();
        });
    }

    SimServer server(&bus);
    // Text that is not an address gives a null address.
    const QHostAddress host(parser.value(hostOpt));
    if (host.isNull()) {
        err << "zelk-sim: invalid address " << parser.value(hostOpt) << Qt::endl;
        return 1;
    }
    const int tcpPort = parser.value(tcpOpt).toInt();
    const int udpPort = parser.value(udpOpt).toInt();
    if (tcpPort >= 0 && !server.listenTcp(host, quint16(tcpPort))) {
        err << "zelk-sim: TCP: " << server.errorString() << Qt::endl;
        return 1;
    }
    if (udpPort >= 0 && !server.bindUdp(host, quint16(udpPort))) {
        err << "zelk-sim: UDP: " << server.errorString() << Qt::endl;
        return 1;
    }

    if (parser.isSet(hubOpt)) {
        const QString hub = parser.value(hubOpt);
        // The port follows the last colon, so "hub.local:7000" gives host "hub.local" and port
        // 7000. A missing colon, or one at the start (":7000"), leaves portOk false, and a port
        // outside 1..65535 is refused as well.
        const int colon = hub.lastIndexOf(':');
        bool portOk = false;
        const int hubPort = colon > 0 ? hub.mid(colon + 1).toInt(&portOk) : 0;
        if (!portOk || hubPort <= 0 || hubPort > 65535 || !parser.isSet(hubIdOpt)) {
            err << "zelk-sim: --hub needs HOST:PORT and --hub-id" << Qt::endl;
            return 1;
        }
        QString pass;
        QString passError;
        // The password file is optional; without it the hub gets an empty password.
        if (parser.isSet(hubPassFileOpt) && !PasswordFile::read(parser.value(hubPassFileOpt), &pass, &passError)) {
            err << "zelk-sim: " << passError << Qt::endl;
            return 1;
        }
        server.connectToHub(hub.left(colon), quint16(hubPort), parser.value(hubIdOpt), pass);
    }

    QTextStream out(stdout);
    // The ports are read back from the server, so a request for port 0 shows the port actually
    // picked.
    out << "zelk-sim: " << bus.devices().size() << " device(s);";
    if (tcpPort >= 0) {
        out << " TCP " << host.toString() << ":" << server.tcpPort() << ";";
    }
    if (udpPort >= 0) {
        out << " UDP " << host.toString() << ":" << server.udpPort() << ";";
    }
    out << Qt::endl;
    // From here the sockets and the hub connection run on events.
    return app.exec();
}
