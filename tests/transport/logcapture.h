/*
 * Captures, for the whole process, the log messages whose category starts with "zelk.". install()
 * puts handler in place and keeps the handler that was there before, and every message is still
 * passed on to that earlier handler. Tests then read the captured lines through lines(),
 * contains() and count(), and reset them with clear(). The store and its mutex are function-local
 * statics shared by all callers, so captures keep piling up across tests until clear() is called.
 */
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

// Records the messages of the transport categories while still passing them to the previous handler.
// Install from initTestCase(): the test runner sets its own handler before that.
class LogCapture
{
public:
    static void install() { s_previous = qInstallMessageHandler(&LogCapture::handler); }
    static void uninstall() { qInstallMessageHandler(s_previous); }

    static QStringList lines()
    {
        QMutexLocker lock(&mutex());
        // Returns a copy made while the lock is held, so contains() and count() can loop over it
        // without holding the mutex.
        return store();
    }
    static bool contains(const QString &text)
    {
        const QStringList all = lines();
        for (const QString &l : all) {
            if (l.contains(text)) {
                return true;
            }
        }
        return false;
    }
    static int count(const QString &text)
    {
        int n = 0;
        for (const QString &l : lines()) {
            n += l.contains(text) ? 1 : 0;
        }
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
        // A null category is treated as empty and so is never captured, though it is still passed
        // to the previous handler.
        const QString category = QString::fromLatin1(ctx.category ? ctx.category : "");
        if (category.startsWith(QLatin1String("zelk."))) {
            QMutexLocker lock(&mutex());
            store().append(msg);
        }
        if (s_previous) {
            s_previous(type, ctx, msg);
        }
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
    static inline QtMessageHandler s_previous = nullptr;
};
