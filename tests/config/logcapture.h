#pragma once

// Collects the warnings logged while it lives, so tests can check the fixed diagnostic texts
// (and that nothing was logged at all).

#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture
{
public:
    LogCapture()
    {
        m_previous = qInstallMessageHandler(&LogCapture::handler);
        instance() = this;
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList messages;
    QString joined() const { return messages.join(QLatin1Char('\n')); }
    bool contains(const QString &text) const { return joined().contains(text); }

private:
    static LogCapture *&instance()
    {
        static LogCapture *current = nullptr;
        return current;
    }
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &msg)
    {
        if (instance() && type >= QtWarningMsg) {
            instance()->messages.append(msg);
        }
    }
    QtMessageHandler m_previous = nullptr;
};
