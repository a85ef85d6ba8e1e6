/*
 * Out-of-line virtual destructor of the BlePlatform interface.
 */
#include "transport/bleplatform.h"

BlePlatform::~BlePlatform() = default;
