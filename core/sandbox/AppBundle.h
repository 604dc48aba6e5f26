#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace tesmerin {

// Why an application bundle could not be inspected; carries the path exactly as the caller passed it.
class AppBundleError : public std::runtime_error {
public:
    enum class Kind {
        notFound, // nothing exists at the bundle path
        notAnAppBundle, // Contents/Info.plist cannot be read, or its top level is not a dictionary
        missingExecutable, // no usable CFBundleExecutable
    };

    AppBundleError(Kind kind, const QString& path);

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }

    bool operator==(const AppBundleError& other) const { return m_kind == other.m_kind && m_path == other.m_path; }

private:
    Kind m_kind;
    QString m_path;
};

// Contents/Info.plist exists but is not a property list in any format we read (XML or binary).
class PropertyListError : public std::runtime_error {
public:
    explicit PropertyListError(const QString& path);

    const QString& path() const { return m_path; }

private:
    QString m_path;
};

// An inspected application bundle: where it lies, which executable it starts and how it names itself.
struct AppBundle {
    // The code-signing tool asked whether a bundle carries the App Sandbox entitlement.
    static inline const QString defaultCodesignPath = QStringLiteral("/usr/bin/codesign");

    QString bundleURL; // the bundle folder, "." and ".." removed, symbolic links kept
    QString executableName; // one path component, never empty
    std::optional<QString> bundleIdentifier;
    std::optional<QString> bundleName; // display name, else bundle name

    AppBundle() = default;

    // Reads `path`/Contents/Info.plist (XML or binary). Throws AppBundleError, or PropertyListError when the file
    // is there but cannot be parsed. Does not check that the executable exists.
    explicit AppBundle(const QString& path);

    // bundleURL/Contents/MacOS/executableName: the file that is started.
    QString binaryPath() const;

    // Whether Contents/Frameworks/Electron Framework.framework exists (as anything).
    bool isElectron() const;

    // Whether the bundle's signature carries the App Sandbox entitlement. Asked once per bundle path for the life
    // of the process; may run `codesignPath` and wait for it.
    bool isAppSandboxed(const QString& codesignPath = defaultCodesignPath) const;
    bool isSandboxable(const QString& codesignPath = defaultCodesignPath) const
    {
        return !isAppSandboxed(codesignPath);
    }

    // The uncached query: runs `codesignPath -d --entitlements - <bundlePath>`; any failure answers false.
    static bool checkSandboxed(const QString& bundlePath, const QString& codesignPath = defaultCodesignPath);
};

} // namespace tesmerin
