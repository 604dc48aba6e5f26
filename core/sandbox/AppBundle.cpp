/*
 * Inspects an application bundle on disk. The constructor turns the given path into an absolute,
 * standardized one, reads Contents/Info.plist, maps each read status to AppBundleError or
 * PropertyListError, and only then fills the fields. binaryPath and isElectron build paths from
 * bundleURL. isAppSandboxed keeps one answer per bundleURL for the life of the process and gets it
 * from checkSandboxed, which runs the code-signing tool and searches its output for the sandbox
 * entitlement.
 */
#include "core/sandbox/AppBundle.h"

#include "core/util/LockedCache.h"
#include "core/util/PathUtil.h"
#include "platform/InfoPlist.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

namespace tesmerin {

namespace {

// The code-signing query answers within seconds; a tool that hangs must not block its caller forever.
constexpr int codesignTimeoutMs = 30'000;

// Gives the enumerator's name for the exception text; for example, notFound with path "/A.app"
// yields notFound("/A.app").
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
    // Relative paths are resolved against the current directory, but every error still reports the
    // path exactly as the caller passed it.
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    const QString standardized = PathUtil::standardize(absolute);
    const QFileInfo bundle(standardized);
    if (!bundle.exists()) {
        throw AppBundleError(AppBundleError::Kind::notFound, path);
    }
    const InfoPlist::Dictionary info(PathUtil::appending(standardized, QStringLiteral("Contents/Info.plist")));
    switch (info.status()) {
    case InfoPlist::Dictionary::Status::ok:
        break;
    case InfoPlist::Dictionary::Status::unparsable:
        throw PropertyListError(path);
    case InfoPlist::Dictionary::Status::unreadable:
    case InfoPlist::Dictionary::Status::notADictionary:
        throw AppBundleError(AppBundleError::Kind::notAnAppBundle, path);
    }
    const std::optional<QString> executable = info.string("CFBundleExecutable");
    if (!executable || !PathUtil::isPlainComponent(*executable)) { // it must stay inside Contents/MacOS
        throw AppBundleError(AppBundleError::Kind::missingExecutable, path);
    }
    bundleURL = standardized;
    executableName = *executable;
    bundleIdentifier = info.string("CFBundleIdentifier");
    // The display name wins. CFBundleName is the fallback, and if both are absent bundleName stays
    // empty.
    bundleName = info.string("CFBundleDisplayName");
    if (!bundleName) {
        bundleName = info.string("CFBundleName");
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
    // The cache key is the bundle path alone, so a later call with a different codesignPath gets
    // the first answer.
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
    // Closing stdin gives the tool end of input at once, so it cannot wait for input.
    process.closeWriteChannel();
    // A tool still running after the time-out is killed and reaped, and the answer is false.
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
    // Output that is not valid UTF-8 counts as failure rather than being searched.
    if (decoder.hasError()) {
        return false;
    }
    // A plain substring test anywhere in the entitlements output.
    return text.contains(QLatin1String("com.apple.security.app-sandbox"));
}

} // namespace tesmerin
