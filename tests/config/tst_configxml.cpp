/*
 * Checks how ConfigParams reads parameter definitions from a file, a stream or a qCompress'd blob.
 * It also checks how it reports failures through xmlStatus() and the log, and how it writes and
 * reads value files and base64 LZO value strings. Most cases first load the small definitions file
 * or the motor fixture, then feed hand-written XML through load(), which wraps the bytes in a
 * QXmlStreamReader. LogCapture collects log messages for the checks, and QSignalSpy counts the
 * change signals that a value load emits. Value files go into one temporary directory that
 * initTestCase() has to validate first.
 */
#include <QtTest>

#include <lzo/lzo1x.h>

#include "config/configparams.h"
#include "logcapture.h"
#include "motorfixture.h"
#include "wire/vbytearray.h"

// Each private slot is one Qt Test case, and the _data slots feed rows to the slot of the same
// name. The cases share only m_dir and the definitions file path.
class TestConfigXml : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void loadSmallDefinitions();
    void loadMotorFixture();
    void groupingsFromDocument();
    void rootMissing();
    void unknownTagInParameter();
    void unknownElements_data();
    void unknownElements();
    void malformedXml();
    void absentSectionsKept();
    void repeatedParameterRefused();
    void badNumbers();
    void fileErrors();
    void compressedDefinitions();
    void valueFileRoundTrip();
    void valueFileOrderAndVersion();
    void valueFileDoubles_data();
    void valueFileDoubles();
    void valueFileUrlPrefix();
    void valueFileWrongRoot();
    void valueFileBadEntries();
    void valueFileIgnoresUpdateRule();
    void compressedValuesRoundTrip();
    void compressedValuesBad_data();
    void compressedValuesBad();
    void compressedValuesSizeBound();

private:
    // Holds every file that the value tests write. Each case uses its own file name inside it, so
    // cases never read each other's output.
    QTemporaryDir m_dir;
    // Lets a case build the exact partial, malformed or duplicate document it needs in memory. It
    // returns loadParamDefinitions' own success flag, so a false result always comes from the
    // parser, never from file handling.
    static bool load(ConfigParams &set, const QByteArray &xml)
    {
        QXmlStreamReader r(xml);
        return set.loadParamDefinitions(r);
    }
    // QFINDTESTDATA searches next to the test binary and the source directory, so the cases don't
    // depend on the working directory.
    QString smallDefs() const { return QFINDTESTDATA("data/small_defs.xml"); }
};

void TestConfigXml::initTestCase()
{
    // Test mode points QStandardPaths at test locations, so nothing here touches the user's real
    // settings or data.
    QStandardPaths::setTestModeEnabled(true);
    // Creating the temporary directory can fail. Every case that saves a file depends on it, so
    // the run stops here instead of failing later with misleading open errors.
    QVERIFY(m_dir.isValid());
}

void TestConfigXml::loadSmallDefinitions()
{
    ConfigParams set;
    QVERIFY(set.loadParamDefinitionsFile(smallDefs()));
    QCOMPARE(set.xmlStatus(), QStringLiteral("OK"));
    // Parameters keep the order of the document: 14 are defined, and l_current_max is declared
    // first.
    QCOMPARE(set.getParamOrder().size(), 14);
    QCOMPARE(set.getParamOrder().first(), QStringLiteral("l_current_max"));

    const ConfigParam p = set.getParamCopy(QStringLiteral("l_current_max"));
    QCOMPARE(p.longName, QStringLiteral("Motor Current Max"));
    QCOMPARE(p.type, 1);
    QVERIFY(p.transmittable);
    QCOMPARE(p.description, QStringLiteral("<p>Maximum motor current.</p>"));
    QCOMPARE(p.cDefine, QStringLiteral("MCCONF_L_CURRENT_MAX"));
    QCOMPARE(p.editorDecimalsDouble, 2);
    QCOMPARE(p.maxDouble, 5000.0);
    QCOMPARE(p.valDouble, 60.0);
    QCOMPARE(p.vTxDoubleScale, 1000.0);
    QCOMPARE(p.suffix, QStringLiteral("A"));
    QCOMPARE(p.vTx, 9);

    const ConfigParam r = set.getParamCopy(QStringLiteral("foc_motor_r"));
    QCOMPARE(r.minDouble, -10.0);
    QCOMPARE(r.stepDouble, 0.001);
    QCOMPARE(r.editorScale, 1000.0);
    QVERIFY(r.editAsPercentage);
    QVERIFY(r.showDisplay);
    // The non-ASCII suffix shows that the definitions file is decoded as UTF-8.
    QCOMPARE(r.suffix, QString::fromUtf8(" mΩ"));
    QCOMPARE(r.longName, QStringLiteral("Motor Resistance"));
    QCOMPARE(r.description, QStringLiteral("TODO")); // absent tags keep their defaults

    const ConfigParam u8 = set.getParamCopy(QStringLiteral("i_u8"));
    QCOMPARE(u8.maxInt, 255);
    QCOMPARE(u8.stepInt, 5);
    QCOMPARE(set.getParamEnumNames(QStringLiteral("pwm_mode")),
             QStringList({"Nonsynchronous HISW", "Synchronous", "Bipolar"}));
    QVERIFY(!set.getParamTransmittable(QStringLiteral("b_invert")));
    QCOMPARE(set.getParamQString(QStringLiteral("hw_name")), QString::fromUtf8("Zelk ünit"));
    // String parameters carry a maximum length from their definition, here 20.
    QCOMPARE(set.getParamMaxLen(QStringLiteral("hw_name")), 20);
    QCOMPARE(set.getParamCopy(QStringLiteral("help_intro")).type, 0);
    // Loading definitions never touches the stored config version.
    QCOMPARE(set.getStoredConfigVersion(), -1);
}

