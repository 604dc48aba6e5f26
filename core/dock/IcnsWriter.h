#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tesmerin::IcnsWriter {

// One PNG image of an icon set, named as in an ".iconset" folder ("icon_16x16.png", "icon_16x16@2x.png", ...).
struct IconSetImage {
    QString name;
    QByteArray png;
};

// The ICNS element type that holds the PNG of an icon-set file name, or nothing for a name outside the set.
std::optional<QByteArray> elementType(const QString& iconSetName);

// An ICNS file holding each image as a PNG element, in the given order: the "icns" header with the total length,
// then per image its four-character type and length (both big-endian, lengths counting their 8-byte headers).
// Nothing when a name has no element type.
std::optional<QByteArray> fromIconSet(const QList<IconSetImage>& images);

} // namespace tesmerin::IcnsWriter
