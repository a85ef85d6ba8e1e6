#pragma once

#include "workflows/utility.h"

#include <QObject>

class DemoDevice;
class QQmlApplicationEngine;
class QQuickWindow;
class ZelkInterface;

// Registers the "ZelkIf", "Utility" and "ParamTrackers" singletons (once per process).
void registerUiSingletons();

// Holds the QML engine of the user interface: registers the "ZelkIf" and "Utility" singletons and
// loads the main document. Destroying the holder destroys the engine and with it both singletons.
class QmlUi : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kMainDocument = "qrc:/mobile/main.qml";

    explicit QmlUi(QObject *parent = nullptr);
    ~QmlUi() override;

    // Creates the engine if needed, registers the singletons and loads the main document. True when
    // the engine has a root object afterwards.
    bool startUi();
    // Shows or hides the main window (the engine's first root object, when it is a window).
    void setWindowVisible(bool visible);

    // Drops the engine's cached components, so that QML read from a device again is compiled anew.
    Q_INVOKABLE void clearQmlCache();

    QQmlApplicationEngine *engine() const { return m_engine; }
    // The engine's first root object when it is a window, else null.
    QQuickWindow *mainWindow() const;
    // The "ZelkIf" session the engine created (or creates now), or null without an engine.
    ZelkInterface *session() const;
    // The built-in demo device, offered to the documents as "demoDevice"; it starts on first use.
    DemoDevice *demoDevice() const { return m_demo; }

private:
    QQmlApplicationEngine *m_engine = nullptr;
    Utility m_util;
    DemoDevice *m_demo;
};
