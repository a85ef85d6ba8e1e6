#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

// Result of the BLDC parameter detection (reply 24).
struct bldc_detect
{
    Q_GADGET
    Q_PROPERTY(double cycle_int_limit MEMBER cycle_int_limit)
    Q_PROPERTY(double bemf_coupling_k MEMBER bemf_coupling_k)
    Q_PROPERTY(QVector<int> hall_table MEMBER hall_table)
    Q_PROPERTY(int hall_res MEMBER hall_res)

public:
    double cycle_int_limit = 0.0;
    double bemf_coupling_k = 0.0;
    QVector<int> hall_table;
    int hall_res = 0;
};

// LispBM runtime statistics (reply 134).
struct LISP_STATS
{
    Q_GADGET
    Q_PROPERTY(double cpu_use MEMBER cpu_use)
    Q_PROPERTY(double heap_use MEMBER heap_use)
    Q_PROPERTY(double mem_use MEMBER mem_use)
    Q_PROPERTY(double stack_use MEMBER stack_use)
    Q_PROPERTY(QString done_ctx_r MEMBER done_ctx_r)

public:
    double cpu_use = 0.0;
    double heap_use = 0.0;
    double mem_use = 0.0;
    double stack_use = 0.0;
    QString done_ctx_r;
    // Global number bindings of the script: name and value.
    QVector<QPair<QString, double>> bindings;
};

// Encoder detection result (replies 27 and 57).
struct ENCODER_DETECT_RES
{
    Q_GADGET
    Q_PROPERTY(double offset MEMBER offset)
    Q_PROPERTY(double ratio MEMBER ratio)
    Q_PROPERTY(bool inverted MEMBER inverted)
    Q_PROPERTY(bool detect_rx MEMBER detect_rx)

public:
    double offset = 0.0;
    double ratio = 0.0;
    bool inverted = false;
    // True when the record comes from a received reply.
    bool detect_rx = false;
};

// One entry of a device directory listing (reply 140).
struct FILE_LIST_ENTRY
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(bool isDir MEMBER isDir)
    Q_PROPERTY(int size MEMBER size)

public:
    QString name;
    bool isDir = false;
    int size = 0;
};

// A script package: LispBM code, optional QML interface and descriptions.
struct ZelkPackage
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString description MEMBER description)
    Q_PROPERTY(QString description_md MEMBER description_md)
    Q_PROPERTY(QByteArray lispData MEMBER lispData)
    Q_PROPERTY(QString qmlFile MEMBER qmlFile)
    Q_PROPERTY(QString pkgDescQml MEMBER pkgDescQml)
    Q_PROPERTY(bool qmlIsFullscreen MEMBER qmlIsFullscreen)
    Q_PROPERTY(bool isLibrary MEMBER isLibrary)
    Q_PROPERTY(bool loadOk MEMBER loadOk)
    Q_PROPERTY(QByteArray compressedData MEMBER compressedData)

public:
    QString name;
    QString description;
    QString description_md;
    QByteArray lispData;
    QString qmlFile;
    QString pkgDescQml;
    bool qmlIsFullscreen = false;
    bool isLibrary = false;
    bool loadOk = false;
    QByteArray compressedData;
};

// A serial port. The phone has none; the record keeps the interface shared with other builds.
struct VSerialInfo_t
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString systemPath MEMBER systemPath)
    Q_PROPERTY(bool isZelk MEMBER isZelk)
    Q_PROPERTY(bool isEsp MEMBER isEsp)

public:
    QString name;
    QString systemPath;
    bool isZelk = false;
    bool isEsp = false;
};

// Input of setChukData; not a gadget.
struct chuck_data
{
    int js_x = 0;
    int js_y = 0;
    int acc_x = 0;
    int acc_y = 0;
    int acc_z = 0;
    bool bt_c = false;
    bool bt_z = false;
};

Q_DECLARE_METATYPE(bldc_detect)
Q_DECLARE_METATYPE(LISP_STATS)
Q_DECLARE_METATYPE(ENCODER_DETECT_RES)
Q_DECLARE_METATYPE(FILE_LIST_ENTRY)
Q_DECLARE_METATYPE(ZelkPackage)
Q_DECLARE_METATYPE(VSerialInfo_t)
