/*
 * Builds an ICNS icon file in memory from the named PNG images of an icon set. `elementType` maps
 * each of the ten fixed icon-set file names to its four-character element type. `fromIconSet`
 * appends each PNG behind a type-and-length header, then puts the "icns" header, whose length
 * covers the whole file, in front of all elements. One unknown name makes the whole build return
 * nothing.
 */
#include "core/dock/IcnsWriter.h"

#include <QtEndian>

#include <array>

namespace tesmerin::IcnsWriter {

namespace {

// The type bytes are appended as given, so the header is 8 bytes only for a four-character type;
// every type used in this file has four characters.
void appendHeader(QByteArray& out, const QByteArray& type, quint32 length)
{
    out.append(type);
    std::array<char, 4> bytes{};
    qToBigEndian(length, bytes.data());
    out.append(bytes.data(), 4);
}

} // namespace

std::optional<QByteArray> elementType(const QString& iconSetName)
{
    static const QList<std::pair<QString, QByteArray>> types = {
        { QStringLiteral("icon_16x16.png"), "icp4" },
        { QStringLiteral("icon_16x16@2x.png"), "ic11" },
        { QStringLiteral("icon_32x32.png"), "icp5" },
        { QStringLiteral("icon_32x32@2x.png"), "ic12" },
        { QStringLiteral("icon_128x128.png"), "ic07" },
        { QStringLiteral("icon_128x128@2x.png"), "ic13" },
        { QStringLiteral("icon_256x256.png"), "ic08" },
        { QStringLiteral("icon_256x256@2x.png"), "ic14" },
        { QStringLiteral("icon_512x512.png"), "ic09" },
        { QStringLiteral("icon_512x512@2x.png"), "ic10" },
    };
    for (const auto& [name, type] : types) {
        if (name == iconSetName) {
            return type;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> fromIconSet(const QList<IconSetImage>& images)
{
    QByteArray elements;
    for (const IconSetImage& image : images) {
        const std::optional<QByteArray> type = elementType(image.name);
        // An unknown name drops everything built so far. An empty list still yields a file: just
        // the 8-byte "icns" header with length 8.
        if (!type) {
            return std::nullopt;
        }
        // The length counts the element's own header, so a 1000-byte PNG gets length 1008.
        appendHeader(elements, *type, static_cast<quint32>(image.png.size() + 8));
        elements.append(image.png);
    }
    QByteArray file;
    // The total counts this header too: one 1000-byte PNG gives 1008 bytes of elements and a file
    // length of 1016.
    appendHeader(file, "icns", static_cast<quint32>(elements.size() + 8));
    file.append(elements);
    return file;
}

} // namespace tesmerin::IcnsWriter
