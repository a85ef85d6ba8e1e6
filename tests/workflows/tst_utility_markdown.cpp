/*
 * Tests Utility::md2html, which turns markdown into HTML prefixed by a fixed doctype, and the
 * image cache behind it. The render helper passes a resolver that returns each image URL
 * unchanged, so those cases check only the markup: GFM tables, strikethrough, autolinks,
 * theme-coloured fenced code, raw HTML shown as escaped text, and blanked script or file links.
 * Calls without a resolver use the default one, which fetches http images from the local
 * HttpServer once into a cache directory named by the CRC32C of the URL and points src at the
 * cached file. initTestCase fixes the application names and the dark theme colours, and init
 * empties the image cache before every case.
 */
#include "config/crc32c.h"
#include "httpserver.h"
#include "workflows/utility.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// Every md2html result starts with this line, even for empty input.
const QString kDoctype = QStringLiteral(
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n");

// Renders without touching the network: every image keeps the URL as written.
QString render(const QString &md)
{
    // The resolver gets each image URL and returns the src to write.
    return Utility::md2html(md, [](const QString &url) { return url; });
}

QByteArray pngBytes()
{
    // Fixed image bytes served by the test server and compared with the cached file.
    return QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                               "1f15c4890000000d49444154789c6360f8cf00000301010018dd8db00000000049454e44ae426082");
}

} // namespace

class TestUtilityMarkdown : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void doctypeThenBody();
    void gfmExtensions_data();
    void gfmExtensions();
    void fencedCodeBlockInThemeColours();
    void indentedCodeBlockStaysPlain();
    void rawHtmlIsShownAsText_data();
    void rawHtmlIsShownAsText();
    void scriptLinksAreBlanked_data();
    void scriptLinksAreBlanked();
    void imageElementFormat();
    void nestedImageDescription();

    void imageCachePathFromUrl_data();
    void imageCachePathFromUrl();
    void remoteImageIsDownloadedOnce();
    void failedImageDownloadKeepsUrl();
    void localImageIsUsedAsWritten();
    void nonHttpImageIsNotFetched();

private:
    HttpServer m_server;
    // Image cache directory, ending in '/', derived from the cache location set up in
    // initTestCase.
    QString m_cacheImg;
};

void TestUtilityMarkdown::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // The names are set before CacheLocation is read, because the cache path is built from them.
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK-test"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_utility_markdown"));
    QVERIFY(m_server.listen());
    m_cacheImg = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/img/");
    // Dark theme colours, as start-up installs them.
    const auto colors = Utility::themeColors(true);
    // Each pair is a colour name and value; the fenced-code case expects the dark background
    // #484848 and the text colour #d7d7d7 from them.
    for (const auto &color : colors)
        Utility::setAppQColor(color.first, color.second);
}

// Runs before each test function, so every case starts with no cached images; removing a directory
// that does not exist is harmless.
void TestUtilityMarkdown::init() { QDir(m_cacheImg).removeRecursively(); }

void TestUtilityMarkdown::doctypeThenBody()
{
    const QString html = Utility::md2html(QStringLiteral("# Title\n\nSome *emphasis* and **strong** text."));
    QVERIFY(html.startsWith(kDoctype));
    const QString body = html.mid(kDoctype.size());
    // There is no html or body wrapper: each block element follows the doctype directly and ends
    // in a newline.
    QCOMPARE(body, QStringLiteral("<h1>Title</h1>\n<p>Some <em>emphasis</em> and <strong>strong</strong> text.</p>\n"));
    QCOMPARE(Utility::md2html(QString()), kDoctype);
}

void TestUtilityMarkdown::gfmExtensions_data()
{
    QTest::addColumn<QString>("md");
    QTest::addColumn<QStringList>("expected");
    // The --: separator right-aligns the second column, and the raw <b> in a cell is escaped.
    QTest::newRow("table") << QStringLiteral("| Name | Value |\n|---|--:|\n| a | 1 |\n| b | <b>2</b> |\n")
                           << QStringList{"<table>",
                                          "<th>Name</th>",
                                          "<td>a</td>",
                                          "<td align=\"right\">1</td>",
                                          "<td align=\"right\">&lt;b&gt;2&lt;/b&gt;</td>",
                                          "</table>"};
    QTest::newRow("strikethrough") << QStringLiteral("~~old~~ new") << QStringList{"<del>old</del> new"};
    QTest::newRow("autolink") << QStringLiteral("see https://example.org/x now")
                              << QStringList{"<a href=\"https://example.org/x\">https://example.org/x</a>"};
    QTest::newRow("list") << QStringLiteral("- one\n- two\n") << QStringList{"<ul>", "<li>one</li>", "<li>two</li>"};
    QTest::newRow("link") << QStringLiteral("[site](https://example.org \"T\")")
                          << QStringList{"<a href=\"https://example.org\" title=\"T\">site</a>"};
}

