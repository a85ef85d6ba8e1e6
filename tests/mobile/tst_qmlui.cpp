/*
 * Runs the QML user interface holder against a real engine. initTestCase prepares the process the
 * way the application does (identity, theme, fonts, QML and meta types, and settings that mark the
 * introduction as seen), then starts one shared QmlUi whose window follows the application state.
 * Most slots inspect that shared window, while withoutEngineNothingHappens and
 * engineOwnsSingletons build holders of their own. The screenshot slots drive WindowScreenshot and
 * read its finished signal, a success flag and a message, through a signal spy. cleanupTestCase
 * deletes the shared holder, so every slot in between relies on startUi having succeeded once.
 */
#include "app/zelkinterface.h"
#include "mobile/application.h"
#include "mobile/qmltypes.h"
#include "mobile/qmlui.h"
#include "mobile/windowscreenshot.h"
#include "workflows/utility.h"

#include <QImage>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQuickControls2/QQuickStyle>
#include <QtTest>

class TestQmlUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void withoutEngineNothingHappens();
    void startUiShowsMainWindow();
    void applicationStateShowsAndHides_data();
    void applicationStateShowsAndHides();
    void engineOwnsSingletons();
    void screenshotOffscreen();
    void screenshotFailures();
    void cleanupTestCase();

private:
    // Holds the settings file and the screenshots for the whole run; QTemporaryDir removes it when
    // the test object is destroyed.
    QTemporaryDir m_dir;
    // Created in initTestCase and deleted in cleanupTestCase; the slots in between read its window
    // instead of starting engines of their own.
    QmlUi *m_ui = nullptr;
};

void TestQmlUi::initTestCase()
{
    // Test mode points QStandardPaths' writable locations at test directories for everything that
    // follows.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    applyAppIdentity();
    QSettings settings(m_dir.filePath("settings.ini"), QSettings::IniFormat);
    // applyThemeChoice returns true for dark; an ini file with no keys gives dark, which the
    // background colour check in startUiShowsMainWindow expects.
    QVERIFY(applyThemeChoice(settings));
    loadApplicationFonts();
    setDefaultAppFont();
    // As the application does before the main window: its documents use the creatable types.
    registerQmlTypes();
    registerMetaTypes();

    // A returning user: the first-start introduction does not cover the window.
    QSettings user;
    user.setValue(QStringLiteral("introVersion"), ZelkInterface::kIntroVersion);
    user.setValue(QStringLiteral("intro_done"), true);
    // Flushes both values to storage before the UI starts.
    user.sync();

    m_ui = new QmlUi();
    QVERIFY(m_ui->startUi());
    // From here the shared window's visibility follows qApp's applicationStateChanged signal,
    // which applicationStateShowsAndHides emits by hand.
    followApplicationState(*qApp, *m_ui);
}

void TestQmlUi::withoutEngineNothingHappens()
{
    // A holder whose startUi was never called has no engine and no window; setWindowVisible must
    // then do nothing, and in particular must not create an engine.
    QmlUi ui;
    QVERIFY(!ui.engine());
    QVERIFY(!ui.mainWindow());
    ui.setWindowVisible(true);
    ui.setWindowVisible(false);
    QVERIFY(!ui.engine());
}

void TestQmlUi::startUiShowsMainWindow()
{
    QQuickWindow *window = m_ui->mainWindow();
    QVERIFY(window);
    // The engine is a child of the holder, so deleting the holder deletes the engine;
    // engineOwnsSingletons relies on this.
    QCOMPARE(m_ui->engine()->parent(), m_ui);
    QVERIFY(window->isVisible());
    QCOMPARE(window->title(), QStringLiteral("ZELK Tool"));
    QCOMPARE(QQuickStyle::name(), QStringLiteral("Material"));
    QCOMPARE(window->color(), QColor("#303030")); // dark normalBackground
    // Both singletons are reachable from the main document.
    QCOMPARE(window->property("versionText").toString(), Utility::versionText());
    auto *footer = window->findChild<QObject *>(QStringLiteral("footerText"));
    QVERIFY(footer);
    // With no device attached, the footer shows the unconnected text.
    QCOMPARE(footer->property("text").toString(), QStringLiteral("Not connected"));
}

void TestQmlUi::applicationStateShowsAndHides_data()
{
    // Only the hidden state hides the window; suspended and inactive keep it shown, just as active
    // does.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("visible");
    QTest::newRow("hidden") << int(Qt::ApplicationHidden) << false;
    QTest::newRow("suspended") << int(Qt::ApplicationSuspended) << true;
    QTest::newRow("inactive") << int(Qt::ApplicationInactive) << true;
    QTest::newRow("active") << int(Qt::ApplicationActive) << true;
}

