// log-summary and log-plot: what a recorded realtime log adds up to, and a picture of its columns. Both
// read the file only and open no connection.

#include "tools/cli/cli.h"

#include "app/logplotsource.h"
#include "app/logsummary.h"
#include "app/logtable.h"
#include "app/plotrenderer.h"
#include "tools/cli/cliexit.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QTextStream>

#include <cmath>

namespace {

// Upper bound in pixels for either side of --size. The lower bounds are 200 wide and 150 high.
constexpr int kMaxPictureSide = 8000;

} // namespace

// Handles log-summary and log-plot from the raw argument list, with no device connection. It
// returns -1 when the first non-option argument is neither command, so the caller handles the
// arguments some other way.
int ZelkCli::runLogReview(const QStringList &arguments)
{
    // The command is the first argument that is not an option.
    QString command;
    // The scan starts at index 1 to skip the program name.
    for (int i = 1; i < arguments.size(); ++i) {
        if (!arguments.at(i).startsWith(QLatin1Char('-'))) {
            command = arguments.at(i);
            break;
        }
    }
    if (command != QLatin1String("log-summary") && command != QLatin1String("log-plot"))
        return -1;
    const bool plot = command == QLatin1String("log-plot");

    QCommandLineParser parser;
    // With this mode, single-dash words count as long options, so "-json" is the same as "--json".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption jsonOpt(QStringLiteral("json"));
    const QCommandLineOption columnsOpt(QStringLiteral("columns"), QString(), QStringLiteral("A,B"));
    const QCommandLineOption outOpt(QStringLiteral("out"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption distanceOpt(QStringLiteral("distance"));
    const QCommandLineOption fromOpt(QStringLiteral("from"), QString(), QStringLiteral("S"));
    const QCommandLineOption toOpt(QStringLiteral("to"), QString(), QStringLiteral("S"));
    const QCommandLineOption sizeOpt(QStringLiteral("size"), QString(), QStringLiteral("WxH"));
    const QCommandLineOption lightOpt(QStringLiteral("light"));
    // Only the chosen command's options are registered. An option of the other command, such as
    // --json with log-plot, makes parsing fail with a usage error.
    if (plot)
        parser.addOptions({columnsOpt, outOpt, distanceOpt, fromOpt, toOpt, sizeOpt, lightOpt});
    else
        parser.addOption(jsonOpt);
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    const QStringList pos = parser.positionalArguments();
    // The positional arguments include the command name itself, so exactly two means the command
    // plus one file.
    if (pos.size() != 2)
        return usageError(tr("%1: give one log file").arg(command));
    const QString file = pos.at(1);

    const std::shared_ptr<LogTable> table = LogTable::fromFile(file);
    // A load error stops the command. Issues that were only summarised are reported on standard
    // error, and the work goes on.
    if (!table->error().isEmpty())
        return fail(CliUsage, table->error());
    if (!table->issueSummary().isEmpty())
        m_err << tr("%1: %2").arg(file, table->issueSummary()) << Qt::endl;

    if (!plot) {
        const LogSummary s = LogSummary::of(*table);
        if (parser.isSet(jsonOpt))
            m_out << QJsonDocument(s.toJson()).toJson(QJsonDocument::Indented);
        else
            m_out << s.toText();
        m_out.flush();
        return CliOk;
    }

    // Rendering needs a QGuiApplication. Under a plain QCoreApplication the plot is refused.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return fail(CliUsage, tr("log-plot: no graphics available to draw with"));
    const QString out = parser.value(outOpt);
    if (out.isEmpty())
        return usageError(tr("log-plot: --out FILE is required"));
    QVariantList columns;
    QStringList names;
    // Empty parts are dropped and names trimmed, so "rpm, ,current" asks for two columns. Without
    // --columns the list is empty, which fails at the check below.
    for (const QString &name : parser.value(columnsOpt).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int c = table->columnIndex(name.trimmed());
        if (c < 0)
            return fail(CliUsage, tr("log-plot: the log has no column \"%1\"; it has %2")
                                      .arg(name.trimmed(), table->columnNames().join(QLatin1Char(','))));
        columns << c;
        names << name.trimmed();
    }
    if (columns.isEmpty())
        return usageError(tr("log-plot: --columns needs at least one column"));

    LogPlotSource source;
    source.setTable(table);
    source.setColumns(columns);
    source.setOverDistance(parser.isSet(distanceOpt));
    PlotPicture pic;
    // The default range covers the whole log on the chosen axis. --from and --to replace either
    // end.
    pic.x0 = source.firstX();
    pic.x1 = source.lastX();
    bool ok = true;
    if (parser.isSet(fromOpt))
        pic.x0 = parser.value(fromOpt).toDouble(&ok);
    // --to is parsed only if --from parsed, so ok reports the first bad number.
    if (ok && parser.isSet(toOpt))
        pic.x1 = parser.value(toOpt).toDouble(&ok);
    if (!ok || !std::isfinite(pic.x0) || !std::isfinite(pic.x1))
        return usageError(tr("log-plot: --from and --to take numbers"));
    // An empty or reversed range becomes one unit wide from x0. For example, --from 50 --to 20
    // draws from 50 to 51.
    if (!(pic.x1 > pic.x0))
        pic.x1 = pic.x0 + 1;
    if (parser.isSet(sizeOpt)) {
        // "1200x800" gives 1200 and 800. A missing or non-numeric part reads as 0, which the
        // bounds below reject.
        const QStringList wh = parser.value(sizeOpt).split(QLatin1Char('x'));
        const int w = wh.value(0).toInt();
        const int h = wh.value(1).toInt();
        if (wh.size() != 2 || w < 200 || h < 150 || w > kMaxPictureSide || h > kMaxPictureSide)
            return usageError(tr("log-plot: --size takes WxH, from 200x150 to %1x%1").arg(kMaxPictureSide));
        pic.size = QSize(w, h);
    }
    // Series indices 0 to n-1 refer to the source's columns in the order given to setColumns,
    // which matches names.
    for (int i = 0; i < columns.size(); ++i)
        pic.series << i;
    pic.names = names;
    pic.xLabel = parser.isSet(distanceOpt) ? tr("distance (km)") : tr("time (s)");
    if (parser.isSet(lightOpt)) {
        pic.background = Qt::white;
        pic.text = QColor(0x20, 0x20, 0x20);
        pic.grid = QColor(0, 0, 0, 40);
    }
    const QImage img = pic.render(source);
    // The image is always written as PNG, whatever the extension of --out.
    if (!img.save(out, "PNG"))
        return fail(CliUsage, tr("log-plot: cannot write %1").arg(out));
    m_out << out << '\n';
    m_out.flush();
    return CliOk;
}
