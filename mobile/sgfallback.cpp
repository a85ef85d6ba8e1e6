/*
 * Lets items that build their own geometry still draw on the software scene graph:
 * usesSoftwareSceneGraph detects that backend, and paintedNode paints the item into an image and
 * shows it as a reusable texture node.
 */
#include "mobile/sgfallback.h"

#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

bool usesSoftwareSceneGraph(const QQuickItem *item)
{
    const QQuickWindow *window = item->window();
    return window && window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

QSGNode *paintedNode(QQuickItem *item, QSGNode *old, const std::function<void(QPainter &)> &paint)
{
    auto *node = static_cast<QSGSimpleTextureNode *>(old);
    // Sizes are truncated to whole pixels and held at one or more, so a zero-sized item still gets
    // a valid image.
    const QSize size(qMax(1, int(item->width())), qMax(1, int(item->height())));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
    }
    // A new texture is made on every call; the node owns its texture, so replacing it releases the
    // previous one.
    QSGTexture *texture = item->window()->createTextureFromImage(image);
    if (!node) {
        node = new QSGSimpleTextureNode;
        node->setOwnsTexture(true);
    }
    node->setTexture(texture);
    node->setRect(0, 0, size.width(), size.height());
    return node;
}