void TestUtilityMarkdown::gfmExtensions()
{
    QFETCH(QString, md);
    QFETCH(QStringList, expected);
    const QString html = render(md);
    // On failure the message names the missing fragment and prints the whole output.
    for (const QString &part : expected)
        QVERIFY2(html.contains(part), qPrintable(part + QStringLiteral(" missing in ") + html));
}

void TestUtilityMarkdown::fencedCodeBlockInThemeColours()
{
    const QString html = render(QStringLiteral("Before\n\n```\nif (a < b && c)\n    run();\n```\n\nAfter\n"));
    // The block takes inline colours from the theme and a monospace font; < and & are escaped, and
    // the final newline is not kept.
    const QString block = QStringLiteral(
        "<pre style=\"background: #484848; margin-left:12px; color:#d7d7d7;\">"
        "<code style=\"font-family: 'DejaVu Sans Mono';\">if (a &lt; b &amp;&amp; c)\n    run();</code></pre>");
    QVERIFY2(html.contains(block), qPrintable(html));
    QVERIFY(html.contains(QStringLiteral("<p>Before</p>")));
    QVERIFY(html.contains(QStringLiteral("<p>After</p>")));

    // The colours are read at render time.
    Utility::setAppQColor(QStringLiteral("lightBackground"), QColor(QStringLiteral("#e1e1e1")));
    // A change to lightBackground shows up in the next render; the old value is put back so later
    // cases see the dark theme again.
    QVERIFY(render(QStringLiteral("```\nx\n```\n")).contains(QStringLiteral("background: #e1e1e1;")));
    Utility::setAppQColor(QStringLiteral("lightBackground"), QColor(QStringLiteral("#484848")));

    // A code block cannot close over raw HTML inside it.
    const QString hostile = render(QStringLiteral("```html\n</code></pre><script>alert(1)</script>\n```\n"));
    // The closing tags inside the block are escaped, so no script element appears.
    QVERIFY(!hostile.contains(QStringLiteral("<script")));
    QVERIFY(hostile.contains(QStringLiteral("&lt;/code&gt;&lt;/pre&gt;&lt;script&gt;")));
}

void TestUtilityMarkdown::indentedCodeBlockStaysPlain()
{
    const QString html = render(QStringLiteral("Text\n\n    indented <code>\n"));
    // An indented block gets no theme style and keeps its trailing newline, unlike the fenced one.
    QVERIFY2(html.contains(QStringLiteral("<pre><code>indented &lt;code&gt;\n</code></pre>")), qPrintable(html));
    QVERIFY(!html.contains(QStringLiteral("margin-left:12px")));
}

void TestUtilityMarkdown::rawHtmlIsShownAsText_data()
{
    QTest::addColumn<QString>("md");
    QTest::addColumn<QString>("shown");
    QTest::newRow("script block") << QStringLiteral("<script>alert('x')</script>\n\ntext")
                                  << QStringLiteral("&lt;script&gt;alert('x')&lt;/script&gt;");
    QTest::newRow("inline tag") << QStringLiteral("a <img src=x onerror=alert(1)> b")
                                << QStringLiteral("a &lt;img src=x onerror=alert(1)&gt; b");
    QTest::newRow("iframe in list") << QStringLiteral("- <iframe src=\"https://evil.example\"></iframe>\n")
                                    << QStringLiteral("&lt;iframe src=&quot;https://evil.example&quot;&gt;");
    QTest::newRow("comment") << QStringLiteral("<!-- hidden -->\n") << QStringLiteral("&lt;!-- hidden --&gt;");
    QTest::newRow("in table") << QStringLiteral("| h |\n|---|\n| <script>x</script> |\n")
                              << QStringLiteral("&lt;script&gt;x&lt;/script&gt;");
    // Raw HTML in alt text is escaped as well.
    QTest::newRow("in image alt") << QStringLiteral("![a <b>bold</b>](pic.png)")
                                  << QStringLiteral("<img src=\"pic.png\" alt=\"a &lt;b&gt;bold&lt;/b&gt;\"/>");
}

