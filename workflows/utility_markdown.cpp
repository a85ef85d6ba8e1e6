// Markdown rendering for change logs and package descriptions.
//
// The markdown comes from downloaded packages and web pages, so it is untrusted: raw HTML in it is
// shown as text, links to script or local-file URLs are blanked, and images are only fetched over
// HTTP(S) into the image cache. The renderer itself runs in unsafe mode only because the code blocks
// and images below are injected as HTML nodes; every other node is escaped by the renderer.

#include "config/crc32c.h"
#include "workflows/utility.h"
#include "workflows/workflowslogging.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <vector>

namespace {

const char kDoctype[] = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
                        "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n";
const char *const kExtensions[] = {"table", "strikethrough", "autolink"};
constexpr int kRenderOptions = CMARK_OPT_UNSAFE;

QString fromCmark(const char *text) { return text ? QString::fromUtf8(text) : QString(); }

// The URL schemes that run code or reach local files when followed; images may use inline data
// of the common raster formats.
bool isDangerousUrl(const QString &url, bool image)
{
    // Browsers ignore leading blanks and control characters before the scheme.
    int start = 0;
    while (start < url.size() && url.at(start).unicode() <= 0x20)
        ++start;
    const QString lower = url.mid(start).toLower();
    static const QStringList blocked = {QStringLiteral("javascript:"), QStringLiteral("vbscript:"),
                                        QStringLiteral("file:")};
    for (const QString &scheme : blocked) {
        if (lower.startsWith(scheme))
            return true;
    }
    if (lower.startsWith(QLatin1String("data:"))) {
        static const QRegularExpression safeImage(QStringLiteral("^data:image/(png|gif|jpeg|webp)[;,]"));
        return !(image && safeImage.match(lower).hasMatch());
    }
    return false;
}

// Plain text of an image description, for the alt attribute.
QString plainText(cmark_node *node)
{
    QString text;
    for (cmark_node *child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        switch (cmark_node_get_type(child)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
            text += fromCmark(cmark_node_get_literal(child));
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            text += QLatin1Char(' ');
            break;
        case CMARK_NODE_HTML_INLINE:
            // A nested image, already rendered: its description is its own.
            break;
        default:
            text += plainText(child);
            break;
        }
    }
    return text;
}

// Puts `html` in place of `node` as a raw HTML node of the given type and frees `node`. Returns
// false (and changes nothing) when the tree does not allow it there.
bool replaceWithHtml(cmark_node *node, cmark_node_type type, const QString &html)
{
    cmark_node *replacement = cmark_node_new(type);
    if (!replacement)
        return false;
    if (!cmark_node_set_literal(replacement, html.toUtf8().constData()) || !cmark_node_replace(node, replacement)) {
        cmark_node_free(replacement);
        return false;
    }
    cmark_node_free(node);
    return true;
}

QString codeBlockHtml(const QString &code)
{
    QString text = code;
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return QStringLiteral("<pre style=\"background: %1; margin-left:12px; color:%2;\">"
                          "<code style=\"font-family: 'DejaVu Sans Mono';\">%3</code></pre>")
        .arg(Utility::getAppHexColor(QStringLiteral("lightBackground")),
             Utility::getAppHexColor(QStringLiteral("lightText")), text.toHtmlEscaped());
}

bool isFenced(cmark_node *codeBlock)
{
    int length = 0;
    int offset = 0;
    char character = 0;
    return cmark_node_get_fenced(codeBlock, &length, &offset, &character) != 0;
}

bool isSafeFileExtension(const QString &ext)
{
    static const QRegularExpression safe(QStringLiteral("^\\.[A-Za-z0-9_-]{0,16}$"));
    return safe.match(ext).hasMatch();
}

} // namespace

QString Utility::imageCachePath(const QString &url)
{
    const int dot = url.lastIndexOf(QLatin1Char('.'));
    QString stem = dot < 0 ? url : url.left(dot);
    QString ext = dot < 0 ? QString() : url.mid(dot);
    // The extension becomes part of a file name: anything that is not a plain extension (a query,
    // a path separator) would name another directory or another file, so such URLs are keyed whole.
    if (!isSafeFileExtension(ext)) {
        stem = url;
        ext.clear();
    }
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QString::fromLatin1(kImageCacheDir)
           + QString::number(Crc32c::crc32c(stem.toUtf8())) + ext;
}

