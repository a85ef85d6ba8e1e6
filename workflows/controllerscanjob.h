#pragma once

#include "workflows/setupjob.h"

// The motor controllers on the CAN bus behind the connected device, as the setup wizards list them: the
// CAN ids the connected device reports, of which those answering as a motor controller (or not answering)
// are kept, and whether the connected device itself is a motor controller. Ends Ok once every device was
// asked; Disconnected or Cancelled otherwise.
class ControllerScanJob : public SetupJob
{
    Q_OBJECT
    // Motor controllers on the bus, in the order the connected device reported them.
    Q_PROPERTY(QVector<int> controllers READ controllers NOTIFY runningChanged)
    // Every CAN id the connected device reported.
    Q_PROPERTY(QVector<int> found READ found NOTIFY runningChanged)
    // False only when the connected device answered and is not a motor controller.
    Q_PROPERTY(bool connectedIsController READ connectedIsController NOTIFY runningChanged)

public:
    explicit ControllerScanJob(ZelkInterface *zelk, QObject *parent = nullptr);

    QVector<int> controllers() const { return m_controllers; }
    QVector<int> found() const { return m_found; }
    bool connectedIsController() const { return m_connectedIsController; }

protected:
    void run() override;

private:
    QVector<int> m_controllers;
    QVector<int> m_found;
    bool m_connectedIsController = true;
};
