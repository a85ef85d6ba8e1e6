/*
 * Builds one XML document with QXmlStreamWriter: a ConfigParams root holding a Params list, a
 * SerOrder list and a Grouping tree. Each parameter's index decides its name, its type and which
 * type-specific elements follow, so the same arguments always give the same bytes. Each serialized
 * name appears in Params, in SerOrder and in exactly one subgroup, while the text-only entries
 * appear in Params alone.
 */
#pragma once

// Generates a motor-configuration-like definitions document for tests, fuzzers and benchmarks:
// every type and transmit type, help texts of realistic length, a serialize order and groupings.

#include <QByteArray>
#include <QString>
#include <QXmlStreamWriter>

namespace MotorFixture {

// The index is zero-padded to at least three digits and followed by the index modulo 7: 5 gives
// "p005_5", 12 gives "p012_5" and 1234 gives "p1234_2".
inline QString paramName(int i) { return QStringLiteral("p%1_%2").arg(i, 3, 10, QLatin1Char('0')).arg(i % 7); }

// Parameters 0..count-1 are serialized; `textOnly` extra type-0 entries follow and are not.
inline QByteArray definitions(int count = 200, int textOnly = 9)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("ConfigParams"));
    w.writeStartElement(QStringLiteral("Params"));
    const QString help = QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\"><html><body><p>Help text for this parameter, "
        "explaining what it does, its units and its limits. <b>Be careful</b> when changing it.</p></body></html>");
    // Entries past count are named help_<index>, continuing the numbering, so the defaults give
    // help_200 to help_208.
    for (int i = 0; i < count + textOnly; ++i) {
        const QString name = i < count ? paramName(i) : QStringLiteral("help_%1").arg(i);
        w.writeStartElement(name);
        w.writeTextElement(QStringLiteral("longName"), QStringLiteral("Parameter %1").arg(i));
        // Serialized entries cycle through twelve kinds by index. Text-only entries get -1, which
        // falls to the default case and leaves them as type 0 with only the common elements.
        const int kind = i < count ? i % 12 : -1;
        int type = 0;
        int vTx = 0;
        // Kinds 0 to 2 give type 1 with vTx 7 to 9, kinds 3 to 8 give type 2 with vTx 1 to 6, kind
        // 9 gives type 4, kind 10 gives type 5, and kind 11 alternates between types 6 and 3.
        switch (kind) {
        case 0:
        case 1:
        case 2:
            type = 1;
            vTx = 7 + kind;
            break; // doubles, Scaled16/Scaled32/Float32Auto
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
            type = 2;
            vTx = kind - 2;
            break; // ints, U8..S32
        case 9:
            type = 4;
            break;
        case 10:
            type = 5;
            break;
        case 11:
            // Every other kind-11 index gets type 6: i=11 and 35 give type 6, while i=23 and 47
            // give type 3.
            type = (i % 24 == 11) ? 6 : 3;
            break;
        default:
            break;
        }
        w.writeTextElement(QStringLiteral("type"), QString::number(type));
        w.writeTextElement(QStringLiteral("transmittable"), QStringLiteral("1"));
        w.writeTextElement(QStringLiteral("description"), help);
        w.writeTextElement(QStringLiteral("cDefine"), QStringLiteral("MCCONF_P%1").arg(i));
        if (type == 1) {
            w.writeTextElement(QStringLiteral("editorDecimalsDouble"), QStringLiteral("2"));
            w.writeTextElement(QStringLiteral("editorScale"), QStringLiteral("1"));
            w.writeTextElement(QStringLiteral("editAsPercentage"), QStringLiteral("0"));
            w.writeTextElement(QStringLiteral("maxDouble"), QStringLiteral("5000"));
            w.writeTextElement(QStringLiteral("minDouble"), QStringLiteral("-5000"));
            w.writeTextElement(QStringLiteral("showDisplay"), QStringLiteral("0"));
            w.writeTextElement(QStringLiteral("stepDouble"), QStringLiteral("1"));
            // The default grows with the index: i=2 gives 2.5 and i=8 gives 10.
            w.writeTextElement(QStringLiteral("valDouble"), QString::number(i * 1.25));
            w.writeTextElement(QStringLiteral("vTxDoubleScale"), QStringLiteral("10"));
            w.writeTextElement(QStringLiteral("suffix"), QStringLiteral(" A"));
            w.writeTextElement(QStringLiteral("vTx"), QString::number(vTx));
        } else if (type == 2) {
            w.writeTextElement(QStringLiteral("editorScale"), QStringLiteral("1"));
            w.writeTextElement(QStringLiteral("editAsPercentage"), QStringLiteral("0"));
            w.writeTextElement(QStringLiteral("maxInt"), QStringLiteral("100000"));
            w.writeTextElement(QStringLiteral("minInt"), QStringLiteral("-100"));
            w.writeTextElement(QStringLiteral("showDisplay"), QStringLiteral("0"));
            w.writeTextElement(QStringLiteral("stepInt"), QStringLiteral("1"));
            // Defaults stay within 0 to 99, inside the minInt and maxInt written above.
            w.writeTextElement(QStringLiteral("valInt"), QString::number(i % 100));
            w.writeTextElement(QStringLiteral("suffix"), QStringLiteral(" Hz"));
            w.writeTextElement(QStringLiteral("vTx"), QString::number(vTx));
        } else if (type == 3) {
            w.writeTextElement(QStringLiteral("valString"), QStringLiteral("text %1").arg(i));
            w.writeTextElement(QStringLiteral("maxLen"), QStringLiteral("20"));
        } else if (type == 4 || type == 6) {
            w.writeTextElement(QStringLiteral("valInt"), QStringLiteral("1"));
            for (int e = 0; e < 4; ++e) {
                w.writeTextElement(QStringLiteral("enumNames"), QStringLiteral("Choice %1").arg(e));
            }
        } else if (type == 5) {
            w.writeTextElement(QStringLiteral("valInt"), QString::number(i % 2));
        }
        w.writeEndElement();
    }
    w.writeEndElement(); // Params
    w.writeStartElement(QStringLiteral("SerOrder"));
    // Only the serialized parameters are listed, in index order, so the text-only entries are
    // never transmitted.
    for (int i = 0; i < count; ++i) {
        w.writeTextElement(QStringLiteral("ser"), paramName(i));
    }
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Grouping"));
    const int groups = 6;
    // There are 18 subgroups (6 groups of 3), and they take parameters round-robin, so each
    // serialized parameter lands in exactly one subgroup.
    for (int g = 0; g < groups; ++g) {
        w.writeStartElement(QStringLiteral("group"));
        w.writeTextElement(QStringLiteral("groupName"), QStringLiteral("Group %1").arg(g));
        for (int s = 0; s < 3; ++s) {
            w.writeStartElement(QStringLiteral("subgroup"));
            w.writeTextElement(QStringLiteral("subgroupName"), QStringLiteral("Sub %1").arg(s));
            w.writeStartElement(QStringLiteral("subgroupParams"));
            // Each subgroup opens with the same ::sep:: entry before its parameters.
            w.writeTextElement(QStringLiteral("param"), QStringLiteral("::sep::Caption"));
            // Subgroup s of group g starts at g*3+s and then takes every 18th index, so group 1,
            // subgroup 2 gets 5, 23, 41 and so on. With count below 18, some subgroups hold only
            // the separator.
            for (int i = g * 3 + s; i < count; i += groups * 3) {
                w.writeTextElement(QStringLiteral("param"), paramName(i));
            }
            w.writeEndElement();
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement(); // Grouping
    w.writeEndElement(); // ConfigParams
    w.writeEndDocument();
    return out;
}

} // namespace MotorFixture
