#include "core/sandbox/AppBundle.h"

#include "core/util/LockedCache.h"
#include "core/util/PathUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <plist/plist.h>

#include <memory>

namespace tesmerin {

namespace {

// An Info.plist is a few kilobytes; a larger file is not read into memory.
constexpr qint64 maximumInfoPlistSize = 16 * 1024 * 1024;
// The code-signing query answers within seconds; a tool that hangs must not block its caller forever.
constexpr int codesignTimeoutMs = 30'000;

QString kindName(AppBundleError::Kind kind)
{
    switch (kind) {
    case AppBundleError::Kind::notFound:
        return QStringLiteral("notFound");
    case AppBundleError::Kind::notAnAppBundle:
        return QStringLiteral("notAnAppBundle");
    case AppBundleError::Kind::missingExecutable:
        return QStringLiteral("missingExecutable");
    }
    return {};
}

std::optional<QString> stringValue(plist_t dictionary, const char* key)
{
    const plist_t item = plist_dict_get_item(dictionary, key);
    if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) {
        return std::nullopt;
    }
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(item, &length);
    return text == nullptr ? QString() : QString::fromUtf8(text, qsizetype(length));
}

// The executable must stay inside Contents/MacOS: exactly one path component.
bool isSingleComponent(const QString& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains(QChar(0));
}

} // namespace

AppBundleError::AppBundleError(Kind kind, const QString& path)
    : std::runtime_error((kindName(kind) + "(\"" + path + "\")").toStdString())
    , m_kind(kind)
    , m_path(path)
{
}

PropertyListError::PropertyListError(const QString& path)
    : std::runtime_error(("Die Eigenschaftsliste ist nicht lesbar: " + path).toStdString())
    , m_path(path)
{
}

AppBundle::AppBundle(const QString& path)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    const QString standardized = PathUtil::standardize(absolute);
    const QFileInfo bundle(standardized);
    if (!bundle.exists()) {
        throw AppBundleError(AppBundleError::Kind::notFound, path);
    }
    const QString infoPath = PathUtil::appending(standardized, QStringLiteral("Contents/Info.plist"));
    QFile file(infoPath);
    if (QFileInfo(infoPath).isDir() || !file.open(QIODevice::ReadOnly) || file.size() > maximumInfoPlistSize) {
        throw AppBundleError(AppBundleError::Kind::notAnAppBundle, path);
    }
    const QByteArray data = file.read(maximumInfoPlistSize + 1);
    if (file.error() != QFileDevice::NoError || data.size() > maximumInfoPlistSize) {
        throw AppBundleError(AppBundleError::Kind::notAnAppBundle, path);
    }

    plist_t root = nullptr;
    if (!data.isEmpty()) {
        plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    }
    const std::unique_ptr<void, decltype(&plist_free)> owner(root, &plist_free);
    if (root == nullptr) {
        throw PropertyListError(path);
    }
    if (plist_get_node_type(root) != PLIST_DICT) {
        throw AppBundleError(AppBundleError::Kind::notAnAppBundle, path);
    }
    const std::optional<QString> executable = stringValue(root, "CFBundleExecutable");
    if (!executable || !isSingleComponent(*executable)) {
        throw AppBundleError(AppBundleError::Kind::missingExecutable, path);
    }
    bundleURL = standardized;
    executableName = *executable;
    bundleIdentifier = stringValue(root, "CFBundleIdentifier");
    bundleName = stringValue(root, "CFBundleDisplayName");
    if (!bundleName) {
        bundleName = stringValue(root, "CFBundleName");
    }
}

QString AppBundle::binaryPath() const
{
    return PathUtil::appending(PathUtil::appending(bundleURL, QStringLiteral("Contents/MacOS")), executableName);
}

bool AppBundle::isElectron() const
{
    const QFileInfo framework(
        PathUtil::appending(bundleURL, QStringLiteral("Contents/Frameworks/Electron Framework.framework")));
    return framework.exists();
}

bool AppBundle::isAppSandboxed(const QString& codesignPath) const
{
    static LockedCache<QString, bool> sandboxedCache;
    return sandboxedCache.valueFor(bundleURL, [&] { return checkSandboxed(bundleURL, codesignPath); });
}

bool AppBundle::checkSandboxed(const QString& bundlePath, const QString& codesignPath)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(
        codesignPath, { QStringLiteral("-d"), QStringLiteral("--entitlements"), QStringLiteral("-"), bundlePath });
    if (!process.waitForStarted()) {
        return false;
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(codesignTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return false;
    }
    const QByteArray output = process.readAllStandardOutput();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(output);
    if (decoder.hasError()) {
        return false;
    }
    return text.contains(QLatin1String("com.apple.security.app-sandbox"));
}

} // namespace tesmerin
