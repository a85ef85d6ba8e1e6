// Platform queries. On a desktop there are no runtime permissions, foreground services or screen
// locks to manage, so these answer the way a fully permitted platform would.

#include "workflows/utility.h"

#include <QQuickWindow>

#include <cmath>

QVariantMap Utility::getSafeAreaMargins(QQuickWindow *window)
{
    // Desktop windows have no notches or rounded corners: nothing of the window is unsafe.
    Q_UNUSED(window)
    return {
        {QStringLiteral("top"), 0},
        {QStringLiteral("bottom"), 0},
        {QStringLiteral("left"), 0},
        {QStringLiteral("right"), 0},
    };
}

bool Utility::almostEqual(double A, double B, double eps)
{
    return std::fabs(A - B) <= std::fmax(std::fmax(std::fabs(A), std::fabs(B)), 1.0) * eps;
}

bool Utility::requestFilePermission() { return true; }

bool Utility::hasLocationPermission() { return true; }

bool Utility::requestBleScanPermission() { return true; }

bool Utility::requestBleConnectPermission() { return true; }

bool Utility::isBleScanEnabled() { return true; }

void Utility::keepScreenOn(bool on) { Q_UNUSED(on) }

void Utility::allowScreenRotation(bool enabled) { Q_UNUSED(enabled) }

void Utility::startGnssForegroundService() { }

void Utility::stopGnssForegroundService() { }

bool Utility::hasSerialport() { return false; }
