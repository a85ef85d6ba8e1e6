#include <QRandomGenerator>
#include <QTextStream>
#include <QtTest>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/shortdecimal.h"

// The log's number text must stay exactly what a text stream writes: files written before and after this
// formatter took over are read by the same tools.
class TestShortDecimal : public QObject
{
    Q_OBJECT

private:
    static QByteArray fast(double v)
    {
        char buf[400];
        return QByteArray(buf, int(writeShortDecimal(buf, buf + sizeof buf, v) - buf));
    }
    static QByteArray fixed(double v)
    {
        char buf[400];
        return QByteArray(buf, int(writeFixed8Decimal(buf, buf + sizeof buf, v) - buf));
    }
    // One stream each, written into a string that is emptied before every value: the comparisons run
    // over a million values, also under the sanitizers.
    static QByteArray fixedReference(double v)
    {
        static QString out;
        static QTextStream s(&out);
        s.setRealNumberNotation(QTextStream::FixedNotation);
        s.setRealNumberPrecision(8);
        out.clear();
        s << v;
        s.flush();
        return out.toLatin1();
    }
    static QByteArray reference(double v)
    {
        static QString out;
        static QTextStream s(&out);
        out.clear();
        s << v;
        s.flush();
        return out.toLatin1();
    }

private slots:
    void knownValues_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        const double inf = std::numeric_limits<double>::infinity();
        const struct
        {
            const char *tag;
            double v;
            const char *text;
        } rows[] = {
            {"zero", 0.0, "0"},
            {"negative zero", -0.0, "0"},
            {"integer", 48.0, "48"},
            {"fraction", 35.125, "35.125"},
            {"rounded", 1.0 / 3, "0.333333"},
            {"smallest fixed", 1e-4, "0.0001"},
            {"below fixed", 9.99999e-5, "9.99999e-05"},
            {"rounds up into fixed", 9.999996e-5, "0.0001"},
            {"carry to next digit", 9.9999996, "10"},
            {"largest fixed", 999999.0, "999999"},
            {"rounds to exponent", 999999.6, "1e+06"},
            {"exponent", 1234567.0, "1.23457e+06"},
            {"negative", -12.5, "-12.5"},
            {"tie to even down", 0.1234565, "0.123456"},
            {"half exactly", 2.5, "2.5"},
            {"nan", std::numeric_limits<double>::quiet_NaN(), "nan"},
            {"negative nan", -std::numeric_limits<double>::quiet_NaN(), "nan"},
            {"infinity", -inf, "-inf"},
            // Exactly halfway: away from zero, as the text stream rounds (to_chars rounds to even).
            {"tie below fixed range", 0.0009765625, "0.000976563"},
            {"negative tie", -0.001953125, "-0.00195313"},
            {"tie of an integer", 1234565.0, "1.23457e+06"},
            {"tie of an odd digit", 1234575.0, "1.23458e+06"},
        };
        for (const auto &r : rows)
            QTest::newRow(r.tag) << r.v << QByteArray(r.text);
    }
    void knownValues()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        QCOMPARE(fast(value), reference(value));
        QCOMPARE(fast(value), text);
    }

    // Values as a ride produces them, values on every decade and raw bit patterns: all as the reference.
    void matchesTheStandardConversion()
    {
        QRandomGenerator rng(7);
        for (int i = 0; i < 400000; ++i) {
            const int decade = int(rng.bounded(12)) - 5;
            const double v = (rng.generateDouble() * 20 - 10) * std::pow(10.0, decade);
            QCOMPARE(fast(v), reference(v));
        }
        // Six-digit decimals and their halves: the rounding boundaries themselves.
        for (int i = 0; i < 200000; ++i) {
            const double v = (double(rng.bounded(1000000)) + (i % 2 ? 0.5 : 0.0))
                             * std::pow(10.0, int(rng.bounded(10)) - 9);
            QCOMPARE(fast(v), reference(v));
            QCOMPARE(fast(std::nextafter(v, 0.0)), reference(std::nextafter(v, 0.0)));
            QCOMPARE(fast(std::nextafter(v, 1e9)), reference(std::nextafter(v, 1e9)));
        }
        for (int i = 0; i < 200000; ++i) {
            const quint64 bits = rng.generate64();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            QCOMPARE(fast(v), reference(v));
            QCOMPARE(fixed(v), fixedReference(v));
        }
    }

    // Positions, altitudes and speeds, their rounding boundaries, and the values that leave the short path.
    void fixedMatchesTheStandardConversion()
    {
        const double inf = std::numeric_limits<double>::infinity();
        for (double v : {0.0, -0.0, 48.1173, 11.516666666, -0.000000005, 0.001953125, 99999.999999995, 1e5, -1e300, inf,
                         std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                         -12589442628076.080078125, 0.013671875, -1e-9})
            QCOMPARE(fixed(v), fixedReference(v));
        QCOMPARE(fixed(11.516666666), QByteArray("11.51666667"));
        QCOMPARE(fixed(-0.0), QByteArray("0.00000000"));
        QCOMPARE(fixed(-1e-9), QByteArray("-0.00000000"));
        QCOMPARE(fixed(0.001953125), QByteArray("0.00195313"));
        QCOMPARE(fixed(-12589442628076.080078125), QByteArray("-12589442628076.08007813"));
        QRandomGenerator rng(11);
        for (int i = 0; i < 400000; ++i) {
            const double v = (rng.generateDouble() * 2 - 1) * std::pow(10.0, int(rng.bounded(7)) - 1);
            QCOMPARE(fixed(v), fixedReference(v));
            const double boundary = (double(rng.bounded(100000000)) + 0.5) / 1e8 + double(rng.bounded(1000));
            QCOMPARE(fixed(boundary), fixedReference(boundary));
        }
    }
};

QTEST_APPLESS_MAIN(TestShortDecimal)
#include "tst_shortdecimal.moc"
