/*
 * Keeps every interface text as one constexpr array of rows, each pairing a key with its English
 * and German text, and checks that array while compiling. rows() hands out the array itself as
 * narrow UTF-8 views. table() turns the same rows once into a QHash of QStrings keyed by the key,
 * and L10n::tr reads that hash, picks the de or en member and fills the %@ and %d placeholders
 * with its arguments in order. Both accessors read the same static data, so a row added to the
 * array shows up in both with no other step.
 */
#include "app/l10n/Strings.h"

#include <array>

namespace tesmerin {

namespace {

// English and German text of every key. Names of apps and launchers stand in typographic quotation marks; the
// German texts address the user with "du".
constexpr Strings::Row kRows[] = {
    { "app.tagline", "Apps on a vardel", "Apps im Regal" },
    { "common.cancel", "Cancel", "Abbrechen" },
    { "common.ok", "OK", "OK" },
    { "common.error", "Error", "Fehler" },
    { "section.protection", "Protection", "Schutz" },
    { "section.launcher", "Launcher", "Launcher" },
    { "section.system", "System", "System" },
    { "nav.overview", "Overview", "Übersicht" },
    { "nav.log", "Activity Log", "Protokoll" },
    { "nav.settings", "Settings", "Einstellungen" },
    { "launcher.new", "New Launcher", "Neuer Launcher" },
    { "launcher.edit", "Edit…", "Bearbeiten…" },
    { "launcher.notFound", "Launcher not found", "Launcher nicht gefunden" },
    { "launcher.removed", "The launcher was removed.", "Der Launcher wurde entfernt." },
    { "status.protectedRunning", "protected · running", "geschützt · läuft" },
    { "status.unprotectedRunning", "running without sandbox", "läuft ohne Sandbox" },
    { "status.notRunning", "not running", "nicht laufend" },
    { "status.terminal", "Terminal — the sandbox applies to the shell you start here",
        "Terminal — die Sandbox gilt für die Shell, die du hier startest" },
    { "network.allowed", "allowed", "erlaubt" },
    { "network.blocked", "blocked", "blockiert" },
    { "network.title", "Network", "Netzwerk" },
    { "network.blockedHint", "Blocking prevents the app from sending data to the internet.",
        "Blockieren verhindert, dass die App Daten ins Internet sendet." },
    { "network.allow", "Allow", "Erlauben" },
    { "network.block", "Block", "Blockieren" },
    { "overview.title", "Overview", "Übersicht" },
    { "overview.sub", "Your launchers and whether their apps are running protected.",
        "Deine Launcher und ob ihre Apps geschützt laufen." },
    { "overview.banner",
        "“%@” is running without a sandbox. Quit the app and start it via Tesmerin, so only the protected instance "
        "stays open.",
        "„%@“ läuft ohne Sandbox. Beende die App und starte sie über Tesmerin, damit nur die geschützte Instanz offen "
        "ist." },
    { "overview.restartProtected", "Restart protected", "Geschützt neu starten" },
    { "overview.newLauncher", "New launcher", "Neuer Launcher" },
    { "kpi.launchers", "Launchers", "Launcher" },
    { "kpi.protected", "Running protected", "Laufen geschützt" },
    { "kpi.unprotected", "Running unprotected", "Laufen ungeschützt" },
    { "empty.title", "No launchers yet", "Noch keine Launcher" },
    { "empty.body", "A launcher starts an app in a sandbox that sees only the folders and files you grant it.",
        "Ein Launcher startet eine App in einer Sandbox, die nur die Ordner und Dateien sieht, die du ihr freigibst." },
    { "empty.cta", "Create first launcher", "Ersten Launcher anlegen" },
    { "card.grants", "%d folders/files granted · network %@", "%d Ordner/Dateien freigegeben · Netzwerk %@" },
    { "card.start", "Start", "Starten" },
    { "card.startShell", "Start shell", "Shell starten" },
    { "alert.startFailed", "Start failed", "Start fehlgeschlagen" },
    { "alert.restart.title", "Restart protected?", "Geschützt neu starten?" },
    { "alert.restart.body", "“%@“ is running unprotected. Quit and restart protected?",
        "„%@“ läuft ungeschützt. Beenden und geschützt neu starten?" },
    { "alert.restart.action", "Quit and restart protected", "Beenden und geschützt neu starten" },
    { "alert.unprotected.title", "App already running without sandbox", "App läuft bereits ungeschützt" },
    { "alert.unprotected.body",
        "The app is already running without a sandbox. Quit it first so only the protected instance stays open — or "
        "start another, protected instance anyway.",
        "Die App läuft bereits ohne Sandbox. Beende sie zuerst, damit nur die geschützte Instanz offen ist — oder "
        "starte trotzdem eine weitere, geschützte Instanz." },
    { "alert.unprotected.start", "Start anyway", "Trotzdem starten" },
    { "alert.starterFailed", "Dock starter failed", "Dock-Starter fehlgeschlagen" },
    { "alert.forceQuit.title", "App not responding", "App reagiert nicht" },
    { "alert.forceQuit.body", "“%@“ cannot be quit normally. Force quit? Unsaved work will be lost.",
        "„%@“ lässt sich nicht normal beenden. Hart beenden? Ungesicherte Arbeit geht dabei verloren." },
    { "alert.forceQuit.action", "Force quit", "Hart beenden" },
    { "terminal.hint.title", "%@ cannot open a shell inside the sandbox", "%@ kann in der Sandbox keine Shell öffnen" },
    { "terminal.hint.body",
        "Terminal apps start their shell through /usr/bin/login, which is not allowed inside a sandbox. Start a "
        "sandboxed shell in your running terminal with this command instead:",
        "Terminal-Apps starten ihre Shell über /usr/bin/login, und das ist in einer Sandbox nicht erlaubt. Starte "
        "stattdessen mit diesem Befehl eine gesandboxte Shell in deinem laufenden Terminal:" },
    { "terminal.hint.sheet",
        "This app starts its shell through /usr/bin/login and cannot run inside the sandbox. Tesmerin opens a "
        "sandboxed shell in your terminal instead.",
        "Diese App startet ihre Shell über /usr/bin/login und kann nicht in der Sandbox laufen. Tesmerin öffnet "
        "stattdessen eine gesandboxte Shell in deinem Terminal." },
    { "terminal.hint.help", "Open the full guide ↗", "Zur ausführlichen Anleitung ↗" },
    { "terminal.hint.copy", "Copy command", "Befehl kopieren" },
    { "terminal.hint.copied", "Copied", "Kopiert" },
    { "terminal.hint.settings", "Current shell settings: %@ — change them under Edit → Shell.",
        "Eingestellt: %@ — änderbar unter Bearbeiten → Shell." },
    { "terminal.hint.counts", "%@ startup files, %@ program folders", "%@ Startdateien, %@ Programm-Ordner" },
    { "cli.title", "Command line tool", "Kommandozeilen-Tool" },
    { "cli.body",
        "`tesmerin` manages launchers in the terminal and opens a sandboxed shell (`tesmerin shell <short name>`). It "
        "gets linked into `~/.local/bin` — no admin rights needed.",
        "`tesmerin` verwaltet Launcher im Terminal und öffnet eine gesandboxte Shell (`tesmerin shell <Kurzname>`). Es "
        "wird nach `~/.local/bin` verlinkt — ohne Admin-Rechte." },
    { "cli.install", "Install command line tool", "Kommandozeilen-Tool installieren" },
    { "cli.installed", "Installed — your terminal finds `tesmerin`.",
        "Installiert — dein Terminal findet `tesmerin`." },
    { "cli.manual", "The link could not be created. Run this in a terminal:",
        "Der Link konnte nicht angelegt werden. Führe das in einem Terminal aus:" },
    { "cli.notinpath", "Installed, but that folder is not in your PATH yet. Run this once, then open a new terminal:",
        "Installiert, aber der Ordner ist noch nicht in deinem PATH. Führe das einmal aus und öffne dann ein neues "
        "Terminal:" },
    { "cli.missing", "The command line tool is missing from this build.",
        "In diesem Build fehlt das Kommandozeilen-Tool." },
    { "detail.edit", "Edit", "Bearbeiten" },
    { "detail.restarting", "Restarting…", "Starte neu…" },
    { "detail.stop", "Stop", "Stoppen" },
    { "detail.stopping", "Stopping…", "Stoppe…" },
    { "detail.statusProtected", "Protected · running", "Geschützt · läuft" },
    { "detail.statusUnprotected",
        "Running without sandbox — this launcher does not protect the currently open instance.",
        "Läuft ohne Sandbox — dieser Launcher schützt die aktuell offene Instanz nicht." },
    { "detail.statusNotRunning", "Not running", "Nicht laufend" },
    { "detail.startHelpProtected", "The app is already running protected.", "Die App läuft bereits geschützt." },
    { "zones.title", "Protection zones", "Schutzzonen" },
    { "zones.addFolder", "Add folder or file…", "Ordner oder Datei hinzufügen…" },
    { "zones.externalHint",
        "Outside your home folder everything else stays visible by default — grants and blocks apply selectively here.",
        "Außerhalb deines Benutzerordners bleibt alles andere standardmäßig sichtbar — Freigaben und Sperren wirken "
        "hier gezielt." },
    { "zones.pendingQuestion", "How may the app access this path?", "Wie darf die App auf diesen Pfad zugreifen?" },
    { "zones.apply", "Apply", "Übernehmen" },
    { "zones.discard", "Discard selection", "Auswahl verwerfen" },
    { "zone.writable", "Writable", "Beschreibbar" },
    { "zone.writable.desc", "The app may read and write here.", "Die App darf hier lesen und schreiben." },
    { "zone.readOnly", "Read-only", "Nur lesen" },
    { "zone.readOnly.desc", "The app can see these folders and files but not change anything.",
        "Die App sieht diese Ordner und Dateien, kann aber nichts ändern." },
    { "zone.invisible", "Invisible", "Unsichtbar" },
    { "zone.invisible.desc",
        "These folders and files are completely invisible to the app — including outside your home folder. Everything "
        "else in your home folder stays invisible automatically.",
        "Diese Ordner und Dateien sind für die App vollständig unsichtbar — auch außerhalb deines Benutzerordners. "
        "Alles andere in deinem Benutzerordner bleibt automatisch unsichtbar." },
    { "zone.fixedBlocked", "always blocked (default)", "fest blockiert (Standard)" },
    { "restart.hint", "Changes take effect after restarting the app.",
        "Änderungen wirken nach einem Neustart der App." },
    { "journal.title", "Changed files", "Geänderte Dateien" },
    { "journal.empty", "No changes in this session yet.", "In dieser Sitzung noch keine Änderungen." },
    { "journal.lastSession", "last session", "letzte Sitzung" },
    { "journal.sessionActive", "current session", "laufende Sitzung" },
    { "audit.title", "Activity Log", "Protokoll" },
    { "audit.start", "Start recording", "Aufzeichnung starten" },
    { "audit.stop", "Stop recording", "Aufzeichnung stoppen" },
    { "audit.recording", "Recording — no blocked accesses from this app so far.",
        "Aufzeichnung läuft — bisher keine blockierten Zugriffe dieser App." },
    { "audit.inactive", "No recording active.", "Keine Aufzeichnung aktiv." },
    { "audit.showAll", "Show all in activity log", "Alle im Protokoll zeigen" },
    { "audit.notice.ok",
        "No blocked accesses recorded — the apps are playing by the rules (or the stream delivers no data).",
        "Keine blockierten Zugriffe aufgezeichnet — die Apps halten sich an die Regeln (oder der Stream liefert keine "
        "Daten)." },
    { "audit.notice.noLaunchers", "No launchers on the vardel — no apps are being watched.",
        "Keine Launcher im Regal — es werden keine Apps beobachtet." },
    { "audit.streamError", "Activity log stream failed: %@", "Protokoll-Stream fehlgeschlagen: %@" },
    { "dock.create", "Create Dock starter", "Dock-Starter anlegen" },
    { "dock.remove", "Remove Dock starter", "Dock-Starter entfernen" },
    { "delete.cta", "Delete launcher", "Launcher löschen" },
    { "delete.alertTitle", "Delete launcher?", "Launcher löschen?" },
    { "delete.alertBody", "Remove “%@“ from the vardel? The app itself and its folders stay untouched.",
        "„%@“ aus dem Regal entfernen? Die App selbst und ihre Ordner bleiben unberührt." },
    { "delete.confirm", "Remove", "Entfernen" },
    { "row.accessFor", "Access level for %@", "Zugriffsstufe für %@" },
    { "row.remove", "Remove", "Entfernen" },
    { "row.outsideHome", "outside the home folder", "außerhalb des Benutzerordners" },
    { "a11y.appIcon", "App icon of %@", "App-Icon von %@" },
    { "a11y.fixedBlocked", "%@, always blocked (default)", "%@, fest blockiert (Standard)" },
    { "log.title", "Activity Log", "Protokoll" },
    { "log.sub", "These are the accesses macOS blocked for your apps.",
        "Das sind die Zugriffe, die macOS für deine Apps blockiert hat." },
    { "log.filter", "Launcher", "Launcher" },
    { "log.allLaunchers", "All launchers", "Alle Launcher" },
    { "log.empty.title", "No recording yet.", "Noch keine Aufzeichnung." },
    { "log.empty.hint", "Start a recording to see which accesses macOS blocks for your apps.",
        "Starte eine Aufzeichnung, um zu sehen, welche Zugriffe macOS für deine Apps blockiert." },
    { "log.recording", "Recording in progress", "Aufzeichnung läuft" },
    { "log.recordingEmpty", "No app has tried to reach protected areas so far. Good sign.",
        "Bisher hat keine App versucht, geschützte Bereiche zu erreichen. Gutes Zeichen." },
    { "log.emptyFilter", "No entries for this launcher.", "Keine Einträge für diesen Launcher." },
    { "settings.title", "Settings", "Einstellungen" },
    { "settings.startup", "At launch", "Beim Start" },
    { "settings.openWindow", "Open window at launch", "Fenster beim Start öffnen" },
    { "settings.language", "Language", "Sprache" },
    { "settings.language.system", "System", "System" },
    { "settings.info", "Info", "Info" },
    { "settings.version", "Version", "Version" },
    { "settings.shell", "Shell", "Shell" },
    { "settings.shell.sub", "Defaults for new launchers and for ad-hoc shells. Each launcher can differ.",
        "Vorgaben für neue Launcher und für Ad-hoc-Shells. Jeder Launcher kann abweichen." },
    { "sheet.newTitle", "New launcher", "Neuer Launcher" },
    { "sheet.editTitle", "Edit launcher", "Launcher bearbeiten" },
    { "sheet.noApp", "No app chosen", "Keine App gewählt" },
    { "sheet.quickPick", "Quick pick:", "Schnellauswahl:" },
    { "sheet.chooseApp", "Choose app…", "App wählen…" },
    { "sheet.appLocked", "The app of an existing launcher cannot be changed.",
        "Die App eines bestehenden Launchers lässt sich nicht ändern." },
    { "sheet.namePlaceholder", "Name", "Name" },
    { "sheet.error.notAnApp", "This is not a readable app bundle.", "Das ist kein lesbares App-Bundle." },
    { "sheet.error.sandboxed", "This app already runs in Apple's App Sandbox — Tesmerin cannot start it protected.",
        "Diese App läuft bereits in Apples App-Sandbox — Tesmerin kann sie nicht geschützt starten." },
    { "sheet.suggestionsIntro", "Suggested for this app — tick what it may access:",
        "Vorschläge für diese App — hake an, worauf sie zugreifen darf:" },
    { "sheet.preset", "Preset: %@", "Vorlage: %@" },
    { "sheet.grantFolder", "Grant folder: %@", "Ordner freigeben: %@" },
    { "sheet.addFolder", "Add folder or file…", "Ordner oder Datei hinzufügen…" },
    { "sheet.emptyHint", "No folders granted yet. Without grants the app sees nothing in your home folder.",
        "Noch keine Ordner freigegeben. Ohne Freigaben sieht die App nichts in deinem Benutzerordner." },
    { "sheet.shortNameKept", "The short name stays the same, so Dock starters and commands keep working.",
        "Der Kurzname bleibt gleich, damit Dock-Starter und Befehle weiter funktionieren." },
    { "sheet.create", "Create", "Anlegen" },
    { "sheet.save", "Save", "Speichern" },
    { "step.app", "App", "App" },
    { "step.folders", "Folders and files", "Ordner und Dateien" },
    { "step.network", "Network", "Netzwerk" },
    { "step.shell", "Shell", "Shell" },
    { "bundles.title", "AI tool bundles", "KI-Tool-Pakete" },
    { "bundles.add", "Add %@ grants", "%@-Freigaben hinzufügen" },
    { "menu.unprotected", "“%@“ is running without sandbox", "„%@“ läuft ohne Sandbox" },
    { "menu.restartProtected", "Restart protected", "Geschützt neu starten" },
    { "menu.protected", "%@ — protected · running", "%@ — geschützt · läuft" },
    { "menu.noLaunchers", "No launchers yet", "Keine Launcher angelegt" },
    { "menu.openOverview", "Open overview", "Übersicht öffnen" },
    { "menu.quit", "Quit Tesmerin", "Tesmerin beenden" },
    { "menu.startFailed", "Start failed: %@", "Start fehlgeschlagen: %@" },
    { "menu.restartFailed", "Restart failed: %@", "Neustart fehlgeschlagen: %@" },
    { "menu.stop", "Stop “%@“", "„%@“ stoppen" },
    { "menu.stopFailed", "Stop failed: %@", "Stoppen fehlgeschlagen: %@" },
    { "error.notSandboxable", "This app is signed with Apple's App Sandbox and cannot be started protected.",
        "Diese App ist bereits mit Apples App-Sandbox signiert und kann nicht geschützt gestartet werden." },
    { "error.terminalOpen",
        "The sandboxed shell could not be opened: %@ — allow Tesmerin to control your terminal under System Settings → "
        "Privacy & Security → Automation.",
        "Die gesandboxte Shell konnte nicht geöffnet werden: %@ — erlaube Tesmerin unter Systemeinstellungen → "
        "Datenschutz & Sicherheit → Automation das Steuern deines Terminals." },
    { "error.terminalApp",
        "“%@“ starts its shell through the setuid program /usr/bin/login, which macOS does not allow inside a sandbox "
        "— the window would open without a session. Tesmerin does not quit your running terminal for a start that "
        "cannot work. Open a sandboxed shell in the running terminal instead: %@",
        "„%@“ startet seine Shell über das setuid-Programm /usr/bin/login, und das lässt macOS in einer Sandbox nicht "
        "zu — es ginge nur ein Fenster ohne Session auf. Tesmerin beendet dein laufendes Terminal nicht für einen "
        "Start, der nicht funktionieren kann. Öffne stattdessen im laufenden Terminal eine gesandboxte Shell: %@" },
    { "error.terminateFailed",
        "“%@“ could not be quit. Allow Tesmerin to manage apps in System Settings → Privacy & Security → App "
        "Management, or quit the app manually.",
        "„%@“ konnte nicht beendet werden. Erlaube Tesmerin unter Systemeinstellungen → Datenschutz & Sicherheit → "
        "App-Verwaltung das Verwalten von Apps oder beende die App manuell." },
    { "error.load", "Launchers could not be loaded: %@", "Launcher konnten nicht geladen werden: %@" },
    { "error.save", "Saving failed: %@", "Speichern fehlgeschlagen: %@" },
    { "error.remove", "Removing failed: %@", "Entfernen fehlgeschlagen: %@" },
    { "error.starter", "The Dock starter could not be updated: %@",
        "Dock-Starter konnte nicht aktualisiert werden: %@" },
    { "error.noBundleID", "The app has no bundle identifier — running instances cannot be detected reliably.",
        "Die App hat keine Bundle-ID — laufende Instanzen lassen sich nicht zuverlässig erkennen." },
    { "error.inProgress", "An action for %@ is already in progress.", "Für %@ läuft bereits eine Aktion." },
    { "error.store.duplicateName", "A launcher named „%@“ already exists (short name „%@“).",
        "Ein Launcher namens „%@“ existiert bereits (Kurzname „%@“)." },
    { "error.skippedFiles", "Some launcher files could not be read and were skipped: %@",
        "Einige Launcher-Dateien konnten nicht gelesen werden und wurden übersprungen: %@" },
    { "error.store.notFound", "Launcher not found: %@", "Launcher nicht gefunden: %@" },
    { "error.store.duplicateShortName", "A launcher with the short name “%@“ already exists.",
        "Ein Launcher mit dem Kurznamen „%@“ existiert bereits." },
    { "shell.opened", "Sandboxed shell opened in %@.", "Gesandboxte Shell in %@ geöffnet." },
    { "shell.openedFallback", "Sandboxed shell opened in Terminal — %@ cannot be controlled by Tesmerin.",
        "Gesandboxte Shell in Terminal geöffnet — %@ lässt sich von Tesmerin nicht steuern." },
    { "shell.title", "Sandboxed shell", "Gesandboxte Shell" },
    { "shell.sub", "Applies to `tesmerin shell` — the sandboxed shell in your terminal.",
        "Gilt für `tesmerin shell` — die gesandboxte Shell in deinem Terminal." },
    { "shell.program", "Shell", "Shell" },
    { "shell.default", "Default ($SHELL)", "Standard ($SHELL)" },
    { "shell.chooseProgram", "Other…", "Andere…" },
    { "shell.login", "Start as a login shell", "Als Login-Shell starten" },
    { "shell.choose", "Choose…", "Wählen…" },
    { "shell.reset", "Reset", "Zurücksetzen" },
    { "shell.workdir", "Working folder", "Arbeitsordner" },
    { "shell.workdir.current", "Current folder", "Aktueller Ordner" },
    { "shell.workdir.hint",
        "The shell's workspace: it starts here and may write here. From the command line without a folder it starts "
        "where you ran the command — and says so if that folder is not granted.",
        "Der Arbeitsbereich der Shell: Sie startet hier und darf hier schreiben. Von der Kommandozeile ohne Ordner "
        "startet sie dort, wo du den Befehl ausführst — und sagt es, wenn dieser Ordner nicht freigegeben ist." },
    { "shell.workdir.readOnly",
        "Granted read-only above — the shell starts here but cannot write. Change the grant above if it should.",
        "Oben nur lesend freigegeben — die Shell startet hier, kann aber nicht schreiben. Ändere die Freigabe oben, "
        "wenn sie soll." },
    { "shell.workdir.granted", "Not in the grants above — the shell gets it as a writable workspace in addition.",
        "Nicht in den Freigaben oben — die Shell bekommt ihn zusätzlich als beschreibbaren Arbeitsbereich." },
    { "shell.workdir.ask", "“%@” has no workspace yet. Which folder should the sandboxed shell work in?",
        "„%@“ hat noch keinen Arbeitsordner. In welchem Ordner soll die gesandboxte Shell arbeiten?" },
    { "shell.startupFiles", "Startup files", "Startdateien" },
    { "shell.startupFiles.hint",
        "Read-only access to the startup files of %@. Without them the shell starts without your prompt, aliases and "
        "functions.",
        "Nur-Lese-Zugriff auf die Startdateien von %@. Ohne sie startet die Shell ohne deinen Prompt, deine Aliase und "
        "Funktionen." },
    { "shell.startupFiles.none", "No startup files of this shell found in your home folder.",
        "Keine Startdateien dieser Shell in deinem Benutzerordner gefunden." },
    { "shell.referenced", "Files loaded by those startup files", "Von diesen Startdateien geladene Dateien" },
    { "shell.referenced.hint",
        "Read from your own startup files. Without them the shell reports “operation not permitted” on startup.",
        "Aus deinen eigenen Startdateien gelesen. Ohne sie meldet die Shell beim Start „operation not permitted“." },
    { "shell.tools", "Program folders from $PATH", "Programm-Ordner aus $PATH" },
    { "shell.tools.count", "%@ of %@ granted", "%@ von %@ freigegeben" },
    { "shell.tools.hint",
        "Read-only. These are the folders in your PATH that live in your home folder (nvm, bun, cargo, ~/.local/bin …) "
        "— in a sandbox without home access they are gone, and node, npm or python stop working.",
        "Nur lesend. Das sind die Ordner in deinem PATH, die in deinem Benutzerordner liegen (nvm, bun, cargo, "
        "~/.local/bin …) — in einer Sandbox ohne Zugriff auf den Benutzerordner fehlen sie, und node, npm oder python "
        "funktionieren nicht mehr." },
    { "shell.tools.none", "No PATH folders inside your home folder — nothing to grant.",
        "Keine PATH-Ordner in deinem Benutzerordner — nichts freizugeben." },
    { "shell.selectAll", "Select all", "Alle auswählen" },
    { "shell.selectNone", "Select none", "Keine auswählen" },
    { "shell.sandboxConfig", "Own configuration and history in the sandbox",
        "Eigene Konfiguration und History in der Sandbox" },
    { "shell.sandboxConfig.hint",
        "Tesmerin points %@ at its own folder, so the shell keeps a history without touching yours, and loads the "
        "startup files granted above.",
        "Tesmerin setzt %@ auf einen eigenen Ordner: die Shell führt dort ihre History, ohne deine anzufassen, und "
        "lädt die oben freigegebenen Startdateien." },
    { "shell.sandboxConfig.unsupported",
        "%@ has no configuration folder that can be moved — the shell runs without its own history.",
        "%@ kennt kein verschiebbares Konfigurationsverzeichnis — die Shell läuft ohne eigene History." },
    { "panel.workdir.title", "Workspace for the sandboxed shell", "Arbeitsordner der gesandboxten Shell" },
    { "panel.workdir.prompt", "Work here", "Hier arbeiten" },
    { "panel.chooseApp.title", "Choose app", "App wählen" },
    { "panel.chooseApp.prompt", "Choose", "Wählen" },
    { "panel.chooseFolder.title", "Grant folder or file", "Ordner oder Datei freigeben" },
    { "panel.chooseFolder.prompt", "Grant", "Freigeben" },
    { "bridge.restart.body", "Quit and restart protected?", "Beenden und geschützt neu starten?" },
    { "cmd.cut", "Cut", "Ausschneiden" },
    { "cmd.copy", "Copy", "Kopieren" },
    { "cmd.paste", "Paste", "Einsetzen" },
    { "cmd.selectAll", "Select All", "Alles auswählen" },
    { "cmd.closeWindow", "Close Window", "Fenster schließen" },
};

// kRows is constexpr, so firstDefect is evaluated by the compiler and a bad row stops the build
// instead of showing up at run time. The assertion holds only when firstDefect yields the row
// count, which is therefore the "no defect" result; any smaller value points at an offending row.
// Going by the message, a row fails when it repeats a key, is empty, or its English and German
// columns carry different placeholders, for example a German "card.grants" that kept %@ but
// dropped the %d.
static_assert(Strings::firstDefect(kRows) == std::size(kRows),
    "an interface text row repeats a key, is empty, or its placeholders differ between the languages");

// Decodes a narrow view into a QString as UTF-8. The length is passed explicitly, so the
// conversion does not rely on a terminating zero after the view's data, which a string_view does
// not promise. UTF-8 matters here because the texts hold typographic quotation marks, umlauts,
// dashes, arrows and ellipses, all of which take more than one byte. The cast turns the unsigned
// size into Qt's signed size type; a single interface text is far too short for that to change the
// value.
QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

// Exposes the rows in the order they are written, as a span over the static array, so the caller
// gets a view and no copy. The array lives for the whole program, so the span stays valid however
// long the caller keeps it. The fields stay narrow views here; turning them into QStrings is left
// to whoever needs that, as table() does.
std::span<const Strings::Row> Strings::rows()
{
    return kRows;
}

// Gives the lookup map that L10n::tr searches with a QString key; a key absent from the map makes
// tr return the key itself, so a misspelt key shows up on screen as its raw name. The map is built
// on the first call only. C++ runs the initializer of a function-local static exactly once, also
// when several threads make the first call together, and every later call returns a reference to
// the same finished, read-only hash without building anything.
const QHash<QString, Strings::Text>& Strings::table()
{
    // An immediately invoked lambda lets the static be const and still be filled by a loop; once
    // the lambda returns, the hash is never changed again.
    static const QHash<QString, Text> table = [] {
        QHash<QString, Text> map;
        // Reserving room for every row up front lets the loop insert without the hash growing and
        // rehashing part way through.
        map.reserve(qsizetype(std::size(kRows)));
        // The rows go in in array order, but since keys are unique, the order has no effect on the
        // finished hash.
        for (const Row& row : kRows) {
            // QHash::insert replaces the value of a key already present, so a repeated key would
            // let its later row win without a word; the compile-time check above is what keeps
            // each key to one row. The braces fill Text's members in their declared order, so the
            // English text given first and the German second have to follow that declaration, or
            // every text would show in the wrong language. The key, the English and the German
            // text are each decoded from UTF-8 separately.
            map.insert(fromUtf8(row.key), Text{ fromUtf8(row.en), fromUtf8(row.de) });
        }
        // The local map is returned by value to initialize the static, so the hash built in the
        // loop becomes the one kept for the rest of the program.
        return map;
    }();
    // A reference to the static is returned, so callers share one hash and copy nothing.
    return table;
}

} // namespace tesmerin
