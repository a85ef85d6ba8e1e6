#pragma once

#include <QCoreApplication>

class ZelkInterface;

// The single exchanges the setup workflows are made of, each against whatever device the command set
// addresses now: read a configuration and wait for it, write one and wait for the acknowledgement, check
// the firmware. Every step waits at most its own time-out and reports whether the reply came.
class SetupSteps
{
    Q_DECLARE_TR_FUNCTIONS(SetupSteps)

public:
    // A configuration reply and a write acknowledgement, per exchange.
    static constexpr int kConfigTimeoutMs = 4000;
    static constexpr int kAckTimeoutMs = 4000;

    static bool readMcconf(ZelkInterface *zelk);
    static bool readMcconfDefault(ZelkInterface *zelk);
    static bool readAppconf(ZelkInterface *zelk);
    static bool readAppconfDefault(ZelkInterface *zelk);
    // Writes the motor configuration the session holds (without reading it back) and waits for the ack.
    static bool writeMcconf(ZelkInterface *zelk);
    static bool writeAppconf(ZelkInterface *zelk);

    // True when the addressed device answers with a firmware version the session supports; otherwise the
    // "FW Versions" dialog. Unlike the per-id check of the session requests it leaves the addressing
    // alone, so it can run inside a workflow that has switched the target itself.
    static bool firmwareSupported(ZelkInterface *zelk);
    // False only when the addressed device answers and is not a motor controller.
    static bool isMotorController(ZelkInterface *zelk);

    static void showFirmwareDialog(ZelkInterface *zelk);
    static void showReadMcconfDialog(ZelkInterface *zelk);
    static void showWriteMcconfDialog(ZelkInterface *zelk);
};
