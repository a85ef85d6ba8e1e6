/*
 * Scans the CAN bus and keeps both lists, then returns addressing to the connected device before
 * asking whether it is a motor controller, and ends Ok.
 */
#include "workflows/controllerscanjob.h"

ControllerScanJob::ControllerScanJob(ZelkInterface *zelk, QObject *parent) : SetupJob(zelk, parent) { }

void ControllerScanJob::run()
{
    setStatus(tr("Looking for ZELKs on the CAN bus..."));
    scanMotorControllers([this](const QVector<int> &found, const QVector<int> &controllers) {
        m_found = found;
        m_controllers = controllers;
        setProgress(0.9);
        restoreAddressing();
        checkMotorController([this](bool isController) {
            m_connectedIsController = isController;
            complete(JobResult::Ok);
        });
    });
}
