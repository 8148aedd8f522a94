#pragma once

#include <QByteArray>
#include <QString>

namespace pagetext {

// The text of a downloaded page, trimmed, on any thread: HTML (by its Content-Type) as the words
// a reader sees, anything else decoded as the type's charset says, UTF-8 without one. Nothing the
// page names (style sheets, @import, images) is loaded, from the disk or anywhere else.
QString of(const QByteArray& body, const QByteArray& contentType);

} // namespace pagetext
