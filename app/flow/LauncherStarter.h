#pragma once

#include <QString>

#include <stdexcept>

namespace tesmerin {

// Starts, stops and restarts launchers for the screens.
class LauncherStarter {
public:
    // A refused or failed start, carrying the text for the user, already in the interface language.
    class StartFailure : public std::runtime_error {
    public:
        explicit StartFailure(const QString& errorDescription)
            : std::runtime_error(errorDescription.toStdString())
            , m_errorDescription(errorDescription)
        {
        }

        const QString& errorDescription() const { return m_errorDescription; }

    private:
        QString m_errorDescription;
    };
};

} // namespace tesmerin