void TestConfigXml::loadMotorFixture()
{
    ConfigParams set;
    QVERIFY(load(set, MotorFixture::definitions()));
    // The later compressed-definition case expects the same 209, so changing the fixture means
    // updating both counts.
    QCOMPARE(set.getParamOrder().size(), 209);
    QCOMPARE(set.getParamGroups().size(), 6);
}

void TestConfigXml::groupingsFromDocument()
{
    ConfigParams set;
    QVERIFY(set.loadParamDefinitionsFile(smallDefs()));
    // Group names are stored as written, so "General" and "general" both appear. Lookups by name
    // ignore case: "GENERAL" below reaches the first group.
    QCOMPARE(set.getParamGroups(), QStringList({"General", "FOC", "general"}));
    // The third group's subgroup went to the first group matching "general".
    QCOMPARE(set.getParamSubgroups(QStringLiteral("GENERAL")), QStringList({"General", "Sensors", "Extra"}));
    // Both names match regardless of case. Separators appear in the list as "::sep::" entries,
    // between the parameter names in document order.
    QCOMPARE(set.getParamsFromSubgroup(QStringLiteral("general"), QStringLiteral("general")),
             QStringList({"l_current_max", "::sep::Motor", "foc_motor_r"}));
    // A subgroup whose params come before its name drops them.
    QCOMPARE(set.getParamSubgroups(QStringLiteral("FOC")), QStringList({"Late"}));
    QCOMPARE(set.getParamsFromSubgroup(QStringLiteral("FOC"), QStringLiteral("Late")), QStringList());
}

void TestConfigXml::rootMissing()
{
    ConfigParams set;
    QVERIFY(set.loadParamDefinitionsFile(smallDefs()));
    LogCapture log;
    // A root other than ConfigParams fails before any parameter is touched. The same status text
    // is logged, and the 14 parameters loaded before are still there.
    QVERIFY(!load(set, "<?xml version=\"1.0\"?><Other><Params/></Other>"));
    QCOMPARE(set.xmlStatus(), QStringLiteral("tag <b>ConfigParams</b> not found"));
    QVERIFY(log.logged(QStringLiteral("tag <b>ConfigParams</b> not found")));
    QCOMPARE(set.getParamOrder().size(), 14);
    // An empty input also fails, because there is no root at all.
    QVERIFY(!load(set, QByteArray()));
}

void TestConfigXml::unknownTagInParameter()
{
    ConfigParams set;
    LogCapture log;
    // An unknown tag inside a parameter makes the load return false with status "Error", yet
    // parsing goes on: valInt after the unknown block and the whole of parameter b are still read.
    QVERIFY(!load(set, "<ConfigParams><Params><a><type>2</type><colour><x>1</x></colour><valInt>4</valInt></a>"
                       "<b><type>5</type></b></Params></ConfigParams>"));
    QCOMPARE(set.xmlStatus(), QStringLiteral("Error"));
    QVERIFY(log.logged(QStringLiteral("Parameter not found: ")) && log.logged(QStringLiteral("colour")));
    QCOMPARE(set.getParamOrder(), QStringList({"a", "b"}));
    QCOMPARE(set.getParamInt(QStringLiteral("a")), 4);
}

