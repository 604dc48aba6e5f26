/*
 * Tests the layer between the app and the platform's dialogs. It checks the alert descriptions in
 * each language, the blocking confirmations answered by a timer-driven answerer, the running-app
 * check, the file choosers, the scripted fake and the dock visibility policy. Alert tests build a
 * bridge from a Language fixture that pins L10n to one language code and gives it its own
 * temporary defaults file. Confirmation tests arm an AlertAnswerer before making the blocking
 * call, because the call runs a modal loop and only a pending timer can reach the box.
 * DockVisibility is reached only through static functions, so its fixture resets the policy before
 * each test.
 */
#include "app/platform/AppKitBridge.h"
#include "app/l10n/L10n.h"
#include "app/platform/DockVisibility.h"
#include "fakes/FakePlatformUi.h"
#include "fakes/FakeRunningApps.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

namespace tesmerin {
namespace {

// Member order matters here. home is built before defaults, which takes a path inside it, and
// defaults is built before l10n, which takes defaults. The preferred-language callback returns
// only the given code, so every lookup resolves to that one language.
struct Language {
    test::TempHome home;
    UserDefaults defaults{ home.path("defaults.json") };
    L10n l10n;
    explicit Language(const char* code)
        : l10n(defaults, [code] { return QStringList{ QString::fromUtf8(code) }; })
    {
    }
};

// One row of the alert table. argument is what the bridge receives, either the error text or the
// app name, and buttons lists the labels in the order the spec holds them. PrintTo makes gtest
// name a failing row by its language and title instead of dumping its bytes.
struct SpecCase {
    const char* language;
    AppKitBridge::Alert alert;
    const char* argument;
    const char* messageText;
    const char* informativeText;
    QMessageBox::Icon icon;
    QStringList buttons;
    bool activates;
    friend void PrintTo(const SpecCase& row, std::ostream* out) { *out << row.language << " " << row.messageText; }
};

class AppKitBridgeAlerts : public ::testing::TestWithParam<SpecCase> { };

TEST_P(AppKitBridgeAlerts, haveTheirTextsAndButtonOrder)
{
    Language language(GetParam().language);
    const AppKitBridge bridge(language.l10n, std::make_shared<test::FakeRunningApps>());
    // alertSpec only builds the description and shows no box, so this test needs no event loop or
    // answerer.
    const AppKitBridge::AlertSpec spec = bridge.alertSpec(GetParam().alert, QString::fromUtf8(GetParam().argument));
    EXPECT_EQ(spec.messageText, QString::fromUtf8(GetParam().messageText));
    EXPECT_EQ(spec.informativeText, QString::fromUtf8(GetParam().informativeText));
    EXPECT_EQ(spec.icon, GetParam().icon);
    EXPECT_EQ(spec.buttons, GetParam().buttons);
    EXPECT_EQ(spec.activatesApplication, GetParam().activates);
}

using Alert = AppKitBridge::Alert;

// Each alert kind is covered in English and German. The third row passes a "%@" placeholder as the
// error text and expects it back unchanged, so the argument is not treated as a format string.
// Error alerts have a single OK button and do not activate the application, while all three
// questions do.
INSTANTIATE_TEST_SUITE_P(Specs, AppKitBridgeAlerts,
    ::testing::Values(
        SpecCase{ "en", Alert::error, "Disk full", "Error", "Disk full", QMessageBox::Warning, { "OK" }, false },
        SpecCase{ "de", Alert::error, "Platte voll", "Fehler", "Platte voll", QMessageBox::Warning, { "OK" }, false },
        SpecCase{ "en", Alert::error, "%@ stays", "Error", "%@ stays", QMessageBox::Warning, { "OK" }, false },
        SpecCase{ "en", Alert::unprotectedStart, "Mail", "App already running without sandbox",
            "The app is already running without a sandbox. Quit it first so only the protected instance stays open "
            "— or start another, protected instance anyway.",
            QMessageBox::Warning, { "Start anyway", "Cancel" }, true },
        SpecCase{ "de", Alert::unprotectedStart, "Mail", "App läuft bereits ungeschützt",
            "Die App läuft bereits ohne Sandbox. Beende sie zuerst, damit nur die geschützte Instanz offen ist — "
            "oder starte trotzdem eine weitere, geschützte Instanz.",
            QMessageBox::Warning, { "Trotzdem starten", "Abbrechen" }, true },
        SpecCase{ "en", Alert::forceQuit, "Mail", "App not responding",
            "“Mail“ cannot be quit normally. Force quit? Unsaved work will be lost.", QMessageBox::Critical,
            { "Force quit", "Cancel" }, true },
        SpecCase{ "de", Alert::forceQuit, "Mail", "App reagiert nicht",
            "„Mail“ lässt sich nicht normal beenden. Hart beenden? Ungesicherte Arbeit geht dabei verloren.",
            QMessageBox::Critical, { "Hart beenden", "Abbrechen" }, true },
        SpecCase{ "en", Alert::protectedRestart, "Slack", "“Slack“ is running without sandbox",
            "Quit and restart protected?", QMessageBox::Warning, { "Quit and restart protected", "Cancel" }, true },
        SpecCase{ "de", Alert::protectedRestart, "Slack", "„Slack“ läuft ohne Sandbox",
            "Beenden und geschützt neu starten?", QMessageBox::Warning,
            { "Beenden und geschützt neu starten", "Abbrechen" }, true }));

// Waits for the next message box and presses the button with the given title, or closes the box when the title
// is empty. Records what the box showed.
struct AlertAnswerer {
    // The caller sets pressed before arm. An empty value means the box is closed without pressing
    // any button.
    QString pressed;
    QString seenText;
    QString seenInformative;
    QStringList seenButtons;

