#pragma once

#include "app/AppEnvironment.h"

#include <QPointer>
#include <QWidget>

class QLabel;
#include <QMessageBox>
class QVBoxLayout;

namespace tesmerin {

// The main window's content. Whenever it is shown it makes sure the running-application monitor runs; while the
// launcher model holds an error text it shows that text in an alert, and dismissing the alert clears the text.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(const AppEnvironment& environment, QWidget* parent = nullptr);

    // The alert currently showing the launcher model's error, if any.
    QMessageBox* errorAlert() const { return m_errorAlert; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void syncErrorAlert();
    void rebuildLaunchers();
    void applyTexts();

    AppEnvironment m_env;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QVBoxLayout* m_launcherRows = nullptr;
    QPointer<QMessageBox> m_errorAlert;
};

} // namespace tesmerin