void TestConfigXml::unknownElements_data()
{
    // Each row puts an unknown child at a different level of the document, from the root down to
    // subgroupParams. Every level must reject it the same way.
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("element");
    QTest::newRow("root child") << QByteArray("<ConfigParams><Extra/></ConfigParams>") << "Extra";
    QTest::newRow("SerOrder child") << QByteArray(
        "<ConfigParams><SerOrder><ser>a</ser><x>b</x></SerOrder></ConfigParams>")
                                    << "x";
    QTest::newRow("Grouping child") << QByteArray("<ConfigParams><Grouping><grp/></Grouping></ConfigParams>") << "grp";
    QTest::newRow("group child") << QByteArray(
        "<ConfigParams><Grouping><group><name/></group></Grouping></ConfigParams>")
                                 << "name";
    QTest::newRow("subgroup child") << QByteArray(
        "<ConfigParams><Grouping><group><groupName>G</groupName><subgroup><foo/></subgroup></group></Grouping></"
        "ConfigParams>") << "foo";
    QTest::newRow("subgroupParams child") << QByteArray(
        "<ConfigParams><Grouping><group><groupName>G</groupName><subgroup><subgroupName>S</"
        "subgroupName><subgroupParams><p>x</p></subgroupParams></subgroup></group></Grouping></ConfigParams>")
                                          << "p";
}

void TestConfigXml::unknownElements()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, element);
    ConfigParams set;
    LogCapture log;
    QVERIFY(!load(set, xml));
    QCOMPARE(set.xmlStatus(), QStringLiteral("Error"));
    // On failure, QVERIFY2 prints all captured log lines, which shows what was logged instead.
    QVERIFY2(log.logged(QStringLiteral("Parameter not found: ")) && log.logged(element), qPrintable(log.joined()));
}

void TestConfigXml::malformedXml()
{
    ConfigParams set;
    LogCapture log;
    // The mismatched end tag </typ> makes the reader report a well-formedness error. That error is
    // logged with the "XML ERROR :" prefix, while parameter a, already complete, stays defined.
    QVERIFY(!load(set, "<ConfigParams><Params><a><type>2</type><valInt>4</valInt></a><b><type>1</typ></b>"));
    QCOMPARE(set.xmlStatus(), QStringLiteral("Error"));
    QVERIFY(log.logged(QStringLiteral("XML ERROR :")));
    QVERIFY(set.hasParam(QStringLiteral("a"))); // parameters read before the failure stay

    // A document that stops in the middle.
    QVERIFY(!load(set, MotorFixture::definitions().left(5000)));
    QCOMPARE(set.xmlStatus(), QStringLiteral("Error"));
}

void TestConfigXml::absentSectionsKept()
{
    ConfigParams set;
    QVERIFY(set.loadParamDefinitionsFile(smallDefs()));
    const quint32 sig = set.getSignature();
    // A document with only a Params section replaces the parameters but keeps the groupings from
    // the earlier load. The signature changes because the old serialize order now names parameters
    // that no longer exist.
    QVERIFY(load(set, "<ConfigParams><Params><z><type>2</type><vTx>1</vTx></z></Params></ConfigParams>"));
    QCOMPARE(set.getParamOrder(), QStringList({"z"}));
    QCOMPARE(set.getParamGroups(), QStringList({"General", "FOC", "general"}));
    QVERIFY(set.getSignature() != sig); // same serialize order, but its parameters are gone
    // An empty SerOrder clears the serialize order, which brings the signature to 0, while the
    // parameter z from the previous load stays.
    QVERIFY(load(set, "<ConfigParams><SerOrder/></ConfigParams>"));
    QCOMPARE(set.getSignature(), 0u);
    QCOMPARE(set.getParamOrder(), QStringList({"z"}));
}

void TestConfigXml::repeatedParameterRefused()
{
    ConfigParams set;
    LogCapture log;
    // A repeated name doesn't fail the load. Only a message ending in "already present." is
    // logged, and the first definition wins: a keeps valInt 1, not 2.
    QVERIFY(load(set, "<ConfigParams><Params><a><type>2</type><valInt>1</valInt></a>"
                      "<a><type>2</type><valInt>2</valInt></a></Params></ConfigParams>"));
    QVERIFY(log.logged(QStringLiteral("already present.")));
    QCOMPARE(set.getParamInt(QStringLiteral("a")), 1);
}