    void arm()
    {
        // The timer can only fire once the code under test runs its modal loop, so arm must come
        // before the blocking call.
        QTimer::singleShot(10, [this] { tryAnswer(0); });
    }

    // Retries every 10 ms until a QMessageBox is the active modal widget, up to 200 retries (about
    // two seconds), and then stops polling. It records the texts and buttons before answering, so
    // rows that close or cancel the box are still checked.
    void tryAnswer(int attempt)
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (attempt < 200) {
                QTimer::singleShot(10, [this, attempt] { tryAnswer(attempt + 1); });
            }
            return;
        }
        seenText = box->text();
        seenInformative = box->informativeText();
        for (QAbstractButton* button : box->buttons()) {
            seenButtons << button->text();
        }
        // reject closes the box without clicking a button, and the confirm tests expect that to
        // read as false.
        if (pressed.isEmpty()) {
            box->reject();
            return;
        }
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == pressed) {
                button->click();
                return;
            }
        }
        // A title that matches no button also closes the box, so a wrong label shows up as a false
        // answer rather than a dialog left waiting.
        box->reject();
    }
};

struct RunCase {
    const char* name;
    // Runs one confirm method against the shared bridge and returns its answer.
    std::function<bool(AppKitBridge&)> call;
    const char* press;
    bool expected;
};

TEST(AppKitBridgeConfirm, answersTrueOnlyForTheFirstButton)
{
    Language language("en");
    AppKitBridge bridge(language.l10n, std::make_shared<test::FakeRunningApps>());
    const RunCase cases[] = {
        { "unprotected start", [](AppKitBridge& b) { return b.confirmUnprotectedStart("Mail"); }, "Start anyway",
            true },
        { "unprotected start cancelled", [](AppKitBridge& b) { return b.confirmUnprotectedStart("Mail"); }, "Cancel",
            false },
        { "force quit", [](AppKitBridge& b) { return b.confirmForceQuit("Mail"); }, "Force quit", true },
        { "force quit cancelled", [](AppKitBridge& b) { return b.confirmForceQuit("Mail"); }, "Cancel", false },
        { "force quit closed", [](AppKitBridge& b) { return b.confirmForceQuit("Mail"); }, "", false },
        { "restart", [](AppKitBridge& b) { return b.confirmProtectedRestart("Mail"); }, "Quit and restart protected",
            true },
        { "restart closed", [](AppKitBridge& b) { return b.confirmProtectedRestart("Mail"); }, "", false },
    };
    // Each row gets a fresh answerer so one box's recorded texts never mix with the next. A count
    // of two buttons shows that a box was found and was a question rather than a one-button error.
    for (const RunCase& row : cases) {
        SCOPED_TRACE(row.name);
        AlertAnswerer answerer;
        answerer.pressed = QString::fromUtf8(row.press);
        answerer.arm();
        EXPECT_EQ(row.call(bridge), row.expected);
        EXPECT_EQ(answerer.seenButtons.size(), 2);
    }
}

