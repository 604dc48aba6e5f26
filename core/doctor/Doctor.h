#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace tesmerin {

// One verdict of the diagnostics report.
struct DoctorFinding {
    enum class Status { ok, warn, critical, notInstalled };
    static QString rawValue(Status status);
    // The German label of the report's table.
    static QString label(Status status);

    QString tool;
    QString check;
    Status status = Status::ok;
    QString detail;
    std::optional<QString> recommendation;

    bool operator==(const DoctorFinding&) const = default;
};

struct DoctorReport {
    std::vector<DoctorFinding> findings;

    // True when a finding warns or is critical (ok and not installed do not count).
    bool hasFindings() const;
    // The fixed-width German table with recommendations and the result line; no final line feed.
    QString renderText() const;

    bool operator==(const DoctorReport&) const = default;
};

// Audits how safely the AI command-line agents are configured (Claude Code, Codex), whether a terminal launcher
// exists, and whether the current Git repository carries a project file. Reads only; never throws.
struct Doctor {
    QString homeDirectory;
    // The environment to judge.
    QMap<QString, QString> environment;
    QString currentDirectory;
    // The launcher folder; absent means the store's default folder below `homeDirectory`.
    std::optional<QString> launcherDirectory;

    DoctorReport run() const;

    // Top-level "key = value" lines of a TOML text, up to the first table header. Quoted values are unquoted
    // (basic strings with their escapes, literal strings as written), comments outside strings are dropped, and a
    // line may end in CR LF. A later key replaces an earlier one.
    static QMap<QString, QString> topLevelTOMLValues(const QString& text);

    bool operator==(const Doctor&) const = default;

private:
    std::vector<DoctorFinding> claudeCodeFindings() const;
    std::vector<DoctorFinding> codexFindings() const;
    DoctorFinding launcherFinding() const;
    DoctorFinding projectFinding() const;
    static std::optional<QJsonObject> readJSON(const QString& path);
};

} // namespace tesmerin