void TestConfigXml::badNumbers()
{
    ConfigParams set;
    // Unparsable text doesn't fail the load. "two", the out-of-range 99999999999 and "abc" all
    // become 0, "yes" is not read as true, and the load still returns true.
    QVERIFY(load(set,
                 "<ConfigParams><Params><a><type>two</type><valDouble>1e999</valDouble><maxInt>99999999999</maxInt>"
                 "<vTxDoubleScale>abc</vTxDoubleScale><transmittable>yes</transmittable></a>"
                 "<b><type>77</type><vTx>-3</vTx></b></Params>"
                 "<SerOrder><ser>a</ser><ser>b</ser></SerOrder></ConfigParams>"));
    const ConfigParam a = set.getParamCopy(QStringLiteral("a"));
    QCOMPARE(a.type, 0);
    QCOMPARE(a.maxInt, 0);
    QCOMPARE(a.vTxDoubleScale, 0.0);
    QVERIFY(!a.transmittable);
    // An absurd type is carried but every operation treats it as nothing.
    LogCapture log;
    VByteArray vb;
    set.serialize(vb);
    // SerOrder lists a (type 0) and b (type 77), and neither adds bytes, so the size stays at 4.
    QCOMPARE(vb.size(), 4);
    // Reading the same bytes back succeeds, and b keeps type 77.
    QVERIFY(set.deSerialize(vb));
    QVERIFY(set.getParamCopy(QStringLiteral("b")).type == 77);
}

void TestConfigXml::fileErrors()
{
    ConfigParams set;
    LogCapture log;
    const QString missing = m_dir.filePath(QStringLiteral("missing.xml"));
    // A missing definitions file fails with an open-for-reading status that names the path, and
    // the path is also logged.
    QVERIFY(!set.loadParamDefinitionsFile(missing));
    QCOMPARE(set.xmlStatus(), QStringLiteral("Could not open %1 for reading").arg(missing));
    QVERIFY(log.logged(missing));
    // loadXml uses the same wording for a value file it cannot open.
    QVERIFY(!set.loadXml(missing, QStringLiteral("MCConfiguration")));
    QCOMPARE(set.xmlStatus(), QStringLiteral("Could not open %1 for reading").arg(missing));
    const QString badDir = m_dir.filePath(QStringLiteral("no/such/dir/x.xml"));
    QSignalSpy saving(&set, &ConfigParams::savingXml);
    // Saving into a directory that doesn't exist fails with the writing variant of the status.
    // savingXml is never emitted here, while a successful save emits it once.
    QVERIFY(!set.saveXml(badDir, QStringLiteral("MCConfiguration")));
    QCOMPARE(set.xmlStatus(), QStringLiteral("Could not open %1 for writing").arg(badDir));
    QCOMPARE(saving.count(), 0);
}

void TestConfigXml::compressedDefinitions()
{
    ConfigParams set;
    // qCompress output can be loaded directly as definitions. The 209 parameters match the plain
    // load above.
    QVERIFY(set.loadParamDefinitionsCompressed(qCompress(MotorFixture::definitions())));
    QCOMPARE(set.getParamOrder().size(), 209);
    const QByteArray compressed = qCompress(MotorFixture::definitions());
    // Length prefix is 4 bytes big-endian.
    QCOMPARE(quint32(quint8(compressed[0])) << 24 | quint32(quint8(compressed[1])) << 16
                 | quint32(quint8(compressed[2])) << 8 | quint32(quint8(compressed[3])),
             quint32(MotorFixture::definitions().size()));

    LogCapture log;
    ConfigParams other;
    // A short blob that yields no definitions fails with the missing-root status, not with a
    // decompression status.
    QVERIFY(!other.loadParamDefinitionsCompressed(QByteArray::fromHex("00000010DEADBEEF")));
    QCOMPARE(other.xmlStatus(), QStringLiteral("tag <b>ConfigParams</b> not found"));
    // An empty blob is refused too.
    QVERIFY(!other.loadParamDefinitionsCompressed(QByteArray()));

    // A device claiming a 2 GB document is refused before anything is allocated.
    QVERIFY(!other.loadParamDefinitionsCompressed(QByteArray::fromHex("7FFFFFF0789C030000000001")));
    QCOMPARE(other.xmlStatus(), QStringLiteral("Compressed definitions too large"));
    // So is one whose length field claims a few bytes while its stream inflates to 64 MiB.
    QByteArray bomb = qCompress(QByteArray(64 * 1024 * 1024, ' '), 9);
    // Zeroing the first three prefix bytes and setting the fourth to 100 makes the big-endian
    // length read 100. A check on the header alone would pass, so the refusal shows that the
    // inflated size is bounded as well.
    bomb[0] = bomb[1] = bomb[2] = 0;
    bomb[3] = 100;
    QVERIFY(!other.loadParamDefinitionsCompressed(bomb));
    QCOMPARE(other.xmlStatus(), QStringLiteral("Compressed definitions too large"));
}