TEST(AppKitBridgeConfirm, showsTheAlertTextsOnScreen)
{
    const struct {
        const char* language;
        std::function<void(AppKitBridge&)> call;
        const char* press;
        const char* text;
        const char* informative;
        QStringList buttons;
    } cases[] = {
        { "en", [](AppKitBridge& b) { b.confirmForceQuit(QStringLiteral("Mail")); }, "Cancel", "App not responding",
            "“Mail“ cannot be quit normally. Force quit? Unsaved work will be lost.", { "Force quit", "Cancel" } },
        { "de", [](AppKitBridge& b) { b.showError(QStringLiteral("Ordner „x“ fehlt")); }, "OK", "Fehler",
            "Ordner „x“ fehlt", { "OK" } },
    };
    // Buttons are compared after sorting, because QMessageBox arranges buttons by their roles and
    // the platform layout, not by the order they were added.
    for (const auto& row : cases) {
        // Each row builds its own fixture and bridge, since the language is fixed when L10n is
        // constructed.
        Language language(row.language);
        AppKitBridge bridge(language.l10n, std::make_shared<test::FakeRunningApps>());
        AlertAnswerer answerer;
        answerer.pressed = QString::fromUtf8(row.press);
        answerer.arm();
        row.call(bridge);
        EXPECT_EQ(answerer.seenText, QString::fromUtf8(row.text));
        EXPECT_EQ(answerer.seenInformative, QString::fromUtf8(row.informative));
        QStringList buttons = answerer.seenButtons;
        buttons.sort();
        QStringList expected = row.buttons;
        expected.sort();
        EXPECT_EQ(buttons, expected);
    }
}

// A table of running processes in which a process can still be listed after it has ended, as happens when it
// quits between the listing and the question.
class ListedRunningApps : public test::FakeRunningApps {
public:
    // Process ids that isTerminated reports as ended while list still returns them.
    QSet<pid_t> ended;
    // Returns every added process whether it has ended or not, so only the bridge's own
    // isTerminated check can leave one out.
    std::vector<RunningApp> list() override
    {
        std::vector<RunningApp> apps;
        for (const Process& process : processes) {
            apps.push_back(process.app);
        }
        return apps;
    }
    bool isTerminated(pid_t pid) override { return ended.contains(pid); }
};

TEST(AppKitBridgeRunning, matchesLiveProcessesByExactIdentifier)
{
    Language language("en");
    auto apps = std::make_shared<ListedRunningApps>();
    apps->add("com.example.Mail", 10);
    apps->add("com.example.Quitting", 11);
    apps->add("com.example.Quitting", 12);
    apps->add("com.example.Gone", 13);
    // Pid 11 has ended but 12 is alive, so "Quitting" still counts as running. "Gone" has only pid
    // 13, which has ended, so it does not.
    apps->ended = { 11, 13 };
    AppKitBridge bridge(language.l10n, apps);

    const struct {
        std::optional<QString> identifier;
        // Matching is exact and case-sensitive: the lowercase "mail" and the bare prefix
        // "com.example" both fail. nullopt and an empty string are both false.
        bool expected;
    } cases[] = {
        { std::nullopt, false },
        { QString(), false },
        { QStringLiteral("com.example.Mail"), true },
        { QStringLiteral("com.example.mail"), false },
        { QStringLiteral("com.example"), false },
        { QStringLiteral("com.example.Quitting"), true },
        { QStringLiteral("com.example.Gone"), false },
        { QStringLiteral("org.other"), false },
    };
    for (const auto& row : cases) {
        EXPECT_EQ(bridge.isRunning(row.identifier), row.expected) << row.identifier.value_or("(none)").toStdString();
    }
}

