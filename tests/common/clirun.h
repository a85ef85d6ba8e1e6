#pragma once

// Runs zelk-cli in-process with its output and errors captured, as the tool's tests do.

#include "tools/cli/cli.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

struct CliResult
{
    int code = -1;
    QString out;
    QString err;
};

inline CliResult runCli(const QStringList &args)
{
    CliResult r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    ZelkCli cli(out, err);
    r.code = cli.run(QStringList{QStringLiteral("zelk-cli")} + args);
    out.flush();
    err.flush();
    return r;
}