void TestConfigXml::valueFileRoundTrip()
{
    ConfigParams a;
    QVERIFY(a.loadParamDefinitionsFile(smallDefs()));
    // The changed values cover a double, a negative int, an enum, a bool, the bits parameter and a
    // string with <, &, > and quotes. The string checks that escaping survives the file.
    a.getParam(QStringLiteral("l_current_max"))->valDouble = 75.5;
    a.getParam(QStringLiteral("i_s32"))->valInt = -7;
    a.getParam(QStringLiteral("pwm_mode"))->valInt = 2;
    a.getParam(QStringLiteral("b_invert"))->valInt = 0;
    a.getParam(QStringLiteral("bits"))->valInt = 0xC8;
    a.getParam(QStringLiteral("hw_name"))->valString = QStringLiteral("a <b> & \"c\"");
    const QString path = m_dir.filePath(QStringLiteral("roundtrip.xml"));
    QSignalSpy saving(&a, &ConfigParams::savingXml);
    // A successful save emits savingXml once and leaves the status at "OK".
    QVERIFY(a.saveXml(path, QStringLiteral("MCConfiguration")));
    QCOMPARE(saving.count(), 1);
    QCOMPARE(a.xmlStatus(), QStringLiteral("OK"));

    ConfigParams b;
    QVERIFY(b.loadParamDefinitionsFile(smallDefs()));
    QSignalSpy updated(&b, &ConfigParams::updated);
    QSignalSpy dbl(&b, &ConfigParams::paramChangedDouble);
    QSignalSpy bools(&b, &ConfigParams::paramChangedBool);
    QSignalSpy enums(&b, &ConfigParams::paramChangedEnum);
    QSignalSpy ints(&b, &ConfigParams::paramChangedInt);
    QSignalSpy strs(&b, &ConfigParams::paramChangedQString);
    // One load emits a single updated signal. Six values were changed in a, and six per-type
    // change signals arrive: one double, one bool, one enum, two ints and one string.
    QVERIFY(b.loadXml(path, QStringLiteral("MCConfiguration")));
    QCOMPARE(updated.count(), 1);
    QCOMPARE(dbl.count(), 1);
    // The first argument, an object pointer, is null when the change comes from a file.
    QCOMPARE(dbl.first().at(0).value<QObject *>(), nullptr);
    QCOMPARE(bools.count(), 1);
    // The third argument of the bool signal carries the new value, false.
    QCOMPARE(bools.first().at(2).toBool(), false);
    QCOMPARE(enums.count(), 1);
    QCOMPARE(ints.count(), 2);
    QCOMPARE(strs.count(), 1);
    // An empty difference list means every value, including the escaped string, came back
    // unchanged.
    QCOMPARE(b.getDifferingParams(a), QStringList());
    QCOMPARE(b.getParamQString(QStringLiteral("hw_name")), QStringLiteral("a <b> & \"c\""));
    // The saved file carries ConfigVersion 4, and loadXml stores it.
    QCOMPARE(b.getStoredConfigVersion(), 4);
}