// The app chooser is a non-native dialog in directory mode that shows hidden entries, with its
// German title and accept label taken from L10n.
TEST(AppKitBridgeChooser, isSetUpToPickBundles)
{
    Language language("de");
    const AppKitBridge bridge(language.l10n, std::make_shared<test::FakeRunningApps>());
    const auto dialog = bridge.makeAppChooser();
    EXPECT_EQ(dialog->windowTitle(), "App wählen");
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Wählen");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->filter().testFlag(QDir::Hidden));
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
}

// makeFolderChooser is static and takes its texts directly, so it needs no L10n. It opens in the
// given start folder and lists folders only.
TEST(AppKitBridgeChooser, folderChooserShowsFoldersOnlyWithItsTexts)
{
    const test::TempHome home;
    const QString start = home.mkdir("Projects");
    const auto dialog = AppKitBridge::makeFolderChooser("Workspace", "Work here", start);
    EXPECT_EQ(dialog->windowTitle(), "Workspace");
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Work here");
    EXPECT_EQ(dialog->directory().absolutePath(), start);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(dialog->filter().testFlag(QDir::Hidden));
}

// A bundle is an existing directory whose name ends in ".app" in any letter case and has a
// non-empty stem. A file, a missing path, a bare ".app" and a longer extension all fail.
TEST(AppKitBridgeChooser, recognisesBundleFolders)
{
    const test::TempHome home;
    const struct {
        QString path;
        bool expected;
    } cases[] = {
        { home.mkdir("Apps/Mail.app"), true },
        { home.mkdir("Apps/Upper.APP"), true },
        { home.mkdir("Apps/.app"), false },
        { home.mkdir("Apps/Folder"), false },
        { home.mkdir("Apps/Mail.application"), false },
        { home.write("Apps/File.app", "not a folder"), false },
        { home.path("Apps/Missing.app"), false },
    };
    for (const auto& row : cases) {
        EXPECT_EQ(AppBundleDialog::isAppBundle(row.path), row.expected) << row.path.toStdString();
    }
}

TEST(AppKitBridgeChooser, acceptsABundleAndOpensOtherFolders)
{
    const test::TempHome home;
    const QString bundle = home.mkdir("Apps/Mail.app");
    const QString folder = home.mkdir("Apps/Utilities");

    // Accepting with a plain folder selected opens that folder and leaves the dialog unaccepted.
    // Accepting with a bundle selected finishes the dialog with that bundle as the only selection.
    AppBundleDialog dialog;
    dialog.setDirectory(home.path("Apps"));
    dialog.selectFile(folder);
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.directory().absolutePath(), folder);

    // The dialog moved into Utilities on the first accept, so it is reset to Apps before the
    // bundle is selected.
    dialog.setDirectory(home.path("Apps"));
    dialog.selectFile(bundle);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedFiles(), QStringList{ bundle });
}

