/*
 * Builds the main window's content: a title, a tagline and a scrolling list with one card per
 * launcher that shows its run state from the monitor. Launcher, watched-app and language changes
 * all lead to rebuildLaunchers(), which discards the rows and builds them again, so no row is
 * updated in place. The model's error text is mirrored in one window-modal alert that
 * syncErrorAlert() opens, updates or closes. That alert is made only while the view is visible,
 * and showEvent() shows an error that arrived earlier.
 */
#include "app/screens/ContentView.h"

#include "app/l10n/L10n.h"
#include "app/models/LauncherViewModel.h"
#include "app/models/MonitorViewModel.h"
#include "app/platform/DockVisibility.h"
#include "app/ui/StatusDot.h"
#include "app/ui/VardelCard.h"
#include "app/ui/VardelTheme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tesmerin {

namespace {

ThemeColor colorFor(MonitorViewModel::RunState state)
{
    switch (state) {
    case MonitorViewModel::RunState::runningProtected: return VardelTheme::vardelOk;
    case MonitorViewModel::RunState::runningUnprotected: return VardelTheme::vardelWarn;
    case MonitorViewModel::RunState::notRunning: break;
    }
    // notRunning, and any value outside the enum, get the muted text colour.
    return VardelTheme::vardelText3;
}

QString statusKey(MonitorViewModel::RunState state)
{
    switch (state) {
    case MonitorViewModel::RunState::runningProtected: return QStringLiteral("status.protectedRunning");
    case MonitorViewModel::RunState::runningUnprotected: return QStringLiteral("status.unprotectedRunning");
    case MonitorViewModel::RunState::notRunning: break;
    }
    return QStringLiteral("status.notRunning");
}

} // namespace

ContentView::ContentView(const AppEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_env(environment)
{
    setObjectName(QStringLiteral("contentView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(28, 24, 28, 24);
    outer->setSpacing(6);

    m_title = new QLabel(this);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_subtitle = new QLabel(this);
    m_subtitle->setWordWrap(true);
    outer->addWidget(m_title);
    outer->addWidget(m_subtitle);
    outer->addSpacing(12);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    m_launcherRows = new QVBoxLayout(list);
    m_launcherRows->setContentsMargins(0, 0, 0, 0);
    m_launcherRows->setSpacing(8);
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);

    connect(&m_env.model, &LauncherViewModel::errorMessageChanged, this, &ContentView::syncErrorAlert);
    connect(&m_env.model, &LauncherViewModel::launchersChanged, this, &ContentView::rebuildLaunchers);
    connect(&m_env.monitor, &MonitorViewModel::watchedAppsChanged, this, &ContentView::rebuildLaunchers);
    // A language change goes through applyTexts(), which also rebuilds the rows, because their
    // status texts are translated.
    connect(&m_env.lang, &L10nSignals::resolvedChanged, this, &ContentView::applyTexts);
    applyTexts();
}

void ContentView::applyTexts()
{
    m_title->setText(m_env.lang.tr(QStringLiteral("overview.title")));
    m_subtitle->setText(m_env.lang.tr(QStringLiteral("app.tagline")));
    rebuildLaunchers();
}

void ContentView::rebuildLaunchers()
{
    // Calling takeAt(0) until nothing is left removes every item, the trailing stretch included.
    // For a spacer item widget() is null, so its delete does nothing.
    while (QLayoutItem* item = m_launcherRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& launchers = m_env.model.launchers();
    // With no launchers, the rows are just this label and then the stretch.
    if (launchers.empty()) {
        auto* empty = new QLabel(m_env.lang.tr(QStringLiteral("empty.title")));
        empty->setObjectName(QStringLiteral("emptyLaunchers"));
        m_launcherRows->addWidget(empty);
    }
    for (const Launcher& launcher : launchers) {
        const MonitorViewModel::RunState state = m_env.monitor.runState(launcher.id);
        auto* card = new VardelCard;
        card->setObjectName(QStringLiteral("launcherRow"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 10, 14, 10);
        row->addWidget(new StatusDot(colorFor(state), 9, card));
        auto* name = new QLabel(launcher.name, card);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        row->addWidget(name);
        row->addStretch(1);
        row->addWidget(new QLabel(m_env.lang.tr(statusKey(state)), card));
        m_launcherRows->addWidget(card);
    }
    m_launcherRows->addStretch(1);
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first start() polls and starts the timer, so showing the view again leaves the
    // polling unchanged.
    m_env.monitor.start(m_env.model);
    // Showing the view makes the policy regular directly, without waiting for DockVisibility's
    // next check after a close.
    DockVisibility::setActivationPolicy(ActivationPolicy::regular);
    syncErrorAlert();
}

void ContentView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The rows are rebuilt so that their colours are taken again under the new palette.
        rebuildLaunchers();
    }
}

void ContentView::syncErrorAlert()
{
    const std::optional<QString>& message = m_env.model.errorMessage();
    if (!message) {
        if (m_errorAlert) {
            m_errorAlert->close();
        }
        return;
    }
    if (!isVisible()) {
        return; // shown when the window appears
    }
    if (m_errorAlert) {
        // A new text while the alert is open replaces its text instead of opening a second alert.
        m_errorAlert->setText(*message);
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, m_env.lang.tr(QStringLiteral("common.error")), *message,
                                  QMessageBox::NoButton, window());
    alert->setObjectName(QStringLiteral("errorAlert"));
    alert->addButton(m_env.lang.tr(QStringLiteral("common.ok")), QMessageBox::AcceptRole);
    // Deleted once closed. m_errorAlert is a QPointer, so it reads null after the object is gone.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // However the alert goes away (its button, Escape, closing it), the error text goes with it.
    connect(alert, &QMessageBox::finished, this, [this] {
        // The alert is only deleted later; a text that comes before then needs an alert of its own.
        m_errorAlert.clear();
        // The text is cleared only when one is still set, so an alert that closed because the text
        // was already cleared does not change the model again.
        if (m_env.model.errorMessage()) {
            m_env.model.setErrorMessage(std::nullopt);
        }
    });
    m_errorAlert = alert;
    // open() returns at once instead of blocking as exec() would; the outcome arrives through the
    // finished signal.
    alert->open();
}

} // namespace tesmerin
