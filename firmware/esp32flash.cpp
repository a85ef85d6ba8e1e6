/*
 * Gives the inert Esp32Flash its behaviour: connecting, flashing and erasing report failure,
 * disconnecting succeeds, and every query reports no port, no connection and kNoTarget.
 */
#include "firmware/esp32flash.h"

bool Esp32Flash::connectEsp(QString) { return false; }
bool Esp32Flash::disconnectEsp() { return true; }
bool Esp32Flash::flashFirmware(QByteArray, qulonglong) { return false; }
bool Esp32Flash::eraseFlash(qulonglong, qulonglong) { return false; }
QString Esp32Flash::espPort() const { return QString(); }
bool Esp32Flash::isBuiltinUsb() const { return false; }
bool Esp32Flash::isEspConnected() const { return false; }
int Esp32Flash::getTarget() const { return kNoTarget; }