TEST(AppKitBridgeFake, answersAsScriptedAndRecordsTheQuestions)
{
    test::FakePlatformUi ui;
    PlatformUi& platform = ui;
    // The queued answers are used in order, then defaultAnswer applies, which is why the third
    // confirm returns true.
    ui.answers = { true, false };
    ui.defaultAnswer = true;
    ui.chosenApps = { QStringLiteral("/Applications/Mail.app") };
    ui.chosenFolders = { QStringLiteral("/home/me/Work") };
    ui.runningBundleIdentifiers = { QStringLiteral("com.example.Mail") };

    EXPECT_TRUE(platform.confirmForceQuit("Mail"));
    EXPECT_FALSE(platform.confirmProtectedRestart("Slack"));
    EXPECT_TRUE(platform.confirmUnprotectedStart("Notes"));
    EXPECT_EQ(platform.chooseApp(), QStringLiteral("/Applications/Mail.app"));
    EXPECT_EQ(platform.chooseApp(), std::nullopt);
    EXPECT_EQ(platform.chooseFolder("Workspace", "Work here", "/home/me"), QStringLiteral("/home/me/Work"));
    EXPECT_EQ(platform.chooseFolder("Workspace", "Work here", "/home/me"), std::nullopt);
    EXPECT_TRUE(platform.isRunning(QStringLiteral("com.example.Mail")));
    EXPECT_FALSE(platform.isRunning(std::nullopt));
    platform.showError("kaputt");

    // Each call is recorded with the argument the fake logs. Folder choosers log their start
    // folder, while chooseApp and isRunning(nullopt) log empty text.
    const std::vector<test::FakePlatformUi::Call> expected{
        { "confirmForceQuit", "Mail" },
        { "confirmProtectedRestart", "Slack" },
        { "confirmUnprotectedStart", "Notes" },
        { "chooseApp", "" },
        { "chooseApp", "" },
        { "chooseFolder", "/home/me" },
        { "chooseFolder", "/home/me" },
        { "isRunning", "com.example.Mail" },
        { "isRunning", "" },
        { "showError", "kaputt" },
    };
    EXPECT_EQ(ui.calls, expected);
    EXPECT_EQ(ui.argumentsOf("showError"), QStringList{ "kaputt" });
}

class DockVisibilityTest : public ::testing::Test {
protected:
    // The policy is reached through static functions and carries over between tests, so each test
    // starts from an installed observer and a regular policy.
    void SetUp() override
    {
        DockVisibility::install();
        DockVisibility::setActivationPolicy(ActivationPolicy::regular);
    }

    // processEvents lets the installed observer see the close before the test reads the policy.
    static void closeAndSettle(QWidget& window)
    {
        window.close();
        QApplication::processEvents();
    }
};

// The policy stays regular while any titled main window is visible and turns accessory only after
// the last one closes.
TEST_F(DockVisibilityTest, closingOneOfTwoTitledWindowsKeepsTheApplicationRegular)
{
    QMainWindow first;
    QMainWindow second;
    first.show();
    second.show();
    closeAndSettle(first);
    EXPECT_EQ(DockVisibility::activationPolicy(), ActivationPolicy::regular);
    closeAndSettle(second);
    EXPECT_EQ(DockVisibility::activationPolicy(), ActivationPolicy::accessory);
}

// A dialog, a Qt::Tool window and a frameless window never keep the policy regular. policyFor
// judges visibility, not just presence: the closed main window counts only after it is shown
// again.
TEST_F(DockVisibilityTest, panelsAndUntitledWindowsDoNotKeepTheApplicationRegular)
{
    QMainWindow main;
    QDialog panel;
    QWidget tool(nullptr, Qt::Tool);
    QWidget frameless(nullptr, Qt::Window | Qt::FramelessWindowHint);
    main.show();
    panel.show();
    tool.show();
    frameless.show();
    closeAndSettle(main);
    EXPECT_EQ(DockVisibility::activationPolicy(), ActivationPolicy::accessory);
    EXPECT_EQ(DockVisibility::policyFor({ &panel, &tool, &frameless }), ActivationPolicy::accessory);
    EXPECT_EQ(DockVisibility::policyFor({ &panel, &main }), ActivationPolicy::accessory);
    main.show();
    EXPECT_EQ(DockVisibility::policyFor({ &panel, &main }), ActivationPolicy::regular);
}

// Repeated installs leave exactly one observer, so calling install in every SetUp never piles
// observers up.
TEST_F(DockVisibilityTest, installingTwiceKeepsOneObserver)
{
    DockVisibility::install();
    DockVisibility::install();
    EXPECT_TRUE(DockVisibility::isInstalled());
    EXPECT_EQ(DockVisibility::observerCount(), 1);
}

} // namespace
} // namespace tesmerin
