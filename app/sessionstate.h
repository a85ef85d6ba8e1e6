#pragma once

#include <QString>

// The part of the session's state that the interface shows, as last announced. The session compares a
// fresh snapshot against it and emits one change signal per field that moved, after the field is set.
struct SessionState
{
    bool connected = false;
    QString portName;
    bool firmwareReceived = false;
    bool limitedMode = false;
    QString firmwareText;
    QString hardwareText;
    QString uuid;
    int canTarget = -1;
    double uploadProgress = -1.0;
    QString uploadStatus;
};