void TestQmlUi::applicationStateShowsAndHides()
{
    QFETCH(int, state);
    QFETCH(bool, visible);
    QQuickWindow *window = m_ui->mainWindow();
    QVERIFY(window);
    // The window is first put into the opposite state, so each row proves that the signal changed
    // it rather than finding it already right.
    m_ui->setWindowVisible(!visible);
    QCOMPARE(window->isVisible(), !visible);
    emit qApp->applicationStateChanged(Qt::ApplicationState(state));
    QCOMPARE(window->isVisible(), visible);
    // Leaves the window shown for the slots that follow.
    m_ui->setWindowVisible(true);
}

void TestQmlUi::engineOwnsSingletons()
{
    auto *ui = new QmlUi();
    QVERIFY(ui->startUi());
    // qmlTypeId returns -1 for an unregistered type, so the checks below confirm that
    // registerQmlTypes ran in initTestCase.
    const int zelkId = qmlTypeId("Drommel.zelk.zelkinterface", 1, 0, "ZelkIf");
    const int utilityId = qmlTypeId("Drommel.zelk.utility", 1, 0, "Utility");
    QVERIFY(zelkId >= 0);
    QVERIFY(utilityId >= 0);
    // QPointer clears itself when its object is destroyed, which lets the checks after delete ui
    // see whether the singletons died with that engine.
    QPointer<ZelkInterface> zelk = ui->engine()->singletonInstance<ZelkInterface *>(zelkId);
    QPointer<Utility> utility = ui->engine()->singletonInstance<Utility *>(utilityId);
    QVERIFY(zelk);
    QVERIFY(utility);
    QVERIFY(!zelk->isPortConnected());
    QVERIFY(!zelk->fwRx());

    // Each engine has its own session; it goes with the holder.
    QPointer<ZelkInterface> firstZelk = m_ui->engine()->singletonInstance<ZelkInterface *>(zelkId);
    QVERIFY(firstZelk);
    QVERIFY(firstZelk != zelk);
    // Deleting the second holder takes its engine and both of its singletons with it, while the
    // shared holder's session object lives on.
    delete ui;
    QVERIFY(zelk.isNull());
    QVERIFY(utility.isNull());
    QVERIFY(firstZelk);
}

void TestQmlUi::screenshotOffscreen()
{
    QQuickWindow *window = m_ui->mainWindow();
    QVERIFY(window);
    const QString file = m_dir.filePath("shot.png");
    WindowScreenshot shot(window, file);
    QSignalSpy finished(&shot, &WindowScreenshot::finished);
    shot.start();
    // The wait allows the screenshot's own timeout plus 5 s, so a capture that times out still
    // reports through finished before the test gives up.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WindowScreenshot::kTimeoutMs + 5000);
    // On failure, the message in the second argument becomes the failure text.
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));

    const QImage image(file);
    QVERIFY(!image.isNull());
    // The file is saved in device pixels: a 400x800 window at ratio 2 gives an 800x1600 image.
    QCOMPARE(image.size(), window->size() * window->devicePixelRatio());
    // Unconnected, the connection screen covers the window in the theme's dark background colour.
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() - 5).name(),
             Utility::getAppQColor("darkBackground").name());
}

void TestQmlUi::screenshotFailures()
{
    {
        // A null window fails inside start itself, so finished is already counted without waiting,
        // and the message explains why.
        WindowScreenshot shot(nullptr, m_dir.filePath("none.png"));
        QSignalSpy finished(&shot, &WindowScreenshot::finished);
        shot.start();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toBool(), false);
        QVERIFY(!finished.first().at(1).toString().isEmpty());
    }
    {
        // A target folder that does not exist makes the save fail; the message names the file and
        // nothing is written.
        const QString file = m_dir.filePath("missing-dir/shot.png");
        WindowScreenshot shot(m_ui->mainWindow(), file);
        QSignalSpy finished(&shot, &WindowScreenshot::finished);
        shot.start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WindowScreenshot::kTimeoutMs + 5000);
        QCOMPARE(finished.first().at(0).toBool(), false);
        QVERIFY(finished.first().at(1).toString().contains(file));
        QVERIFY(!QFile::exists(file));
    }
}

void TestQmlUi::cleanupTestCase()
{
    // Deleting the holder also deletes its engine and the first session's singletons.
    delete m_ui;
    m_ui = nullptr;
}

QTEST_MAIN(TestQmlUi)
#include "tst_qmlui.moc"
