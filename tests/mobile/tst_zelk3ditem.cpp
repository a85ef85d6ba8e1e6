// The orientation view: frames only for changes worth seeing and only while the application is active,
// quaternions of any length, and the field of view by aspect. Under the offscreen platform there is no
// OpenGL context: frames are then empty and nothing fails.
#include "mobile/zelk3ditem.h"
#include "mobile/zelk3dview.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtTest>

#include <limits>

class TestZelk3dItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rendersOnlyOnChange_data();
    void rendersOnlyOnChange();
    void inactiveStoresButDoesNotRender();
    void quaternionNormalised_data();
    void quaternionNormalised();
    void badAnglesIgnored();
    void fieldOfView_data();
    void fieldOfView();
    void frameMatchesContext();

private:
    void setActive(bool active);
    QWindow m_window;
};

// The platform reports the application going to the background and coming back with this signal; the
// offscreen platform never sends it by itself.
void TestZelk3dItem::setActive(bool active)
{
    emit qGuiApp->applicationStateChanged(active ? Qt::ApplicationActive : Qt::ApplicationInactive);
}

void TestZelk3dItem::initTestCase()
{
    // A shown window makes the application active.
    m_window.resize(100, 100);
    m_window.show();
    m_window.requestActivate();
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
}

void TestZelk3dItem::rendersOnlyOnChange_data()
{
    QTest::addColumn<QList<double>>("angles"); // roll, pitch, yaw of the second call
    QTest::addColumn<int>("frames");
    QTest::newRow("same") << QList<double>{0.1, 0.75, 0.4} << 1;
    QTest::newRow("0.004 on every angle") << QList<double>{0.104, 0.746, 0.404} << 1;
    QTest::newRow("0.006 on roll") << QList<double>{0.106, 0.75, 0.4} << 2;
    QTest::newRow("0.006 on yaw") << QList<double>{0.1, 0.75, 0.394} << 2;
}

void TestZelk3dItem::rendersOnlyOnChange()
{
    QFETCH(QList<double>, angles);
    QFETCH(int, frames);
    Zelk3dItem item;
    item.setSize(QSizeF(64, 48));
    item.setRotation(0.1, 0.75, 0.4);
    QCOMPARE(item.renderCount(), 1);
    item.setRotation(angles[0], angles[1], angles[2]);
    QCOMPARE(item.renderCount(), frames);
    // A quaternion always renders.
    item.setRotationQuat(1, 0, 0, 0);
    item.setRotationQuat(1, 0, 0, 0);
    QCOMPARE(item.renderCount(), frames + 2);
}

void TestZelk3dItem::inactiveStoresButDoesNotRender()
{
    Zelk3dItem item;
    item.setSize(QSizeF(64, 48));
    setActive(false);
    item.setRotation(0.5, 0.2, 0.1);
    item.setRotationQuat(0.7, 0.7, 0, 0);
    QCOMPARE(item.renderCount(), 0);
    // The view has the new orientation already.
    QVERIFY(item.view()->usesQuaternion());
    setActive(true);
    // The stored angles count: a change of 0.004 from them is still not worth a frame ...
    item.setRotation(0.504, 0.2, 0.1);
    QCOMPARE(item.renderCount(), 0);
    // ... a larger one is.
    item.setRotation(0.51, 0.2, 0.1);
    QCOMPARE(item.renderCount(), 1);
    QVERIFY(!item.view()->usesQuaternion());
    QCOMPARE(item.view()->roll(), float(qRadiansToDegrees(0.51)));
    QCOMPARE(item.view()->size(), QSize(64, 48));
}

void TestZelk3dItem::quaternionNormalised_data()
{
    QTest::addColumn<QList<double>>("q");
    QTest::addColumn<bool>("taken");
    QTest::newRow("unit") << QList<double>{0, 1, 0, 0} << true;
    QTest::newRow("twice as long") << QList<double>{0, 2, 0, 0} << true;
    QTest::newRow("tiny") << QList<double>{0, 1e-4, 0, 0} << true;
    QTest::newRow("zero") << QList<double>{0, 0, 0, 0} << false;
    QTest::newRow("NaN") << QList<double>{std::numeric_limits<double>::quiet_NaN(), 1, 0, 0} << false;
    QTest::newRow("infinite") << QList<double>{0, std::numeric_limits<double>::infinity(), 0, 0} << false;
}

void TestZelk3dItem::quaternionNormalised()
{
    QFETCH(QList<double>, q);
    QFETCH(bool, taken);
    Zelk3DView unit;
    unit.setQuaternion(0, 1, 0, 0);
    Zelk3DView view;
    view.setQuaternion(float(q[0]), float(q[1]), float(q[2]), float(q[3]));
    QCOMPARE(view.usesQuaternion(), taken);
    if (taken) {
        QVERIFY(qFuzzyCompare(view.quaternion().length(), 1.0f));
        QVERIFY(qFuzzyCompare(view.matrix(200, 100), unit.matrix(200, 100)));
    } else {
        QCOMPARE(view.matrix(200, 100), Zelk3DView().matrix(200, 100));
    }
}

void TestZelk3dItem::badAnglesIgnored()
{
    Zelk3dItem item;
    item.setRotation(0.2, 0.3, 0.4);
    const int frames = item.renderCount();
    item.setRotation(std::numeric_limits<double>::quiet_NaN(), 0.3, 0.4);
    item.setRotation(0.2, std::numeric_limits<double>::infinity(), 0.4);
    QCOMPARE(item.renderCount(), frames);
    QCOMPARE(item.view()->pitch(), float(qRadiansToDegrees(0.3)));
}

void TestZelk3dItem::fieldOfView_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<float>("fov");
    QTest::newRow("twice as wide") << 200 << 100 << 30.f;
    QTest::newRow("twice as high") << 100 << 200 << 60.f;
    QTest::newRow("square") << 100 << 100 << 30.f;
    QTest::newRow("no height") << 100 << 0 << 30.f;
}

void TestZelk3dItem::fieldOfView()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(float, fov);
    QCOMPARE(Zelk3DView::fieldOfView(width, height), fov);
}

void TestZelk3dItem::frameMatchesContext()
{
    Zelk3dItem item;
    item.setSize(QSizeF(80, 60));
    item.setRotation(0.3, 0.2, 0.1);
    QCOMPARE(item.renderCount(), 1);
    if (item.view()->hasContext())
        QCOMPARE(item.lastImage().size(), QSize(80, 60));
    else
        QVERIFY(item.lastImage().isNull());
}

QTEST_MAIN(TestZelk3dItem)
#include "tst_zelk3ditem.moc"