void TestConfigXml::valueFileOrderAndVersion()
{
    ConfigParams set;
    QVERIFY(load(set, "<ConfigParams><Params><a><type>2</type></a><b><type>2</type></b><t><type>0</type></t>"
                      "</Params></ConfigParams>"));
    QByteArray out;
    QXmlStreamWriter w(&out);
    QVERIFY(set.writeValues(w, QStringLiteral("APPConfiguration")));
    // The root name is the one passed in, ConfigVersion comes first, and a and b follow in
    // parameter order. The type-0 entry t is not written. No XML declaration or whitespace
    // appears, because only the caller's writer settings apply.
    QCOMPARE(out, QByteArray("<APPConfiguration><ConfigVersion>4</ConfigVersion><a>0</a><b>0</b></APPConfiguration>"));
    // With storing switched off, the ConfigVersion element is left out.
    set.setStoreConfigVersion(false);
    out.clear();
    QXmlStreamWriter w2(&out);
    set.writeValues(w2, QStringLiteral("APPConfiguration"));
    QCOMPARE(out, QByteArray("<APPConfiguration><a>0</a><b>0</b></APPConfiguration>"));

    // Any element order is accepted; a missing ConfigVersion leaves -1.
    QXmlStreamReader r("<APPConfiguration><b>2</b><a>1</a></APPConfiguration>");
    QVERIFY(set.readValues(r, QStringLiteral("APPConfiguration")));
    QCOMPARE(set.getParamInt(QStringLiteral("a")), 1);
    QCOMPARE(set.getParamInt(QStringLiteral("b")), 2);
    QCOMPARE(set.getStoredConfigVersion(), -1);
    // An explicit ConfigVersion replaces the -1 left by the previous read.
    QXmlStreamReader r3("<APPConfiguration><ConfigVersion>3</ConfigVersion></APPConfiguration>");
    QVERIFY(set.readValues(r3, QStringLiteral("APPConfiguration")));
    QCOMPARE(set.getStoredConfigVersion(), 3);
}

void TestConfigXml::valueFileDoubles_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // The expected texts follow the %g rule with six significant digits. 1234567 has exponent 6,
    // so it becomes 1.23457e+06. 150000 has exponent 5 and stays fixed. 0.0001 has exponent -4 and
    // stays fixed, while 1e-05 has exponent -5 and switches to exponent form.
    QTest::newRow("0.000012345") << 0.000012345 << "1.2345e-05";
    QTest::newRow("1234567.0") << 1234567.0 << "1.23457e+06";
    QTest::newRow("0.0001") << 0.0001 << "0.0001";
    QTest::newRow("1e-05") << 1e-05 << "1e-05";
    QTest::newRow("150000") << 150000.0 << "150000";
    QTest::newRow("-2.5") << -2.5 << "-2.5";
}

void TestConfigXml::valueFileDoubles()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    ConfigParams set;
    // A single double parameter keeps the written output down to one element.
    QVERIFY(load(set, "<ConfigParams><Params><d><type>1</type></d></Params></ConfigParams>"));
    set.updateParamDouble(QStringLiteral("d"), value);
    set.setStoreConfigVersion(false);
    QByteArray out;
    QXmlStreamWriter w(&out);
    set.writeValues(w, QStringLiteral("C"));
    // With the version switched off, only the d element appears, so the whole output can be
    // compared.
    QCOMPARE(QString::fromUtf8(out), QStringLiteral("<C><d>%1</d></C>").arg(text));
}

