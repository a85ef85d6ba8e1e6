#pragma once

#include <QSGNode>

#include <functional>

class QPainter;
class QQuickItem;

// The software scene graph (no OpenGL) draws no geometry nodes. Items that build their own geometry draw
// through this instead there: `paint` fills an image of the item's size, shown as a texture node.
bool usesSoftwareSceneGraph(const QQuickItem *item);
QSGNode *paintedNode(QQuickItem *item, QSGNode *old, const std::function<void(QPainter &)> &paint);
