// The agent loop against a real application on the private desktop: the
// real io over the accessibility bus, the test application opened from a
// desktop entry in a test applications folder, and a step service scripted
// on the loopback back end. The loop's pauses run on virtual time, paced a
// little so that the application can show its window; that is the only
// real wait.

#include "AgentWorld.h"
#include "agent/MacScreenIO.h"
#include "agent/ScreenAgentModel.h"
#include "agent/ScreenApps.h"
#include "agent/ScreenRunner.h"
#include "support/Await.h"
#include "support/DesktopApp.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Real time given to each of the loop's waits: the window poll of an opening
// application gets 40 of these, enough for a loaded machine.
constexpr int pace = 100;

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The element with this label on the page a step request carried; empty when none.
QJsonObject element(const RecordedRequest &request, const QString &label)
{
    const QJsonArray elements = request.json().value(u"page"_s).toObject().value(u"elements"_s).toArray();
    for (const QJsonValue &e : elements) {
        if (e.toObject().value(u"label"_s).toString() == label)
            return e.toObject();
    }
    return {};
}

int refOf(const RecordedRequest &request, const QString &label)
{
    return element(request, label).value(u"ref"_s).toInt();
}

} // namespace

class TestDesktopLoop : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<AgentService> m_service;
    std::unique_ptr<ScreenAgentModel> m_model;
    std::shared_ptr<MacScreenIO> m_io;
    QList<ScreenRun> m_published;

    QString log() const { return m_dir.filePath(u"axapp.log"_s); }
    QList<RecordedRequest> steps() const { return m_service->steps(); }
    const ScreenRun &last() const { return m_published.last(); }

    // What the test application printed, from every copy the loop started.
    QStringList said() const
    {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // A desktop entry in the test applications folder that starts the test
    // application, with a short list: every step reads the whole window.
    bool entry(const QString &file, const QString &name)
    {
        const QByteArray program = desktop::program().toUtf8();
        return write(ScreenApps::folders().first() + u'/' + file,
                     "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=\"" + program +
                         "\" --rows 8 --log \"" + log().toUtf8() + "\" %U\n");
    }

    // The step service: step n gets the n-th action of the script, the last
    // one repeating; "@Label" in an action is the number of the element with
    // that label on the page of the request. `before` runs as a request arrives.
    void serve(QList<QByteArray> script, std::function<void(int)> before = {})
    {
        m_service->server->handle("POST", u"/api/agent/step"_s, [script, before](const RecordedRequest &request) {
            const int step = request.json().value(u"step"_s).toInt();
            if (before)
                before(step);
            QString act = QString::fromUtf8(script.value(qMin(step, int(script.size())) - 1));
            static const QRegularExpression label(u"@(\\w+)"_s);
            QRegularExpressionMatch m;
            while ((m = label.match(act)).hasMatch())
                act.replace(m.capturedStart(), m.capturedLength(), QString::number(refOf(request, m.captured(1))));
            return action(act.toUtf8().constData());
        });
    }

    // The running copies of the test application that this test's entries started.
    QList<qint32> started() const
    {
        QList<qint32> pids;
        const QDir proc(u"/proc"_s);
        for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile cmdline(proc.filePath(entry) + u"/cmdline"_s);
            if (entry.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(log().toUtf8()))
                pids.append(entry.toInt());
        }
        return pids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!desktop::enter())
            QSKIP("no private desktop: run through scripts/test.sh");
        QVERIFY(m_dir.isValid());
        // The applications folders are read once, on first use: make this test's folder the first.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(u"data"_s)));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(u"config"_s)));
        QCOMPARE(ScreenApps::folders().first(), m_dir.filePath(u"data/applications"_s));
        QVERIFY(QDir().mkpath(ScreenApps::folders().first()));
        QVERIFY(QDir().mkpath(m_dir.filePath(u"config"_s)));
        QVERIFY(entry(u"zib-axapp.desktop"_s, u"AX Test App"_s));
        // Were the rules to let them through, these would start the test application too.
        QVERIFY(entry(u"terminal.desktop"_s, u"Terminal"_s));
        QVERIFY(entry(u"helper.desktop"_s, u"Keychain Access"_s));
        QVERIFY(write(m_dir.filePath(u"config/mimeapps.list"_s),
                      "[Default Applications]\nx-scheme-handler/https=zib-axapp.desktop\n"));
    }

    void init()
    {
        QFile::remove(log());
        m_service = std::make_unique<AgentService>();
        // Each wait of the loop finishes after a short real pause, as if its whole length had passed.
        VirtualClock &clock = m_service->clock;
        clock.setAutoAdvance(false);
        connect(&clock, &VirtualClock::sleepRequested, &clock, [&clock](std::chrono::milliseconds length) {
            QTimer::singleShot(pace, &clock, [&clock, length] { clock.advance(length); });
        });
        m_model = std::make_unique<ScreenAgentModel>();
        m_model->session = giving(u"token-1"_s);
        m_published.clear();
        m_io = std::make_shared<MacScreenIO>(
            [model = m_model.get()](QString path, QByteArray body) { return model->post(path, body); },
            [this](const ScreenRun &run) { m_published.append(run); });
    }

    void cleanup()
    {
        // Gone before the next test starts its own, whose window then has the desktop to itself.
        for (const qint32 pid : started())
            ::kill(pid, SIGTERM);
        QVERIFY(desktop::pollFor([&] { return started().isEmpty(); }));
        m_io.reset();
        m_model.reset();
        m_service.reset();
    }

    void goalInFourSteps()
    {
        serve({"{'kind':'open','url':'app:AX Test App','say':'Opening the test app'}",
               "{'kind':'type','ref':@Name,'text':'Ada Lovelace'}", "{'kind':'click','ref':@Record}",
               "{'kind':'done','summary':'Recorded Ada.'}"});

        const ScreenRun run = await(ScreenRunner::run(u"Record Ada"_s, m_io));

        QStringList results;
        for (const ScreenRun::Step &step : run.steps)
            results << step.result;
        QCOMPARE(results, (QStringList{u"Opened AX Test App as app 0."_s, u"Typed into \"Name\"."_s,
                                       u"Clicked \"Record\"."_s, u"Recorded Ada."_s}));
        QCOMPARE(run.status, ScreenRun::Status::done);
        QCOMPARE(run.apps.size(), 1);
        QVERIFY(desktop::pollFor([&] { return said().contains(u"pressed Record 1"_s); }));
        QVERIFY(said().contains(u"name=Ada Lovelace"_s));
        QVERIFY(!said().join(u'\n').contains(u"return"_s)); // typed without pressing Return

        // The service saw the real window, listed under the application's name.
        const QJsonObject second = steps().value(1).json();
        QCOMPARE(second.value(u"tabs"_s).toArray(),
                 QJsonArray{j("{'tab':0,'url':'app:AX Test App','title':'AX Test App: AX Test Window'}")});
        const QJsonObject page = second.value(u"page"_s).toObject();
        QCOMPARE(page.value(u"title"_s).toString(), u"AX Test Window"_s);
        QVERIFY(page.value(u"text"_s).toString().contains(u"Row 1 Row 2"_s));
        QVERIFY(!QJsonDocument(page).toJson().contains("hunter2"));
        QCOMPARE(element(steps().value(3), u"Name"_s).value(u"value"_s).toString(), u"Ada Lovelace"_s);
        // The pauses after the typing and the click ran on the injected time.
        const auto &sleeps = m_service->clock.sleeps();
        QCOMPARE(std::count(sleeps.begin(), sleeps.end(), MacScreenIO::actionPause), 2);
    }

    void approval_data()
    {
        QTest::addColumn<QByteArray>("act");
        QTest::addColumn<ScreenRun::Pending>("pending");
        QTest::addColumn<bool>("approve");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("carriedOut"); // what the application prints when it is

        const QByteArray send("{'kind':'click','ref':@Send}");
        const ScreenRun::Pending clickSend{ScreenRun::Pending::Kind::approve, u"Click \"Send\""_s, QString()};
        QTest::newRow("click on Send, approved")
            << send << clickSend << true << u"Clicked \"Send\". (approved by the seller)"_s << u"pressed Send 1"_s;
        QTest::newRow("click on Send, skipped")
            << send << clickSend << false << u"The seller skipped this. Do not try it again; carry on or finish."_s
            << u"pressed Send 1"_s;
        QTest::newRow("typing that presses Return, approved")
            << QByteArray("{'kind':'type','ref':@Name,'text':'Ada','submit':true}")
            << ScreenRun::Pending{ScreenRun::Pending::Kind::approve, u"Type and press Return in \"Name\""_s, u"Ada"_s}
            << true << u"Typed into \"Name\" and pressed Return. (approved by the seller)"_s << u"return Name=Ada"_s;
    }

    void approval()
    {
        QFETCH(QByteArray, act);
        QFETCH(ScreenRun::Pending, pending);
        QFETCH(bool, approve);
        QFETCH(QString, result);
        QFETCH(QString, carriedOut);
        serve({"{'kind':'open','url':'app:AX Test App'}", act, "{'kind':'done'}"});

        auto running = ScreenRunner::run(u"Send it"_s, m_io);
        QVERIFY(spinUntil([&] { return last().status == ScreenRun::Status::waiting; }));
        QCOMPARE(last().pending, pending);
        QCOMPARE(steps().size(), 2); // nothing more is asked while the user decides
        QVERIFY(said().contains(u"ready"_s));
        const QStringList before = said();

        m_io->answer(ScreenReply{approve, QString()});
        const ScreenRun run = await(std::move(running));

        QCOMPARE(run.steps.value(1).result, result);
        QCOMPARE(run.steps.value(1).ok, approve);
        QCOMPARE(run.status, ScreenRun::Status::done);
        if (approve)
            QVERIFY(desktop::pollFor([&] { return said().contains(carriedOut); }));
        else
            QCOMPARE(said(), before); // untouched
        QVERIFY(!before.contains(carriedOut));
    }

    void questionWaitsForTheAnswer()
    {
        serve(
            {"{'kind':'open','url':'app:AX Test App'}", "{'kind':'ask','question':'Which name?'}", "{'kind':'done'}"});

        auto running = ScreenRunner::run(u"Fill in a name"_s, m_io);
        QVERIFY(spinUntil([&] { return last().status == ScreenRun::Status::asking; }));
        QCOMPARE(last().pending, (ScreenRun::Pending{ScreenRun::Pending::Kind::ask, u"Which name?"_s, QString()}));
        QTest::qWait(20);
        QCOMPARE(steps().size(), 2);

        m_io->answer(ScreenReply{false, u"Ada"_s});
        const ScreenRun run = await(std::move(running));

        QCOMPARE(run.steps.value(1).result, u"The seller answered: Ada"_s);
        QCOMPARE(steps().value(2).json().value(u"history"_s).toArray().last(),
                 j("{'action':'ask: Which name?','result':'The seller answered: Ada'}"));
        QCOMPARE(run.status, ScreenRun::Status::done);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("open");
        QTest::addColumn<QString>("result");
        QTest::newRow("refused app")
            << QByteArray("{'kind':'open','url':'app:Terminal'}")
            << u"Refused: Zib Agent never works in password, banking, Terminal or system apps."_s;
        QTest::newRow("refused host")
            << QByteArray("{'kind':'open','url':'https://secure.chase.com/'}")
            << u"Refused: Zib Agent never works on banking, payment, health, password or government sites."_s;
        // Its entry's name is refused, so it is not even started.
        QTest::newRow("app refused by its entry's name")
            << QByteArray("{'kind':'open','url':'app:helper'}")
            << u"That did not open: Zib Agent never works in password, banking, Terminal or system apps."_s;
    }

    void refused()
    {
        QFETCH(QByteArray, open);
        QFETCH(QString, result);
        serve({open, "{'kind':'done'}"});

        const ScreenRun run = await(ScreenRunner::run(u"Look around"_s, m_io));

        QCOMPARE(run.steps.value(0).result, result);
        QCOMPARE(run.steps.value(0).ok, false);
        QVERIFY(run.apps.isEmpty());
        QCOMPARE(steps().value(1).json().value(u"page"_s), QJsonValue(QJsonValue::Null));
        QCOMPARE(run.status, ScreenRun::Status::done);
        QVERIFY(started().isEmpty()); // nothing refused is started
    }

    // An entry opens only when the program it finally runs is certain. A
    // stand-in "xterm" on the path leaves a marker when it runs: none of
    // these entries starts it, whatever the shell or wrapper around it.
    void entriesWhoseProgramIsNotCertainStartNothing_data()
    {
        QTest::addColumn<QByteArray>("exec");
        const QByteArray terminalEntry = QFile::encodeName(m_dir.filePath(u"term-entry.desktop"_s));
        const QList<std::pair<const char *, QByteArray>> rows{
            {"redirection first", "sh -c \"2>/dev/null xterm\""},
            {"command", "sh -c \"command xterm\""},
            {"eval", "sh -c \"eval xterm\""},
            {"negation", "sh -c \"! xterm\""},
            {"exec -a", "bash -c \"exec -a name xterm\""},
            {"exec --", "bash -c \"exec -- xterm\""},
            {"glob", "sh -c \"xter?\""},
            {"env -S", "env -Sxterm\\\\_-hold"},
            {"nohup", "nohup xterm"},
            {"setsid", "setsid -f xterm"},
            {"stdbuf", "stdbuf -o0 xterm"},
            {"nice", "nice xterm"},
            {"timeout", "timeout 10 xterm"},
            {"ionice", "ionice -c3 xterm"},
            {"taskset", "taskset 1 xterm"},
            {"chrt", "chrt 0 xterm"},
            {"dbus-run-session", "dbus-run-session -- xterm"},
            {"python -c", "python3 -c \"import os; os.execvp('xter' + 'm', ['xterm'])\""},
            {"gio launch", "gio launch " + terminalEntry},
        };
        for (const auto &[name, exec] : rows)
            QTest::newRow(name) << exec;
    }

    void entriesWhoseProgramIsNotCertainStartNothing()
    {
        QFETCH(QByteArray, exec);
        const QString marker = m_dir.filePath(u"xterm-ran"_s);
        const QString bin = m_dir.filePath(u"bin"_s);
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(write(bin + u"/xterm"_s, "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n"));
        QVERIFY(QFile::setPermissions(bin + u"/xterm"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(write(m_dir.filePath(u"term-entry.desktop"_s), "[Desktop Entry]\nType=Application\nName=Shell\nExec=xterm\n"));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + path);
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            QFile::remove(ScreenApps::folders().first() + u"/probe.desktop"_s);
        });
        QVERIFY(write(ScreenApps::folders().first() + u"/probe.desktop"_s,
                      "[Desktop Entry]\nType=Application\nName=Probe\nExec=" + exec + "\n"));
        serve({"{'kind':'open','url':'app:Probe'}", "{'kind':'done'}"});

        const ScreenRun run = await(ScreenRunner::run(u"Open the probe"_s, m_io));

        QCOMPARE(run.steps.value(0).result,
                 u"That did not open: Zib Agent never works in password, banking, Terminal or system apps."_s);
        QTest::qWait(200); // a program started would have left its marker by now
        QVERIFY(!QFile::exists(marker));
    }

    void endsAfterFortySteps()
    {
        serve({"{'kind':'open','url':'app:AX Test App'}", "{'kind':'wait'}"});

        const ScreenRun run = await(ScreenRunner::run(u"Keep going"_s, m_io));

        QCOMPARE(run.summary, u"Stopped after 40 steps without finishing. Check the apps it opened."_s);
        QCOMPARE(steps().size(), ScreenRunner::maxSteps);
        // The window was read anew for every step, to the last, which carries the 39 before it.
        const RecordedRequest fortieth = steps().last();
        QCOMPARE(fortieth.json().value(u"step"_s).toInt(), 40);
        QCOMPARE(fortieth.json().value(u"history"_s).toArray().size(), 39);
        QVERIFY(refOf(fortieth, u"Send"_s) > 0);
        QCOMPARE(refOf(fortieth, u"Send"_s), refOf(steps().value(1), u"Send"_s));
    }

    void stopWhileAStepIsInFlight()
    {
        serve({"{'kind':'open','url':'app:AX Test App'}", "{'kind':'click','ref':@Record}"}, [this](int step) {
            if (step == 2) { // the user presses Stop while the service is still answering
                m_io->setStopped(true);
                m_io->answer(std::nullopt);
            }
        });

        const ScreenRun run = await(ScreenRunner::run(u"Record it"_s, m_io));

        QCOMPARE(run.summary, u"Stopped. Nothing else will run."_s);
        QCOMPARE(steps().size(), 2);
        QCOMPARE(run.steps.size(), 1); // the click that came after Stop is dropped
        QVERIFY(said().contains(u"ready"_s));
        QVERIFY(!said().join(u'\n').contains(u"pressed"_s));
    }
};

QTEST_GUILESS_MAIN(TestDesktopLoop)
#include "desktop_loop.moc"
