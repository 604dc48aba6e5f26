/*
 * Builds, finds and removes Dock starter bundles for launchers. generate first removes any earlier
 * bundle, then creates Contents/MacOS and Contents/Resources. It writes a bash script that execs
 * the main application with --run-launcher and the launcher id, an Info.plist built with libplist,
 * and an .icns made from the base icon drawn at each icon-set size with a badge on top. The bundle
 * folder, executable and identifier names all come from the launcher. remove, and the cleanup
 * after a failed generate, share removeTree, which deletes without following links.
 */
#include "core/dock/DockStarterGenerator.h"

#include "core/dock/IcnsWriter.h"
#include "core/util/AtomicFile.h"
#include "core/util/FileSystemError.h"
#include "core/util/PathUtil.h"
#include "core/util/ShellQuote.h"
#include "core/util/Uuid.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <plist/plist.h>

#include <cerrno>
#include <cstdio>
#include <ftw.h>
#include <memory>
#include <sys/stat.h>

namespace tesmerin {

namespace {

// Removes a file, a link or a whole folder tree without following any link; errno tells why it failed.
int removeTree(const QByteArray& path)
{
    // lstat looks at the entry itself, never at a link's target. A missing path returns 0, so
    // removing a starter that does not exist is not an error.
    struct stat entry { };
    if (::lstat(path.constData(), &entry) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    // Files and links, of any target, are unlinked directly.
    if (!S_ISDIR(entry.st_mode)) {
        return ::unlink(path.constData()) == 0 ? 0 : errno;
    }
    // FTW_DEPTH visits a folder's contents before the folder, so each folder is already empty when
    // remove reaches it. FTW_PHYS keeps links from being followed, and 32 caps the open
    // descriptors. The walk stops at the first callback that returns non-zero, and nftw hands that
    // value back.
    const int result = ::nftw(
        path.constData(),
        [](const char* name, const struct stat*, int, FTW*) { return ::remove(name) == 0 ? 0 : errno; }, 32,
        FTW_DEPTH | FTW_PHYS);
    // A positive result is the errno that the callback returned; -1 means nftw itself failed and
    // set errno.
    return result == 0 ? 0 : (result > 0 ? result : errno);
}

void makeFolder(const QString& path)
{
    // mkpath also creates missing parents; any failure throws FileSystemError with the path.
    if (!QDir().mkpath(path)) {
        throw FileSystemError(path, QStringLiteral("Ordner kann nicht angelegt werden"));
    }
}

} // namespace

// Every kind carries the same what() text, so callers tell kinds apart with kind().
DockStarterError::DockStarterError(Kind kind)
    : std::runtime_error("iconRenderingFailed")
    , m_kind(kind)
{
}

DockStarterError DockStarterError::iconRenderingFailed()
{
    return DockStarterError(Kind::iconRenderingFailed);
}

const QList<DockStarterGenerator::IconSize>& DockStarterGenerator::iconSet()
{
    // Ten entries, where each @2x name holds twice the pixels of its plain name: icon_16x16@2x is
    // 32 px. So 32, 256 and 512 each appear twice.
    static const QList<IconSize> sizes = {
        { 16, QStringLiteral("icon_16x16.png") },
        { 32, QStringLiteral("icon_16x16@2x.png") },
        { 32, QStringLiteral("icon_32x32.png") },
        { 64, QStringLiteral("icon_32x32@2x.png") },
        { 128, QStringLiteral("icon_128x128.png") },
        { 256, QStringLiteral("icon_128x128@2x.png") },
        { 256, QStringLiteral("icon_256x256.png") },
        { 512, QStringLiteral("icon_256x256@2x.png") },
        { 512, QStringLiteral("icon_512x512.png") },
        { 1024, QStringLiteral("icon_512x512@2x.png") },
    };
    return sizes;
}

// The main application's default path is only computed when none is given.
DockStarterGenerator::DockStarterGenerator(
    const std::optional<QString>& startersDirectory, const std::optional<QString>& mainAppPath, const QString& home)
    : startersDirectory(startersDirectory.value_or(PathUtil::appending(home, QStringLiteral("Applications/Tesmerin"))))
    , mainAppPath(mainAppPath ? *mainAppPath : defaultMainAppPath())
{
}

QString DockStarterGenerator::defaultMainAppPath(const QString& executableDirectory)
{
    // Two levels up from the executable's folder: /Applications/Tesmerin.app/Contents/MacOS gives
    // /Applications/Tesmerin.app. That folder is used only when it ends in .app and holds
    // Contents/MacOS/Tesmerin.
    const QString bundle = PathUtil::deletingLastComponent(PathUtil::deletingLastComponent(executableDirectory));
    if (QFileInfo(bundle).suffix() == QLatin1String("app")
        && QFileInfo::exists(bundle + QStringLiteral("/Contents/MacOS/Tesmerin"))) {
        return bundle;
    }
    return QStringLiteral("/Applications/Tesmerin.app");
}

QString DockStarterGenerator::defaultMainAppPath()
{
    return defaultMainAppPath(QCoreApplication::applicationDirPath());
}

QString DockStarterGenerator::safeBundleName(const Launcher& launcher)
{
    const QString slug = Launcher::slugify(launcher.name);
    return slug.isEmpty() ? QStringLiteral("launcher") : slug;
}

QString DockStarterGenerator::executableName(const Launcher& launcher)
{
    // A short name that is already a plain component is kept as it is; any other is slugified, and
    // "starter" stands in when the slug is empty.
    if (PathUtil::isPlainComponent(launcher.shortName)) {
        return launcher.shortName;
    }
    const QString slug = Launcher::slugify(launcher.shortName);
    return slug.isEmpty() ? QStringLiteral("starter") : slug;
}

QString DockStarterGenerator::bundleIdentifier(const Launcher& launcher)
{
    // The identifier ends in the launcher id in lower case, so it is stable for the same launcher.
    return QStringLiteral("app.tesmerin.starter.") + Uuid::toString(launcher.id).toLower();
}

QString DockStarterGenerator::starterURL(const Launcher& launcher) const
{
    return PathUtil::appending(startersDirectory, safeBundleName(launcher) + QStringLiteral(".app"));
}

QString DockStarterGenerator::script(const Launcher& launcher) const
{
    // The executable path and the id are each shell-quoted as one word, so a main application path
    // with spaces still reaches exec intact. exec replaces the shell with the main application.
    return QStringLiteral("#!/bin/bash\nexec ")
        + ShellQuote::word(mainAppPath + QStringLiteral("/Contents/MacOS/Tesmerin"))
        + QStringLiteral(" --run-launcher ") + ShellQuote::word(Uuid::toString(launcher.id)) + QLatin1Char('\n');
}

QByteArray DockStarterGenerator::infoPlist(const Launcher& launcher)
{
    // The unique_ptr frees the dictionary, with every item added to it, through plist_free on each
    // return path.
    const std::unique_ptr<void, void (*)(plist_t)> dict(plist_new_dict(), plist_free);
    const auto setString = [&dict](const char* key, const QString& value) {
        plist_dict_set_item(dict.get(), key, plist_new_string(value.toUtf8().constData()));
    };
    // Inserted in ascending key order, which the XML keeps.
    setString("CFBundleDevelopmentRegion", QStringLiteral("en"));
    setString("CFBundleDisplayName", launcher.name);
    setString("CFBundleExecutable", executableName(launcher));
    setString("CFBundleIconFile", QStringLiteral("AppIcon"));
    setString("CFBundleIdentifier", bundleIdentifier(launcher));
    setString("CFBundleInfoDictionaryVersion", QStringLiteral("6.0"));
    setString("CFBundleName", launcher.name);
    setString("CFBundlePackageType", QStringLiteral("APPL"));
    setString("CFBundleShortVersionString", QStringLiteral("1.0"));
    setString("CFBundleVersion", QStringLiteral("1"));
    setString("LSMinimumSystemVersion", QStringLiteral("14.0"));
    // The two flags are stored as booleans set to true, not as strings.
    plist_dict_set_item(dict.get(), "LSUIElement", plist_new_bool(1));
    plist_dict_set_item(dict.get(), "NSHighResolutionCapable", plist_new_bool(1));

    char* xml = nullptr;
    uint32_t length = 0;
    // plist_to_xml allocates the text; it is copied into the QByteArray before plist_to_xml_free
    // releases it.
    plist_to_xml(dict.get(), &xml, &length);
    const QByteArray bytes(xml, static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    return bytes;
}

bool DockStarterGenerator::starterExists(const Launcher& launcher) const
{
    return PathUtil::entryExists(starterURL(launcher));
}

void DockStarterGenerator::remove(const Launcher& launcher) const
{
    const QString url = starterURL(launcher);
    // Any non-zero errno from removeTree becomes a FileSystemError for the starter path.
    if (const int error = removeTree(QFile::encodeName(url))) {
        throw FileSystemError::fromErrno(url, error);
    }
}

QString DockStarterGenerator::generate(const Launcher& launcher, const std::optional<QImage>& baseIcon) const
{
    const QString url = starterURL(launcher);
    // Removing first means nothing from an older starter, such as an executable under a former
    // short name, survives in the new bundle. A failing removal throws before anything is written.
    remove(launcher);
    try {
        makeFolder(url + QStringLiteral("/Contents/MacOS"));
        makeFolder(url + QStringLiteral("/Contents/Resources"));
        // The script is written with mode 0755 so that it can run as the bundle's executable.
        AtomicFile::write(
            url + QStringLiteral("/Contents/MacOS/") + executableName(launcher), script(launcher).toUtf8(), 0755);
        AtomicFile::write(url + QStringLiteral("/Contents/Info.plist"), infoPlist(launcher));
        writeIcon(baseIcon, url + QStringLiteral("/Contents/Resources/AppIcon.icns"));
    } catch (...) {
        // A half-written starter would count as existing and could not be started: leave none.
        removeTree(QFile::encodeName(url));
        // The result of the cleanup is ignored, and the original exception is rethrown unchanged.
        throw;
    }
    return url;
}

void DockStarterGenerator::writeIcon(const std::optional<QImage>& baseIcon, const QString& iconFile)
{
    QList<IcnsWriter::IconSetImage> images;
    // Each size is drawn afresh from the base icon rather than scaled down from a larger render. A
    // failed render or PNG encoding at any size throws iconRenderingFailed.
    for (const IconSize& size : iconSet()) {
        const std::optional<QImage> image = renderIcon(baseIcon, size.pixels);
        QByteArray png;
        QBuffer buffer(&png);
        if (!image || !buffer.open(QIODevice::WriteOnly) || !QImageWriter(&buffer, "png").write(*image)) {
            throw DockStarterError::iconRenderingFailed();
        }
        images.append({ size.name, png });
    }
    // IcnsWriter gives no data when it cannot build the icon set from these images, which is also
    // reported as iconRenderingFailed.
    const std::optional<QByteArray> icns = IcnsWriter::fromIconSet(images);
    if (!icns) {
        throw DockStarterError::iconRenderingFailed();
    }
    AtomicFile::write(iconFile, *icns);
}

std::optional<QImage> DockStarterGenerator::renderIcon(const std::optional<QImage>& base, int pixels)
{
    // Below 1 pixel there is no image to draw.
    if (pixels < 1) {
        return std::nullopt;
    }
    QImage image(pixels, pixels, QImage::Format_RGBA8888_Premultiplied);
    // A null image means the image could not be created at this size, and no icon is returned.
    if (image.isNull()) {
        return std::nullopt;
    }
    // The transparent fill leaves every pixel that the base does not cover clear; without a base,
    // only the badge is visible.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (base && !base->isNull()) {
        // The base is stretched over the whole square, so a base that is not square is drawn out
        // of proportion.
        painter.drawImage(QRectF(0, 0, pixels, pixels), *base);
    }
    drawBadge(painter, pixels);
    // Painting is ended before the image is returned, so the image holds every stroke.
    painter.end();
    return image;
}

void DockStarterGenerator::drawBadge(QPainter& painter, qreal size)
{
    painter.save();
    // The badge is laid out with the origin in the lower left corner and y growing upwards.
    painter.translate(0, size);
    // After this flip, a point at (x, y) is drawn x from the left and y up from the bottom edge.
    painter.scale(1, -1);

    const qreal s = size;
    // At 1024 px, r is about 225.3 and the centre sits at (778.2, 245.8) from the lower left, that
    // is, in the lower right of the image. The white disc there has a radius of 1.12 r, about
    // 252.3.
    const qreal r = 0.22 * s;
    const qreal cx = 0.76 * s;
    const qreal cy = 0.24 * s;

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1.0, 1.0, 1.0, 1.0));
    painter.drawEllipse(QRectF(cx - 1.12 * r, cy - 1.12 * r, 2.24 * r, 2.24 * r));

