#include "agent/ScreenApps.h"
#include "base/Clock.h"
#include "base/Failure.h"
#include "support/Await.h"
#include "support/DesktopApp.h"
#include "support/MemoryAccessibility.h"
#include "support/MemoryNode.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}

QByteArray entry(const QByteArray &name, const QByteArray &exec, const QByteArray &extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestScreenApps : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The folders are read from the environment once, on first use.
        qputenv("XDG_DATA_HOME", (m_dir.path() + "/home-data").toUtf8());
        qputenv("XDG_DATA_DIRS", (m_dir.path() + "/system:" + m_dir.path() + "/local/").toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/config").toUtf8());
        const QString user = m_dir.path() + "/home-data/applications/";
        const QString system = m_dir.path() + "/system/applications/";
        write(user + "notes.desktop", entry("Notes", "/bin/true"));
        write(system + "Notes.desktop", entry("Other Notes", "/bin/true"));
        write(system + "editor.desktop", entry("Text Editor", "/bin/true"));
        write(user + "hidden.desktop", entry("Hidden App", "/bin/true", "Hidden=true\n"));
        write(user + "link.desktop", "[Desktop Entry]\nType=Link\nName=Link App\nURL=https://example.com\n");
        write(QDir::homePath() + "/Applications/Tool.app/Contents/MacOS/tool", "#!/bin/sh\n");
        QFile::setPermissions(QDir::homePath() + "/Applications/Tool.app/Contents/MacOS/tool",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(QDir::homePath() + "/Applications/Empty.app/Contents/MacOS");
        // A terminal another entry launches by its id, and a link to a terminal's program.
        write(user + "plainshell.desktop", entry("Plain", "xterm"));
        write(m_dir.path() + "/bin/konsole", "#!/bin/sh\n");
        QFile::setPermissions(m_dir.path() + "/bin/konsole", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::link(m_dir.path() + "/bin/konsole", m_dir.path() + "/bin/helper");
    }
    void init()
    {
        Accessibility::setStandard(&m_ax);
        Clock::setStandard(&m_clock);
        m_clock.clearSleeps();
    }
    void cleanup()
    {
        Accessibility::setStandard(nullptr);
        Clock::setStandard(nullptr);
    }

    void folders()
    {
        QCOMPARE(ScreenApps::folders(),
                 QStringList({m_dir.path() + "/home-data/applications", m_dir.path() + "/system/applications",
                              m_dir.path() + "/local/applications", QDir::homePath() + "/Applications"}));
    }

    void find_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // relative to the test folder or home; empty: none
        QTest::newRow("file name, first folder wins") << "notes"
                                                      << "home-data/applications/notes.desktop";
        QTest::newRow("any case, with .app") << "NOTES.App"
                                             << "home-data/applications/notes.desktop";
        QTest::newRow("with .desktop") << "Notes.desktop"
                                       << "home-data/applications/notes.desktop";
        QTest::newRow("entry name") << "text editor"
                                    << "system/applications/editor.desktop";
        QTest::newRow("entry name in a later folder") << "Other Notes"
                                                      << "system/applications/Notes.desktop";
        QTest::newRow("application folder") << "tool"
                                            << "~/Applications/Tool.app";
        QTest::newRow("folder without a program") << "Empty"
                                                  << "";
        QTest::newRow("hidden entry") << "Hidden App"
                                      << "";
        QTest::newRow("not an application") << "link"
                                            << "";
        QTest::newRow("unknown") << "Nothing"
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("a path") << "../applications/notes"
                                << "";
    }
    void find()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const std::optional<QUrl> found = ScreenApps::find(name);
        if (expected.isEmpty()) {
            QCOMPARE(found, std::nullopt);
            return;
        }
        const QString path =
            expected.startsWith("~/") ? QDir::homePath() + expected.mid(1) : m_dir.path() + "/" + expected;
        QCOMPARE(found, QUrl::fromLocalFile(path));
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such app") << "app:Nope"
                                     << "There's no app called Nope on this Mac.";
        QTest::newRow("no browser for the scheme") << "gopher://example.com/"
                                                   << "There's no browser to open that page in.";
        QTest::newRow("not an address") << "just words"
                                        << "There's no browser to open that page in.";
    }
    void openFailures()
    {
        QFETCH(QString, address);
        QFETCH(QString, message);
        const auto error = awaitFailure(ScreenApps::open(address));
        const ZibError *zib = failureAs<ZibError>(error);
        QVERIFY(zib);
        QCOMPARE(zib->message, message);
        QCOMPARE(zib->status, 0);
    }

    // A refused application is refused from its entry, before anything
    // starts: each entry's program does not exist, so an attempt to start it
    // would fail otherwise. Its name, its file's name, its program's name and
    // its categories each refuse it.
    void openRefusesFromTheEntryBeforeStarting_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        const QByteArray missing = "/nonexistent/bin/";
        QTest::newRow("named Terminal") << "term" << entry("Terminal", missing + "term");
        QTest::newRow("a terminal by its category")
            << "foot" << entry("Foot", missing + "foot", "Categories=System;TerminalEmulator;\n");
        QTest::newRow("a settings application")
            << "kdesystemsettings" << entry("Configure Desktop", missing + "kcm", "Categories=Qt;KDE;Settings;\n");
        QTest::newRow("a settings panel")
            << "panel-users" << entry("Users", missing + "panel", "Categories=GTK;X-GNOME-Settings-Panel;\n");
        QTest::newRow("a refused program")
            << "accounts" << entry("Online Accounts", missing + "gnome-control-center online-accounts");
        QTest::newRow("a refused program after env")
            << "prefs" << entry("Terminal Preferences", "env LANG=C " + missing + "xfce4-terminal --preferences");
        QTest::newRow("a refused entry id") << "org.kde.konsole" << entry("Shell Window", missing + "shell");
        // The program that really runs behind a wrapper, and an entry whose program can't be told.
        const QList<std::pair<const char *, QByteArray>> wrapped{
            {"env unsetting a variable", "env -u LANG xterm"},
            {"env unsetting, joined", "env -uLANG xterm"},
            {"env with a folder and an assignment", "env -C /tmp A=B --unset=C xterm -e top"},
            {"env splitting a string", "env -S \"LANG=C xterm -e top\""},
            {"env ignoring the environment", "env -i -- xterm"},
            {"sh -c", "sh -c \"exec xterm -hold\""},
            {"bash -lc", "bash -lc \"LANG=C xterm\""},
            {"env then sh -c", "env -u A /bin/sh -c xterm"},
            {"flatpak run", "flatpak run --branch=stable org.gnome.Terminal"},
            {"flatpak run with a command", "flatpak run --command=xterm org.example.Notes"},
            {"gtk-launch", "gtk-launch plainshell"},
            {"exo-open", "exo-open --launch TerminalEmulator"},
            {"x-terminal-emulator", "x-terminal-emulator -e top"},
            {"kcmshell5", "kcmshell5 kcm_users"},
            {"kcmshell6", "kcmshell6 kcm_users"},
            {"a link to a terminal", m_dir.path().toUtf8() + "/bin/helper"},
            {"sh with a list", "sh -c \"true; /bin/true\""},
            {"sh with a substitution", "sh -c \"$(echo true)\""},
            {"sh with a script", "sh /tmp/script.sh"},
            {"a bare shell", "bash"},
            {"env with an unknown option", "env --frobnicate /bin/true"},
            {"gtk-launch of a missing entry", "gtk-launch nowhere"},
            {"flatpak other than run", "flatpak update"},
            // A shell's command of anything but plain words, and programs that run their arguments.
            {"sh -c with a redirection first", "sh -c \"2>/dev/null /nonexistent/bin/notes\""},
            {"sh -c command", "sh -c \"command /nonexistent/bin/notes\""},
            {"sh -c eval", "sh -c \"eval /nonexistent/bin/notes\""},
            {"sh -c negated", "sh -c \"! /nonexistent/bin/notes\""},
            {"bash -c exec -a", "bash -c \"exec -a name /nonexistent/bin/notes\""},
            {"bash -c exec --", "bash -c \"exec -- /nonexistent/bin/notes\""},
            {"sh -c glob", "sh -c \"/nonexistent/bin/note?\""},
            {"sh -c home", "sh -c \"~/notes\""},
            {"sh -c assignment", "sh -c \"A=B /nonexistent/bin/notes\""},
            {"env -S", "env -S/nonexistent/bin/notes"},
            {"an unquoted reserved character", "/nonexistent/bin/notes a\\\\_b"},
            {"nohup", "nohup /nonexistent/bin/notes"},
            {"setsid", "setsid -f /nonexistent/bin/notes"},
            {"stdbuf", "stdbuf -o0 /nonexistent/bin/notes"},
            {"nice", "nice /nonexistent/bin/notes"},
            {"timeout", "timeout 10 /nonexistent/bin/notes"},
            {"ionice", "ionice -c3 /nonexistent/bin/notes"},
            {"taskset", "taskset 1 /nonexistent/bin/notes"},
            {"chrt", "chrt 0 /nonexistent/bin/notes"},
            {"dbus-run-session", "dbus-run-session -- /nonexistent/bin/notes"},
            {"python -c", "python3 -c \"import os\""},
            {"gio launch", "gio launch /nonexistent/notes.desktop"},
            {"a refused program named in an argument", "/nonexistent/bin/notes --terminal=xterm"},
        };
        int n = 0;
        for (const auto &[name, exec] : wrapped)
            QTest::newRow(name) << QString("wrapped%1").arg(n++) << entry("Wrapped", exec);
    }
    void openRefusesFromTheEntryBeforeStarting()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        write(m_dir.path() + "/home-data/applications/" + file + ".desktop", content);
        const auto error = awaitFailure(ScreenApps::open("app:" + file));
        QVERIFY(failureAs<ZibError>(error));
        QCOMPARE(failureAs<ZibError>(error)->message,
                 QString("Zib Agent never works in password, banking, Terminal or system apps."));
        QVERIFY(m_clock.sleeps().empty());
    }

    // Wrappers whose program can be told and is not refused start as usual.
    void opensThroughAWrapperItCanTell()
    {
        write(m_dir.path() + "/home-data/applications/wrapped-ok.desktop",
              entry("Wrapped", "env -u LANG -C / A=B sh -c \"/bin/sleep 1\""));
        const ScreenApps::Opened opened = await(ScreenApps::open("app:wrapped-ok"));
        QCOMPARE(opened.name, QString("Wrapped"));
        QVERIFY(opened.pid > 0);
    }

    void opensAnAddressInTheDefaultBrowserAsArguments()
    {
        const QString out = m_dir.path() + "/browser-args";
        write(m_dir.path() + "/config/mimeapps.list",
              "[Added Associations]\nx-scheme-handler/https=other.desktop;\n"
              "[Default Applications]\nx-scheme-handler/https=missing.desktop;browser.desktop\n");
        // Quoting, an escaped quote, a literal percent, field codes replaced and dropped.
        const QString script = m_dir.path() + "/browser.sh";
        write(script, "#!/bin/sh\nout=$1\nshift\nprintf '%s|' \"$@\" > \"$out\"\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write(m_dir.path() + "/local/applications/browser.desktop",
              entry("Browser", script.toUtf8() + " " + out.toUtf8() + " \"two words\" \"say \\\\\"hi\\\\\"\" 100%% %U --flag %i"));
        const QString address = "https://example.com/a?b=1;c";
        const ScreenApps::Opened opened = await(ScreenApps::open(address));
        QCOMPARE(opened.name, QString("Browser"));
        QVERIFY(opened.pid > 0);
        QVERIFY(desktop::pollFor([&] { return readAll(out).endsWith('|'); }));
        QCOMPARE(readAll(out), "two words|say \"hi\"|100%|" + address + "|--flag|");
        // No window ever showed: forty looks a quarter second apart, then the settling pause.
        std::vector<std::chrono::milliseconds> waits(40, 250ms);
        waits.push_back(600ms);
        QCOMPARE(m_clock.sleeps(), waits);
    }

    void openWaitsOnlyTheSettlingPauseForAWindow()
    {
        write(m_dir.path() + "/home-data/applications/shown.desktop", entry("Shown", "/bin/sleep 1"));
        // Any process: the accessibility double answers for whichever pid asks.
        class Windowed : public Accessibility
        {
        public:
            bool trusted(bool) override { return true; }
            UINodePtr application(qint32) override
            {
                auto app = std::make_shared<MemoryNode>();
                app->windowNodes.append(MemoryNode::make("AXWindow"));
                return app;
            }
            bool postKey(qint32, int) override { return true; }
        } windowed;
        Accessibility::setStandard(&windowed);
        const ScreenApps::Opened opened = await(ScreenApps::open("app:Shown"));
        QCOMPARE(opened.name, QString("Shown"));
        QCOMPARE(m_clock.sleeps(), std::vector<std::chrono::milliseconds>{600ms});
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("entryName");
        QTest::addColumn<QString>("accessibleName");
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("expected");
        QTest::newRow("entry name") << "Notes"
                                    << "notes-bin"
                                    << "/x/notes.desktop"
                                    << "Notes";
        QTest::newRow("accessible name") << ""
                                         << "Notes Window"
                                         << "/x/notes.desktop"
                                         << "Notes Window";
        QTest::newRow("file name") << ""
                                   << ""
                                   << "/x/org.notes.desktop"
                                   << "org.notes";
        QTest::newRow("folder name") << ""
                                     << ""
                                     << "/home/u/Applications/Tool.app"
                                     << "Tool";
        QTest::newRow("nothing known") << ""
                                       << ""
                                       << ""
                                       << "app";
    }
    void displayName()
    {
        QFETCH(QString, entryName);
        QFETCH(QString, accessibleName);
        QFETCH(QString, bundle);
        QFETCH(QString, expected);
        if (!accessibleName.isEmpty())
            m_ax.apps.insert(77, MemoryNode::make("AXApplication", accessibleName));
        QCOMPARE(ScreenApps::displayName({77, entryName, bundle}), expected);
        m_ax.apps.clear();
    }

private:
    QTemporaryDir m_dir;
    MemoryAccessibility m_ax;
    VirtualClock m_clock;
};

QTEST_GUILESS_MAIN(TestScreenApps)
#include "test_screen_apps.moc"
