/*
 * Defines the constructor and destructor of the abstract link base.
 */
#include "transport/link.h"

Link::Link(QObject *parent) : QObject(parent) { }

Link::~Link() = default;
