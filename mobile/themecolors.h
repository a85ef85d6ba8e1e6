#pragma once

#include <QObject>
#include <QVariantMap>

// The theme's colour table for the application's own pages: the `Theme` document binds its colour
// properties to the table of the mode it shows, so that switching the mode re-colours every page.
// The table is the one start-up installs for the named look-ups of device-supplied QML.
class ThemeColors : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// Colour name -> colour of the dark or light theme.
    Q_INVOKABLE static QVariantMap colors(bool dark);
};