    // The shield has a flat top 0.62 r above the centre; two cubic curves join at a point 0.78 r
    // below it.
    const qreal top = cy + 0.62 * r;
    const qreal bottom = cy - 0.78 * r;
    const qreal left = cx - 0.68 * r;
    const qreal right = cx + 0.68 * r;
    QPainterPath shield;
    shield.setFillRule(Qt::WindingFill);
    shield.moveTo(left, top);
    shield.lineTo(right, top);
    shield.cubicTo(right, top - 0.5 * r, cx + 0.3 * r, bottom + 0.18 * r, cx, bottom);
    shield.cubicTo(cx - 0.3 * r, bottom + 0.18 * r, left, top - 0.5 * r, left, top);
    shield.closeSubpath();
    painter.fillPath(shield, QColor::fromRgbF(0.04, 0.52, 1.0, 1.0));

    // The check mark is a white stroke 0.16 r wide with round caps and joins, drawn without fill.
    QPen pen(QColor::fromRgbF(1.0, 1.0, 1.0, 1.0), 0.16 * r, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath check;
    check.moveTo(cx - 0.3 * r, cy + 0.02 * r);
    check.lineTo(cx - 0.06 * r, cy - 0.24 * r);
    check.lineTo(cx + 0.34 * r, cy + 0.26 * r);
    painter.drawPath(check);
    // restore undoes the flip and the pen and brush, leaving the caller's painter as it was.
    painter.restore();
}

} // namespace tesmerin
