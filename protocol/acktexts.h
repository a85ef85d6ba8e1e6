#pragma once

#include <QString>

// Texts of the acknowledgements that carry no fields, by the code of the request they acknowledge; a null
// string for any other code.
QString ackText(quint8 code);
