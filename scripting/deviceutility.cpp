/*
 * Forwards each call from device-supplied QML to the application's Utility functions, so a device
 * page's engine sees one object whose static invokable methods carry no state of their own. The
 * device-bound requests take the page's QObject, turn it into a ZelkInterface through sessionOf,
 * and answer with a default-constructed result or false when that object is no DeviceSession or
 * has no session. Utility is therefore never handed a null session from here.
 */
#include "scripting/deviceutility.h"

#include "scripting/devicesession.h"
#include "workflows/richtextfilter.h"
#include "workflows/utility.h"

DeviceUtility::DeviceUtility(QObject *parent) : QObject(parent) { }

QString DeviceUtility::versionText() { return Utility::versionText(); }
QString DeviceUtility::fwChangeLog() { return Utility::fwChangeLog(); }
QString DeviceUtility::zelkToolChangeLog() { return Utility::zelkToolChangeLog(); }
bool DeviceUtility::isDarkMode() { return Utility::isDarkMode(); }
QString DeviceUtility::getThemePath() { return Utility::getThemePath(); }
QColor DeviceUtility::getAppQColor(const QString &colorName) { return Utility::getAppQColor(colorName); }
QString DeviceUtility::getAppHexColor(const QString &colorName) { return Utility::getAppHexColor(colorName); }
QString DeviceUtility::uuid2Str(const QByteArray &uuid, bool space) { return Utility::uuid2Str(uuid, space); }
QString DeviceUtility::arr2str(const QByteArray &a) { return Utility::arr2str(a); }
QString DeviceUtility::strCrc32(const QString &str) { return Utility::strCrc32(str); }
bool DeviceUtility::almostEqual(double A, double B, double eps) { return Utility::almostEqual(A, B, eps); }

QString DeviceUtility::md2html(const QString &md)
{
    // The lambda returns every URL unchanged, so Utility::md2html rewrites no link or image source
    // into an address the application would resolve.
    return Utility::md2html(md, [](const QString &url) { return url; });
}

QString DeviceUtility::safeRichText(const QString &html) { return RichTextFilter::sanitize(html); }

bool DeviceUtility::requestFilePermission() { return Utility::requestFilePermission(); }
bool DeviceUtility::hasLocationPermission() { return Utility::hasLocationPermission(); }
bool DeviceUtility::requestBleScanPermission() { return Utility::requestBleScanPermission(); }
bool DeviceUtility::requestBleConnectPermission() { return Utility::requestBleConnectPermission(); }
bool DeviceUtility::isBleScanEnabled() { return Utility::isBleScanEnabled(); }
bool DeviceUtility::hasSerialport() { return Utility::hasSerialport(); }
void DeviceUtility::keepScreenOn(bool on) { Utility::keepScreenOn(on); }
void DeviceUtility::allowScreenRotation(bool enabled) { Utility::allowScreenRotation(enabled); }

bool DeviceUtility::waitSignal(QObject *sender, const QString &signal, int timeoutMs)
{
    return Utility::waitSignal(sender, signal, timeoutMs);
}

void DeviceUtility::sleepWithEventLoop(int timeMs) { Utility::sleepWithEventLoop(timeMs); }

ZelkInterface *DeviceUtility::sessionOf(QObject *zelk)
{
    // qobject_cast gives null both for a null argument and for any object that is not a
    // DeviceSession, such as a plain QtObject passed from QML. Both cases end in nullptr here.
    auto *face = qobject_cast<DeviceSession *>(zelk);
    return face ? face->session() : nullptr;
}

FW_RX_PARAMS DeviceUtility::getFwVersionBlocking(QObject *zelk)
{
    ZelkInterface *session = sessionOf(zelk);
    // Without a session the answer is a default-constructed FW_RX_PARAMS, whatever field values
    // that type sets by default, and no request is sent.
    return session ? Utility::getFwVersionBlocking(session) : FW_RX_PARAMS();
}

FW_RX_PARAMS DeviceUtility::getFwVersionBlockingCan(QObject *zelk, int canId)
{
    ZelkInterface *session = sessionOf(zelk);
    return session ? Utility::getFwVersionBlockingCan(session, canId) : FW_RX_PARAMS();
}

bool DeviceUtility::pingConnectedDevice(QObject *zelk, int timeout)
{
    ZelkInterface *session = sessionOf(zelk);
    // The && short-circuits, so without a session Utility::pingConnectedDevice is never called and
    // no wait of `timeout` takes place.
    return session && Utility::pingConnectedDevice(session, timeout);
}

bool DeviceUtility::isConnectedToHwZelk(QObject *zelk)
{
    ZelkInterface *session = sessionOf(zelk);
    // False both for "not connected to hardware" and for an object that carries no session.
    return session && Utility::isConnectedToHwZelk(session);
}

MC_VALUES DeviceUtility::getMcValuesBlocking(QObject *zelk)
{
    ZelkInterface *session = sessionOf(zelk);
    return session ? Utility::getMcValuesBlocking(session) : MC_VALUES();
}

QVector<int> DeviceUtility::scanCanZelkOnly(QObject *zelk)
{
    ZelkInterface *session = sessionOf(zelk);
    // Without a session this is an empty vector, which QML cannot tell apart from a scan that
    // found no device.
    return session ? Utility::scanCanZelkOnly(session) : QVector<int>();
}
