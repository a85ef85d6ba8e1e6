// terminal: one command on the device's terminal and everything it prints in answer.

#include "tools/cli/cli.h"

#include "app/zelkinterface.h"
#include "protocol/commands.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/clisession.h"
#include "tools/cli/cliwait.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

int ZelkCli::runTerminal()
{
    if (!m_session->commandAllowed(COMM_TERMINAL_CMD))
        return refuseLimited(tr("terminal"));
    Commands *commands = m_session->zelk()->commands();

    // The answer may come as several prints; it ends when the device has been quiet for a moment.
    QString output;
    QElapsedTimer clock;
    clock.start();
    int waitMs = kTerminalReplyTimeoutMs;
    bool first = true;
    // The first print may take up to kTerminalReplyTimeoutMs; after it, each further print must
    // follow within kTerminalQuietMs, and the first wait that runs out ends the answer.
    // kTerminalMaxMs caps the whole read even if the device never falls quiet.
    while (clock.elapsed() < kTerminalMaxMs) {
        CliWait wait(waitMs);
        // Each print is kept as a line of its own, since a missing trailing newline is added:
        // prints of "a" and "b\n" give "a\nb\n".
        connect(commands, &Commands::printReceived, wait.context(), [&](const QString &text) {
            output += text;
            if (!text.endsWith(QLatin1Char('\n')))
                output += QLatin1Char('\n');
            wait.finish();
        });
        // Sent only once, after the first handler is connected, so the earliest reply cannot be
        // missed.
        if (first)
            commands->sendTerminalCmd(m_options.terminalCommand);
        if (!wait.exec())
            break;
        first = false;
        waitMs = kTerminalQuietMs;
    }
    if (output.isEmpty()) {
        return fail(CliTimeout, tr("no answer to the terminal command from %1").arg(m_session->describeTarget()));
    }

    if (m_options.json) {
        QJsonObject obj;
        obj.insert(QStringLiteral("command"), m_options.terminalCommand);
        obj.insert(QStringLiteral("output"), output);
        printJson(QJsonDocument(obj));
    } else {
        m_out << output;
        m_out.flush();
    }
    return CliOk;
}