QString Utility::cachedImageSource(const QString &url)
{
    if (!url.isEmpty() && QFileInfo(url).isFile())
        return url;

    const QString local = imageCachePath(url);
    if (!QFileInfo::exists(local)) {
        const QString scheme = QUrl(url, QUrl::TolerantMode).scheme().toLower();
        // Only remote images are fetched; other schemes would copy local data into the cache.
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return url;
        if (!QDir().mkpath(QFileInfo(local).absolutePath()) || !downloadUrlEventloop(url, local))
            return url;
    }
    // A file URL, so that rich-text views resolve it the same from any base location.
    return QUrl::fromLocalFile(local).toString();
}

QString Utility::md2html(const QString &md) { return md2html(md, &Utility::cachedImageSource); }

QString Utility::md2html(const QString &md, const std::function<QString(const QString &)> &imageSource)
{
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser *parser = cmark_parser_new(kRenderOptions);
    for (const char *name : kExtensions) {
        if (cmark_syntax_extension *ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
        else
            qCWarning(lcUtility, "Markdown extension %s not available", name);
    }
    const QByteArray utf8 = md.toUtf8();
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node *document = cmark_parser_finish(parser);

    // Collect first, change afterwards: the iterator must not see a tree that changes under it.
    // Images are taken on exit so that an image nested in another's description comes first.
    std::vector<cmark_node *> rawHtml, links, codeBlocks, images;
    cmark_iter *iter = cmark_iter_new(document);
    cmark_event_type event;
    while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
        cmark_node *node = cmark_iter_get_node(iter);
        const cmark_node_type type = cmark_node_get_type(node);
        if (event == CMARK_EVENT_ENTER) {
            if (type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE)
                rawHtml.push_back(node);
            else if (type == CMARK_NODE_LINK)
                links.push_back(node);
            else if (type == CMARK_NODE_CODE_BLOCK && isFenced(node))
                codeBlocks.push_back(node);
        } else if (event == CMARK_EVENT_EXIT && type == CMARK_NODE_IMAGE) {
            images.push_back(node);
        }
    }
    cmark_iter_free(iter);

    for (cmark_node *node : rawHtml) {
        const QString raw = fromCmark(cmark_node_get_literal(node));
        if (cmark_node_get_type(node) == CMARK_NODE_HTML_INLINE) {
            // As a text node it is escaped by the renderer and counts as text in image descriptions.
            cmark_node *text = cmark_node_new(CMARK_NODE_TEXT);
            if (text && cmark_node_set_literal(text, raw.toUtf8().constData()) && cmark_node_replace(node, text)) {
                cmark_node_free(node);
                continue;
            }
            cmark_node_free(text);
            cmark_node_set_literal(node, raw.toHtmlEscaped().toUtf8().constData());
        } else {
            const QString shown = QStringLiteral("<p>%1</p>").arg(raw.trimmed().toHtmlEscaped());
            cmark_node_set_literal(node, shown.toUtf8().constData());
        }
    }
    for (cmark_node *node : links) {
        if (isDangerousUrl(fromCmark(cmark_node_get_url(node)), false))
            cmark_node_set_url(node, "");
    }
    for (cmark_node *node : codeBlocks) {
        const QString html = codeBlockHtml(fromCmark(cmark_node_get_literal(node)));
        replaceWithHtml(node, CMARK_NODE_HTML_BLOCK, html);
    }
    for (cmark_node *node : images) {
        const QString url = fromCmark(cmark_node_get_url(node));
        const QString source = isDangerousUrl(url, true) ? QString() : imageSource(url);
        const QString html =
            QStringLiteral("<img src=\"%1\" alt=\"%2\"/>").arg(source.toHtmlEscaped(), plainText(node).toHtmlEscaped());
        if (!replaceWithHtml(node, CMARK_NODE_HTML_INLINE, html))
            cmark_node_set_url(node, source.toUtf8().constData());
    }

    char *rendered = cmark_render_html(document, kRenderOptions, cmark_parser_get_syntax_extensions(parser));
    const QString html = QString::fromLatin1(kDoctype) + QString::fromUtf8(rendered);
    cmark_get_default_mem_allocator()->free(rendered);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return html;
}