void TestUtilityMarkdown::rawHtmlIsShownAsText()
{
    QFETCH(QString, md);
    QFETCH(QString, shown);
    const QString html = render(md);
    QVERIFY2(html.contains(shown), qPrintable(html));
    // Beyond the expected text, no row may leave a live script or iframe tag in any letter case,
    // nor an HTML comment.
    QVERIFY(!html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    QVERIFY(!html.contains(QStringLiteral("<iframe"), Qt::CaseInsensitive));
    QVERIFY(!html.contains(QStringLiteral("<!--")));
}

void TestUtilityMarkdown::scriptLinksAreBlanked_data()
{
    QTest::addColumn<QString>("md");
    QTest::addColumn<QString>("expected");
    // Links with the javascript, vbscript, file or data:text schemes get an empty href, and the
    // scheme check ignores case.
    QTest::newRow("javascript") << QStringLiteral("[x](javascript:alert(1))") << QStringLiteral("<a href=\"\">x</a>");
    QTest::newRow("upper case") << QStringLiteral("[x](JAVASCRIPT:alert(1))") << QStringLiteral("<a href=\"\">x</a>");
    QTest::newRow("vbscript") << QStringLiteral("[x](vbscript:msgbox)") << QStringLiteral("<a href=\"\">x</a>");
    QTest::newRow("local file") << QStringLiteral("[x](file:///etc/passwd)") << QStringLiteral("<a href=\"\">x</a>");
    QTest::newRow("data text") << QStringLiteral("[x](data:text/html,hi)") << QStringLiteral("<a href=\"\">x</a>");
    QTest::newRow("script image") << QStringLiteral("![x](javascript:alert(1))")
                                  << QStringLiteral("<img src=\"\" alt=\"x\"/>");
    // For images an inline data:image/png source is kept, while a javascript source is blanked
    // just like a link.
    QTest::newRow("inline png image") << QStringLiteral("![x](data:image/png;base64,AAAA)")
                                      << QStringLiteral("<img src=\"data:image/png;base64,AAAA\" alt=\"x\"/>");
    QTest::newRow("https kept") << QStringLiteral("[x](https://example.org/a?b=1&c=2)")
                                << QStringLiteral("<a href=\"https://example.org/a?b=1&amp;c=2\">x</a>");
    QTest::newRow("mailto kept") << QStringLiteral("[x](mailto:a@example.org)")
                                 << QStringLiteral("<a href=\"mailto:a@example.org\">x</a>");
}

void TestUtilityMarkdown::scriptLinksAreBlanked()
{
    QFETCH(QString, md);
    QFETCH(QString, expected);
    const QString html = render(md);
    QVERIFY2(html.contains(expected), qPrintable(html));
}

void TestUtilityMarkdown::imageElementFormat()
{
    // Quotes and angle brackets in the alt text, and & in the src, are written as entities.
    const QString html = render(QStringLiteral("Look: ![A \"quoted\" <alt>](https://example.org/p.png?a=1&b=2) here"));
    QVERIFY2(html.contains(QStringLiteral("<p>Look: <img src=\"https://example.org/p.png?a=1&amp;b=2\" alt=\"A "
                                          "&quot;quoted&quot; &lt;alt&gt;\"/> here</p>")),
             qPrintable(html));
}

void TestUtilityMarkdown::nestedImageDescription()
{
    QStringList asked;
    const QString html = Utility::md2html(QStringLiteral("![outer ![inner](in.png) end](out.png)"),
                                          [&asked](const QString &url) {
                                              asked << url;
                                              return url;
                                          });
    // The resolver sees the inner image first; the outer alt drops the nested image, leaving the
    // two spaces that surrounded it.
    QCOMPARE(asked, (QStringList{"in.png", "out.png"}));
    QVERIFY2(html.contains(QStringLiteral("<img src=\"out.png\" alt=\"outer  end\"/>")), qPrintable(html));
}

void TestUtilityMarkdown::imageCachePathFromUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("crcOf");
    QTest::addColumn<QString>("ext");
    // crcOf is the string whose CRC32C names the file, and ext is the suffix kept: a trailing
    // plain extension is cut from the hashed text and appended to the name.
    QTest::newRow("png") << "https://example.org/img/pic.png"
                         << "https://example.org/img/pic"
                         << ".png";
    QTest::newRow("jpeg") << "http://127.0.0.1:8080/a.b/photo.jpeg"
                          << "http://127.0.0.1:8080/a.b/photo"
                          << ".jpeg";
    // Not a plain extension: the whole URL is the key and the file has no extension.
    QTest::newRow("query") << "https://example.org/pic.png?size=2"
                           << "https://example.org/pic.png?size=2"
                           << "";
    // The last dot falls before a slash, so there is no extension; the name is digits only and
    // cannot climb out of the cache directory.
    QTest::newRow("dot in path") << "https://example.org/v1.2/../../../etc/x"
                                 << "https://example.org/v1.2/../../../etc/x"
                                 << "";
    QTest::newRow("no dot") << "https://localhost/pic"
                            << "https://localhost/pic"
                            << "";
}

