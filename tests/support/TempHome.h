#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace tesmerin::test {

// A fresh folder that a test uses as the home folder (or any other scratch tree). Paths are canonical, so that
// tests comparing against resolved paths hold even where the temporary folder is reached through a link.
class TempHome {
public:
    TempHome() : m_dir(QDir::tempPath() + "/tesmerin-test-XXXXXX") { }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return QDir(m_dir.path()).canonicalPath(); }
    QString path(const QString& relative) const { return path() + "/" + relative; }

    // Creates a folder (with parents) below the home and returns its absolute path.
    QString mkdir(const QString& relative) const
    {
        QDir().mkpath(path(relative));
        return path(relative);
    }

    // Writes a file (creating parent folders) below the home and returns its absolute path.
    QString write(const QString& relative, const QByteArray& content) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            out.write(content);
        }
        return file;
    }

    QByteArray read(const QString& relative) const
    {
        QFile in(path(relative));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};

} // namespace tesmerin::test