void TestConfigXml::valueFileUrlPrefix()
{
    ConfigParams set;
    QVERIFY(set.loadParamDefinitionsFile(smallDefs()));
    // "file:///tmp/x.xml" becomes "//tmp/x.xml", which on this system is the same file as /tmp/x.xml.
    const QString path = m_dir.filePath(QStringLiteral("url.xml"));
    QVERIFY(path.startsWith(QLatin1Char('/')));
    QVERIFY(set.saveXml(QStringLiteral("file://") + path, QStringLiteral("MCConfiguration")));
    QVERIFY(QFile::exists(path));
    QVERIFY(set.loadXml(QStringLiteral("file://") + path, QStringLiteral("MCConfiguration")));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    // A saved file starts with a UTF-8 XML declaration and is indented by four spaces per level.
    // The type-0 parameter help_intro is never saved.
    QVERIFY(content.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QVERIFY(content.contains("\n    <ConfigVersion>4</ConfigVersion>"));
    QVERIFY(!content.contains("help_intro"));
}

void TestConfigXml::valueFileWrongRoot()
{
    ConfigParams set;
    QVERIFY(set.loadParamDefinitionsFile(smallDefs()));
    const QString path = m_dir.filePath(QStringLiteral("app.xml"));
    // The file is saved under the APPConfiguration root and read back expecting MCConfiguration.
    QVERIFY(set.saveXml(path, QStringLiteral("APPConfiguration")));
    QSignalSpy updated(&set, &ConfigParams::updated);
    LogCapture log;
    // A root mismatch fails with the expected tag name in the status, and no updated signal is
    // emitted.
    QVERIFY(!set.loadXml(path, QStringLiteral("MCConfiguration")));
    QCOMPARE(set.xmlStatus(), QStringLiteral("tag <b>MCConfiguration</b> not found"));
    QCOMPARE(updated.count(), 0);
}

void TestConfigXml::valueFileBadEntries()
{
    ConfigParams set;
    QVERIFY(set.loadParamDefinitionsFile(smallDefs()));
    LogCapture log;
    // The entries here are an unknown name, a type-0 entry, a non-numeric int and a good value.
    // Each problem is only logged, and the read still returns true with status "OK".
    QXmlStreamReader r("<MCConfiguration><ghost>1</ghost><help_intro>x</help_intro><i_u8>notanumber</i_u8>"
                       "<i_s8>5</i_s8></MCConfiguration>");
    QVERIFY(set.readValues(r, QStringLiteral("MCConfiguration")));
    QCOMPARE(set.xmlStatus(), QStringLiteral("OK"));
    QVERIFY(log.logged(QStringLiteral("Parameter not found: ")) && log.logged(QStringLiteral("ghost")));
    QVERIFY(log.logged(QStringLiteral("help_intro: type not supported.")));
    // "notanumber" is stored as 0, not rejected.
    QCOMPARE(set.getParamInt(QStringLiteral("i_u8")), 0);
    QCOMPARE(set.getParamInt(QStringLiteral("i_s8")), 5);

    // Malformed after the root: the values before the fault are kept, the result is still true.
    log.messages.clear();
    // The end tag </i_u17> doesn't match, so the fault comes after i_s8 and before i_s16.
    QXmlStreamReader bad("<MCConfiguration><i_s8>6</i_s8><i_u16>7</i_u17><i_s16>8</i_s16>");
    QVERIFY(set.readValues(bad, QStringLiteral("MCConfiguration")));
    QVERIFY(log.logged(QStringLiteral("XML ERROR :")));
    QCOMPARE(set.getParamInt(QStringLiteral("i_s8")), 6);
    // i_s16 comes after the fault, so it keeps the value from the definitions, -30000.
    QCOMPARE(set.getParamInt(QStringLiteral("i_s16")), -30000);
    QCOMPARE(set.xmlStatus(), QStringLiteral("OK"));
}

void TestConfigXml::valueFileIgnoresUpdateRule()
{
    ConfigParams set;
    QVERIFY(set.loadParamDefinitionsFile(smallDefs()));
    // Updates are disabled and restricted to i_u8, yet readValues still writes i_s8. File reads
    // don't go through these rules.
    set.setUpdatesEnabled(false);
    set.setUpdateOnly(QStringLiteral("i_u8"));
    QXmlStreamReader r("<MCConfiguration><i_s8>5</i_s8></MCConfiguration>");
    QVERIFY(set.readValues(r, QStringLiteral("MCConfiguration")));
    QCOMPARE(set.getParamInt(QStringLiteral("i_s8")), 5);
}

void TestConfigXml::compressedValuesRoundTrip()
{
    ConfigParams a;
    QVERIFY(load(a, MotorFixture::definitions()));
    // Every parameter is altered through all three value fields whatever its type, and the strings
    // gain a non-ASCII character. This way, any value that fails to travel shows up as a
    // difference.
    for (const QString &name : a.getParamOrder()) {
        ConfigParam *p = a.getParam(name);
        p->valDouble = p->valDouble * 3.0 + 0.5;
        p->valInt = p->valInt + 1;
        p->valString = name + QStringLiteral(" ü");
    }
    // The result is one line of base64. Decoding and re-encoding give back the same text, so the
    // encoding is canonical with no stray characters.
    const QString text = a.getCompressedValues(QStringLiteral("mcconf"));
    QVERIFY(!text.isEmpty());
    QVERIFY(!text.contains(QLatin1Char('\n')));
    QCOMPARE(QByteArray::fromBase64(text.toLatin1()).toBase64(), text.toLatin1());

    ConfigParams b;
    QVERIFY(load(b, MotorFixture::definitions()));
    QSignalSpy updated(&b, &ConfigParams::updated);
    // Applying the text emits one updated signal, makes b equal to a and restores ConfigVersion 4.
    QVERIFY(b.setCompressedValues(text, QStringLiteral("mcconf")));
    QCOMPARE(updated.count(), 1);
    QCOMPARE(b.getDifferingParams(a), QStringList());
    QCOMPARE(b.getStoredConfigVersion(), 4);

    // Line breaks and other characters outside the alphabet are ignored.
    QString wrapped = text;
    // A newline is inserted at index 60, then every 61 characters. The next one lands at 121,
    // which after the first insertion is 60 characters past the previous newline, so every line
    // holds 60 characters.
    for (int i = 60; i < wrapped.size(); i += 61) {
        wrapped.insert(i, QLatin1Char('\n'));
    }
    ConfigParams c;
    QVERIFY(load(c, MotorFixture::definitions()));
    QVERIFY(c.setCompressedValues(wrapped, QStringLiteral("mcconf")));
    QCOMPARE(c.getDifferingParams(a), QStringList());
}

void TestConfigXml::compressedValuesBad_data()
{
    QTest::addColumn<QString>("data");
    // The rows are empty text, text with no base64 at all, valid base64 of plain uncompressed XML,
    // and base64 of 64 zero bytes or 64 0xFF bytes. None of them is a usable compressed value
    // string.
    QTest::newRow("empty") << QString();
    QTest::newRow("not base64 at all") << QStringLiteral("!!!!");
    QTest::newRow("base64 of text") << QString::fromLatin1(QByteArray("<MCConfiguration/>").toBase64());
    QTest::newRow("base64 of zeros") << QString::fromLatin1(QByteArray(64, '\0').toBase64());
    QTest::newRow("base64 of 0xFF") << QString::fromLatin1(QByteArray(64, '\xFF').toBase64());
}

void TestConfigXml::compressedValuesBad()
{
    QFETCH(QString, data);
    ConfigParams set;
    QVERIFY(set.loadParamDefinitionsFile(smallDefs()));
    ConfigParams reference;
    reference.loadParamDefinitionsFile(smallDefs());
    QSignalSpy updated(&set, &ConfigParams::updated);
    // A refused string changes nothing. No updated signal, every value still matches the
    // reference, and the stored version stays -1.
    QVERIFY(!set.setCompressedValues(data, QStringLiteral("mcconf")));
    QCOMPARE(updated.count(), 0);
    QCOMPARE(set.getDifferingParams(reference), QStringList());
    QCOMPARE(set.getStoredConfigVersion(), -1);
}

void TestConfigXml::compressedValuesSizeBound()
{
    // A valid LZO stream that expands beyond the 2 MiB buffer is refused, not written past it.
    QVERIFY(lzo_init() == LZO_E_OK);
    // The spaces alone are one byte over the limit, and the root tags push the document further
    // past it.
    QByteArray big(ConfigParams::kMaxDecompressedValues + 1, ' ');
    big.prepend("<mcconf>");
    big.append("</mcconf>");
    // The input size plus a sixteenth plus 67 covers LZO1X's worst-case expansion, so compression
    // cannot overrun this buffer.
    QByteArray out(big.size() + big.size() / 16 + 67, Qt::Uninitialized);
    // lzo1x_1_compress needs this scratch memory of LZO1X_1_MEM_COMPRESS bytes.
    QByteArray work(LZO1X_1_MEM_COMPRESS, Qt::Uninitialized);
    lzo_uint outLen = lzo_uint(out.size());
    QCOMPARE(lzo1x_1_compress(reinterpret_cast<const unsigned char *>(big.constData()), lzo_uint(big.size()),
                              reinterpret_cast<unsigned char *>(out.data()), &outLen, work.data()),
             LZO_E_OK);
    // The buffer is cut to the length that compression reported, so only the real stream is
    // encoded.
    out.truncate(int(outLen));
    ConfigParams set;
    QVERIFY(!set.setCompressedValues(QString::fromLatin1(out.toBase64()), QStringLiteral("mcconf")));

    // Just inside the bound works.
    QByteArray fits(ConfigParams::kMaxDecompressedValues - 40, ' ');
    fits.prepend("<mcconf>");
    fits.append("</mcconf>");
    outLen = lzo_uint(out.size());
    // The buffer is resized for the new input, and outLen is set again, because compression reads
    // it as the space available.
    out.resize(fits.size() + fits.size() / 16 + 67);
    outLen = lzo_uint(out.size());
    QCOMPARE(lzo1x_1_compress(reinterpret_cast<const unsigned char *>(fits.constData()), lzo_uint(fits.size()),
                              reinterpret_cast<unsigned char *>(out.data()), &outLen, work.data()),
             LZO_E_OK);
    out.truncate(int(outLen));
    // The same path accepts this document, so the refusal above comes from the size limit and not
    // from the format.
    QVERIFY(set.setCompressedValues(QString::fromLatin1(out.toBase64()), QStringLiteral("mcconf")));
}

QTEST_MAIN(TestConfigXml)
#include "tst_configxml.moc"