void TestUtilityMarkdown::imageCachePathFromUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, crcOf);
    QFETCH(QString, ext);
    // Expected path: the cache directory, the decimal CRC32C, then the extension if there is one.
    const QString expected = m_cacheImg + QString::number(Crc32c::crc32c(crcOf.toUtf8())) + ext;
    QCOMPARE(Utility::imageCachePath(url), expected);
    // Whatever the URL, the file lies directly in the cache directory.
    QCOMPARE(QFileInfo(Utility::imageCachePath(url)).absolutePath() + QLatin1Char('/'), m_cacheImg);
}

void TestUtilityMarkdown::remoteImageIsDownloadedOnce()
{
    m_server.setAnswer(QStringLiteral("/logo.png"), pngBytes());
    const QString url = m_server.baseUrl() + QStringLiteral("/logo.png");
    const QString md = QStringLiteral("![Logo](%1)\n\nand again ![Logo](%1)\n").arg(url);
    // The cached name hashes the URL without .png and appends .png, as in the png row of
    // imageCachePathFromUrl.
    const QString local = m_cacheImg + QString::number(Crc32c::crc32c((m_server.baseUrl() + "/logo").toUtf8()))
                          + QStringLiteral(".png");
    // Both images should point at the cached file, written as a file URL.
    const QString element = QStringLiteral("<img src=\"%1\" alt=\"Logo\"/>").arg(QUrl::fromLocalFile(local).toString());

    // The server lives across all cases, so hits are counted from this baseline.
    const int before = m_server.hits(QStringLiteral("/logo.png"));
    const QString first = Utility::md2html(md);
    // Two images with the same URL cost a single request within one render.
    QCOMPARE(m_server.hits(QStringLiteral("/logo.png")) - before, 1);
    QCOMPARE(first.count(element), 2);
    QFile file(local);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), pngBytes());

    const QString second = Utility::md2html(md);
    // init only runs between test functions, so the second render finds the cached file, makes no
    // request and gives identical output.
    QCOMPARE(m_server.hits(QStringLiteral("/logo.png")) - before, 1);
    QCOMPARE(second, first);
}

void TestUtilityMarkdown::failedImageDownloadKeepsUrl()
{
    const QString url = m_server.baseUrl() + QStringLiteral("/missing.png");
    const QString html = Utility::md2html(QStringLiteral("![gone](%1)").arg(url));
    // A 404 leaves the remote URL as the src, writes no cache file and costs exactly one request.
    QVERIFY2(html.contains(QStringLiteral("<img src=\"%1\" alt=\"gone\"/>").arg(url)), qPrintable(html));
    QVERIFY(!QFile::exists(Utility::imageCachePath(url)));
    QCOMPARE(m_server.hits(QStringLiteral("/missing.png")), 1);

    // Nobody listens on a closed port: the URL stays as written.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    // The port comes from a server that is closed right away, so nothing should be listening
    // there.
    const QString deadUrl = QStringLiteral("http://127.0.0.1:%1/x.png").arg(closed.serverPort());
    closed.close();
    QVERIFY(Utility::md2html(QStringLiteral("![d](%1)").arg(deadUrl))
                .contains(QStringLiteral("<img src=\"%1\" alt=\"d\"/>").arg(deadUrl)));
}

void TestUtilityMarkdown::localImageIsUsedAsWritten()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("local.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pngBytes());
    file.close();

    const int before = m_server.totalHits();
    // A plain local path is written as it is, with no request to the server and no cache directory
    // created.
    const QString html = Utility::md2html(QStringLiteral("![here](%1)").arg(path));
    QVERIFY2(html.contains(QStringLiteral("<img src=\"%1\" alt=\"here\"/>").arg(path)), qPrintable(html));
    QCOMPARE(m_server.totalHits(), before);
    QVERIFY(!QDir(m_cacheImg).exists());
}

void TestUtilityMarkdown::nonHttpImageIsNotFetched()
{
    // A package must not be able to copy local files or resources into the cache.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString secret = dir.filePath(QStringLiteral("secret.png"));
    QFile file(secret);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("secret");
    file.close();
    const QString fileUrl = QUrl::fromLocalFile(secret).toString();
    const QString html = Utility::md2html(
        QStringLiteral("![a](qrc:/res/CHANGELOG.md) ![b](missing/relative.png) ![c](%1)").arg(fileUrl));
    // The qrc and relative sources stay as written, the file URL is blanked, and none of them is
    // copied into the cache.
    QVERIFY(html.contains(QStringLiteral("<img src=\"qrc:/res/CHANGELOG.md\" alt=\"a\"/>")));
    QVERIFY(html.contains(QStringLiteral("<img src=\"missing/relative.png\" alt=\"b\"/>")));
    QVERIFY2(html.contains(QStringLiteral("<img src=\"\" alt=\"c\"/>")), qPrintable(html));
    QVERIFY(!QDir(m_cacheImg).exists());
}

QTEST_MAIN(TestUtilityMarkdown)
#include "tst_utility_markdown.moc"
