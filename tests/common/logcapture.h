#pragma once

// Records log messages so tests can check the fixed diagnostic texts, that a password never reaches the
// log, or that nothing was logged at all. Messages still reach the previous handler.
//
// Two ways to use it: an instance records, while it lives, the warnings of any category in `messages` (logged() searches them);
// install() (from initTestCase(): the test runner sets its own handler before that) records every
// message of the application's "zelk.*" categories for lines(), contains() and count().

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture
{
public:
    LogCapture()
    {
        m_previous = qInstallMessageHandler(&LogCapture::handler);
        current() = this;
    }
    ~LogCapture()
    {
        current() = nullptr;
        qInstallMessageHandler(m_previous);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Warnings and worse logged while this instance lives.
    QStringList messages;
    QString joined() const { return messages.join(QLatin1Char('\n')); }
    bool logged(const QString &text) const { return joined().contains(text); }

    static void install() { previous() = qInstallMessageHandler(&LogCapture::handler); }
    static void uninstall() { qInstallMessageHandler(previous()); }
    static QStringList lines()
    {
        QMutexLocker lock(&mutex());
        return store();
    }
    static bool contains(const QString &text) { return count(text) > 0; }
    static int count(const QString &text)
    {
        int n = 0;
        const QStringList all = lines();
        for (const QString &l : all)
            n += l.contains(text) ? 1 : 0;
        return n;
    }
    static void clear()
    {
        QMutexLocker lock(&mutex());
        store().clear();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
    {
        const QString category = QString::fromLatin1(ctx.category ? ctx.category : "");
        if (category.startsWith(QLatin1String("zelk."))) {
            QMutexLocker lock(&mutex());
            store().append(msg);
        }
        if (LogCapture *instance = current()) {
            if (type >= QtWarningMsg)
                instance->messages.append(msg);
            if (instance->m_previous)
                instance->m_previous(type, ctx, msg);
        } else if (previous()) {
            previous()(type, ctx, msg);
        }
    }
    static LogCapture *&current()
    {
        static LogCapture *c = nullptr;
        return c;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler p = nullptr;
        return p;
    }
    static QStringList &store()
    {
        static QStringList s;
        return s;
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }

    QtMessageHandler m_previous = nullptr;
};
