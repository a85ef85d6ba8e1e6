#pragma once

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <type_traits>

class VByteArray;

// One argument of a request: a number, a text or raw bytes. Numbers keep their integer or real form, so
// that each field converts them exactly as an explicit cast to its width would.
class RequestArg
{
public:
    template <typename T, std::enable_if_t<std::is_integral<T>::value || std::is_enum<T>::value, int> = 0>
    RequestArg(T value) : m_type(Type::Integer), m_integer(qint64(value)), m_real(double(value))
    { }
    template <typename T, std::enable_if_t<std::is_floating_point<T>::value, int> = 0>
    RequestArg(T value) : m_type(Type::Real), m_real(double(value))
    { }
    RequestArg(const QString &text) : m_type(Type::Text), m_text(text) { }
    RequestArg(const QByteArray &bytes) : m_type(Type::Bytes), m_bytes(bytes) { }

    enum class Type { Integer, Real, Text, Bytes };
    Type type() const { return m_type; }
    qint64 integer() const { return m_integer; }
    double real() const { return m_real; }
    const QString &text() const { return m_text; }
    const QByteArray &bytes() const { return m_bytes; }

private:
    Type m_type;
    qint64 m_integer = 0;
    double m_real = 0.0;
    QString m_text;
    QByteArray m_bytes;
};

// Requests whose payload is the command code followed by fields of a fixed layout, encoded from a table
// of layouts by command code (requestlayout.cpp).
namespace RequestLayout {
// The payload of `code` with one argument per field of its layout; empty (and logged) when the code has
// no layout or the arguments do not fit it.
QByteArray encode(quint8 code, std::initializer_list<RequestArg> args);
// Appends the fields of `code`'s layout to vb; false (vb unchanged) when the arguments do not fit it.
bool appendFields(VByteArray &vb, quint8 code, std::initializer_list<RequestArg> args);
}
