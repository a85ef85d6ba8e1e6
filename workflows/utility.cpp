/*
 * Gives the QObject its parent; every other member of the class is static.
 */
#include "workflows/utility.h"

Utility::Utility(QObject *parent) : QObject(parent) { }
