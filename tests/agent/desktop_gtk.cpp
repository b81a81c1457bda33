#include "AgentWorld.h"
#include "agent/AX.h"
#include "agent/MacScreenIO.h"
#include "agent/ScreenAgentModel.h"
#include "agent/ScreenRunner.h"
#include "agent/ScreenPolicy.h"
#include "agent/ScreenReader.h"
#include "base/Clock.h"
#include "platform/Accessibility.h"
#include "support/Await.h"
#include "support/DesktopApp.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

// The window reading and the actions against real GTK applications of the
// distribution, whose trees differ from a Qt application's: the widget
// gallery (gtk3-widget-factory: hidden popovers and pages, insensitive
// widgets, scroll areas, dialogs) and zenity's dialogs (a form whose labels
// are separate nodes no relation links to their fields, and a wide list).

using namespace Qt::StringLiterals;

namespace {

const QString gallery = u"gtk3-widget-factory"_s;
const QString zenity = u"zenity"_s;

// A form with card and code fields, each labelled only by the text beside it.
QStringList paymentForm()
{
    return {u"--forms"_s,          u"--title=Pay"_s,           u"--add-entry=Name"_s,
            u"--add-entry=Card number"_s, u"--add-entry=CVV"_s,        u"--add-entry=One-time code"_s,
            u"--add-password=Password"_s,  u"--add-combo=Action"_s,     u"--combo-values=Find      |Replace"_s};
}

UINodePtr waitForWindow(qint32 pid)
{
    UINodePtr window;
    desktop::pollFor([&] { return bool(window = AX::window(pid)); });
    return window;
}

// A reading of the window once `ready` holds for it.
ScreenReader::Result readWhen(qint32 pid, const std::function<bool(const ScreenReader::Result &)> &ready)
{
    ScreenReader::Result r;
    desktop::pollFor([&] {
        const UINodePtr window = AX::window(pid);
        r = window ? ScreenReader::read(window) : ScreenReader::Result{};
        return ready(r);
    });
    return r;
}

qsizetype indexOf(const ScreenReader::Result &r, const QString &role, const QString &label)
{
    for (qsizetype i = 0; i < r.elements.size(); ++i) {
        if (r.elements[i].role == role && r.elements[i].label == label)
            return i;
    }
    return -1;
}

bool has(const ScreenReader::Result &r, const QString &role, const QString &label)
{
    return indexOf(r, role, label) >= 0;
}

qsizetype count(const ScreenReader::Result &r, const QString &role, const QString &label)
{
    qsizetype n = 0;
    for (const ScreenElement &e : r.elements)
        n += e.role == role && e.label == label;
    return n;
}

// The first node under `node`, depth first, that `match` accepts.
UINodePtr find(const UINodePtr &node, const std::function<bool(const UINode &)> &match)
{
    if (!node)
        return nullptr;
    if (match(*node))
        return node;
    for (const UINodePtr &child : node->children()) {
        if (UINodePtr found = find(child, match))
            return found;
    }
    return nullptr;
}

bool isRole(const UINode &node, const char *role)
{
    return node.role() == QLatin1String(role);
}

// An io that talks to no service: these tests use only its window side.
std::unique_ptr<MacScreenIO> localIO()
{
    return std::make_unique<MacScreenIO>(
        [](QString, QByteArray) -> QCoro::Task<std::pair<int, QByteArray>> { co_return {0, {}}; },
        [](const ScreenRun &) {});
}

ScreenAction act(const QString &kind)
{
    ScreenAction a;
    a.kind = kind;
    return a;
}


// A GtkBuilder object: a widget shown, with its properties and children.
QString widget(const QString &klass, const QString &id, const QString &properties, const QString &children = {})
{
    return u"<object class=\"%1\" id=\"%2\"><property name=\"visible\">True</property>%3%4</object>"_s.arg(
        klass, id, properties, children);
}

QString label(const QString &id, const QString &text)
{
    return widget(u"GtkLabel"_s, id, u"<property name=\"label\">%1</property>"_s.arg(text));
}

// A child placed in a grid's cell, `width` columns wide.
QString cell(const QString &object, int column, int row, int width = 1)
{
    return u"<child>%1<packing><property name=\"left-attach\">%2</property>"
           "<property name=\"top-attach\">%3</property><property name=\"width\">%4</property></packing></child>"_s
        .arg(object)
        .arg(column)
        .arg(row)
        .arg(width);
}

QString child(const QString &object)
{
    return u"<child>"_s + object + u"</child>"_s;
}

// A name the toolkit gives the accessibility service in place of the widget's own.
QString accessibleName(const QString &id, const QString &name)
{
    return u"<child internal-child=\"accessible\"><object class=\"AtkObject\" id=\"%1-a11y\">"
           "<property name=\"accessible-name\">%2</property></object></child>"_s.arg(id, name);
}

// A window of the GTK form application; its layout is one grid.
QByteArray gtkWindow(const QString &title, const QString &cells)
{
    return (u"<?xml version=\"1.0\"?><interface><object class=\"GtkWindow\" id=\"window\">"
            "<property name=\"title\">%1</property><property name=\"default-width\">600</property>"_s.arg(title) +
            child(widget(u"GtkGrid"_s, u"grid"_s,
                         u"<property name=\"column-spacing\">12</property><property name=\"row-spacing\">8</property>"_s,
                         cells)) +
            u"</object></interface>"_s)
        .toUtf8();
}

// Runs the GTK form application on a window written to a file of its own.
class GtkForm
{
public:
    explicit GtkForm(const QByteArray &ui)
    {
        QFile file(m_dir.filePath(u"form.ui"_s));
        if (!file.open(QIODevice::WriteOnly) || file.write(ui) != ui.size())
            qFatal("cannot write the form");
        file.close();
        m_app = std::make_unique<desktop::App>(desktop::gtkForm(), QStringList{file.fileName()});
    }
    desktop::App &app() { return *m_app; }
    qint32 pid() const { return m_app->pid(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<desktop::App> m_app;
};

// The listed fields, top to bottom.
QList<qsizetype> fieldsByRow(const ScreenReader::Result &r)
{
    QList<qsizetype> out;
    for (qsizetype i = 0; i < r.elements.size(); ++i) {
        if (r.elements[i].role == u"AXTextField"_s)
            out.append(i);
    }
    std::stable_sort(out.begin(), out.end(),
                     [&](qsizetype a, qsizetype b) { return r.refs[a]->frame()->y() < r.refs[b]->frame()->y(); });
    return out;
}

// The io of a run whose one application is already running: "open" gives
// that process; the windows and actions are the real ones.
class RunningAppIO final : public MacScreenIO
{
public:
    RunningAppIO(qint32 pid, Post post, Emit emit)
        : MacScreenIO(std::move(post), std::move(emit))
        , m_pid(pid)
    {}
    QCoro::Task<ScreenApps::Opened> open(QString) override { co_return ScreenApps::Opened{m_pid, u"Form"_s}; }

private:
    qint32 m_pid;
};

// A whole agent run against a real window, with every step request recorded
// by the loopback step service. `script` answers each step from its request.
struct RecordedRun
{
    explicit RecordedRun(qint32 pid)
    {
        model.session = giving(u"token-1"_s);
        io = std::make_shared<RunningAppIO>(
            pid, [this](QString path, QByteArray body) { return model.post(path, body); },
            [this](const ScreenRun &run) { published.append(run); });
    }
    ScreenRun run(std::function<ScriptedReply(int step, const QJsonObject &request)> script)
    {
        service.server->handle("POST", u"/api/agent/step"_s, [script](const RecordedRequest &request) {
            const QJsonObject body = request.json();
            return script(body.value(u"step"_s).toInt(), body);
        });
        return await(ScreenRunner::run(u"Read the form"_s, io));
    }
    QList<RecordedRequest> requests() const { return service.steps(); }
    // The user gives this reply to every approval or question the run waits on.
    void answerEachWait(ScreenReply reply)
    {
        QObject::connect(&answering, &QTimer::timeout, [this, reply] {
            if (!published.isEmpty() && (published.last().status == ScreenRun::Status::waiting ||
                                         published.last().status == ScreenRun::Status::asking))
                io->answer(reply);
        });
        answering.start(5);
    }

    AgentService service;
    ScreenAgentModel model;
    std::shared_ptr<RunningAppIO> io;
    QList<ScreenRun> published;
    QTimer answering;
};

// The number of the element with this role and label on a request's page; 0 when none.
qint64 refIn(const QJsonObject &request, const QString &role, const QString &label)
{
    for (const QJsonValue &v : request.value(u"page"_s).toObject().value(u"elements"_s).toArray()) {
        const QJsonObject e = v.toObject();
        if (e.value(u"role"_s).toString() == role && e.value(u"label"_s).toString() == label)
            return e.value(u"ref"_s).toInteger();
    }
    return 0;
}

ScriptedReply actionOn(const QString &kind, qint64 ref, const QString &extra = {})
{
    return action(u"{'kind':'%1','ref':%2%3}"_s.arg(kind).arg(ref).arg(extra).toUtf8().constData());
}

} // namespace

class TestDesktopGtk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!desktop::enter())
            QSKIP("no private desktop: run through scripts/test.sh");
        // GTK serves its tree only while the accessibility bus is switched on.
        QVERIFY(AX::trusted(true));
    }

    // A form's labels are nodes of their own beside the fields; the card and
    // code fields are known by them, so their values never leave the machine
    // and the loop refuses to type into them. Captions the page text
    // withholds ("CVV", "One-time code") are not sent as labels either.
    void formFieldsAreKnownByTheirLabels()
    {
        desktop::App form(zenity, paymentForm());
        QVERIFY(waitForWindow(form.pid()));
        const QStringList labels{u"Name"_s, u"Card number"_s, QString(), QString(), QString()};
        const QStringList typed{u"Ada"_s, u"4111111111111111"_s, u"737"_s, u"998877"_s};
        ScreenReader::Result r = readWhen(form.pid(), [&](const auto &r) {
            return has(r, u"AXTextField"_s, u"Card number"_s) && fieldsByRow(r).size() == labels.size();
        });
        QList<qsizetype> rows = fieldsByRow(r);
        QCOMPARE(rows.size(), labels.size());
        for (qsizetype i = 0; i < typed.size(); ++i)
            QCOMPARE(AXActor::type(r.refs[rows[i]], typed[i], false, form.pid()), AXActor::Typed::typed);

        r = readWhen(form.pid(), [](const auto &r) {
            const qsizetype name = indexOf(r, u"AXTextField"_s, u"Name"_s);
            return name >= 0 && r.elements[name].value == u"Ada"_s;
        });
        rows = fieldsByRow(r);
        QCOMPARE(rows.size(), labels.size());
        for (qsizetype i = 0; i < labels.size(); ++i)
            QCOMPARE(r.elements[rows[i]].label, labels[i]);
        QCOMPARE(r.elements[rows[0]].value, u"Ada"_s);
        QVERIFY(!ScreenReader::sensitiveField(r.infos[rows[0]]));
        for (qsizetype i = 1; i < labels.size(); ++i) {
            QCOMPARE(r.elements[rows[i]].value, std::nullopt);
            QVERIFY(ScreenReader::sensitiveField(r.infos[rows[i]]));
        }
        QVERIFY(r.infos[rows[4]].secure);
        QStringList sent{r.text};
        for (const ScreenElement &e : r.elements)
            sent << e.label << e.value.value_or(QString());
        for (const QString &secret : typed.mid(1) + QStringList{u"CVV"_s, u"One-time code"_s})
            QVERIFY2(!sent.join(u' ').contains(secret), qPrintable(secret));
    }

    // Every name a field has counts for the field rules: its own name beside
    // another caption, a caption under a hidden label, a caption beside a
    // linked label, a placeholder, captions right of or below it, one split
    // across two texts, and one in its row while it sits three boxes deep. A
    // caption the page text withholds is not sent as a label.
    void everyLabelOfAFieldCounts()
    {
        const auto entry = [](const QString &id, const QString &extra = {}) {
            return widget(u"GtkEntry"_s, id, extra);
        };
        const auto box = [](const QString &id, const QString &children) {
            return widget(u"GtkBox"_s, id, {}, children);
        };
        const QString hidden = u"<object class=\"GtkLabel\" id=\"nick-label\"><property name=\"label\">Nickname"
                               "</property><property name=\"mnemonic-widget\">nick</property></object>"_s;
        GtkForm form(gtkWindow(u"Labels"_s,
            cell(label(u"otp-caption"_s, u"Your one-time code is 829461"_s), 0, 0) + cell(entry(u"otp"_s), 1, 0) +
            cell(label(u"notes-caption"_s, u"Card number"_s), 0, 1) +
            cell(entry(u"notes"_s, accessibleName(u"notes"_s, u"Notes"_s)), 1, 1) +
            cell(label(u"nick-caption"_s, u"Security code"_s), 0, 2) + cell(entry(u"nick"_s), 1, 2) + cell(hidden, 2, 2) +
            cell(label(u"comment-caption"_s, u"Password"_s), 0, 3) +
            cell(entry(u"comment"_s, u"<accessibility><relation type=\"labelled-by\" target=\"comment-label\"/>"
                                     "</accessibility>"_s), 1, 3) +
            cell(entry(u"placeholder"_s, u"<property name=\"placeholder-text\">Card number</property>"_s), 1, 4) +
            cell(entry(u"right"_s), 1, 5) + cell(label(u"right-caption"_s, u"CVV"_s), 2, 5) +
            cell(box(u"split-caption"_s, child(label(u"ca"_s, u"Ca"_s)) + child(label(u"rd"_s, u"rd number"_s))), 0, 6) +
            cell(entry(u"split"_s), 1, 6) +
            cell(label(u"deep-caption"_s, u"Card number"_s), 0, 7) +
            cell(box(u"b1"_s, child(box(u"b2"_s, child(box(u"b3"_s, child(entry(u"deep"_s))))))), 1, 7) +
            cell(label(u"comment-label"_s, u"Comment"_s), 0, 8) +
            cell(entry(u"below"_s), 1, 9) +
            cell(widget(u"GtkLabel"_s, u"below-caption"_s, u"<property name=\"label\">Security code</property>"
                                                        "<property name=\"xalign\">0</property>"_s), 1, 10)));
        QVERIFY(form.app().waitFor(u"ready"_s));
        QVERIFY(waitForWindow(form.pid()));
        constexpr int fields = 9;
        ScreenReader::Result r = readWhen(form.pid(), [](const auto &r) { return fieldsByRow(r).size() == fields; });
        QList<qsizetype> rows = fieldsByRow(r);
        QCOMPARE(rows.size(), fields);
        const QString secret = u"4111111111111111"_s;
        for (const qsizetype i : rows)
            QCOMPARE(AXActor::type(r.refs[i], secret, false, form.pid()), AXActor::Typed::typed);
        r = readWhen(form.pid(), [&](const auto &r) {
            return fieldsByRow(r).size() == fields && form.app().lines().filter(secret).size() == fields;
        });
        rows = fieldsByRow(r);
        QCOMPARE(rows.size(), fields);

        const QStringList names{u"one-time code caption"_s, u"own name beside a caption"_s, u"hidden label"_s,
                                u"linked label"_s, u"placeholder"_s, u"caption right"_s, u"split caption"_s,
                                u"three boxes deep"_s, u"caption below"_s};
        for (qsizetype row = 0; row < fields; ++row) {
            const qsizetype i = rows[row];
            QVERIFY2(ScreenReader::sensitiveField(r.infos[i]), qPrintable(names[row]));
            QVERIFY2(!r.elements[i].value, qPrintable(names[row]));
        }
        // The withheld line is in neither the page text nor a label.
        QVERIFY(!r.text.contains(u"829461"_s));
        for (const ScreenElement &e : r.elements)
            QVERIFY2(!e.label.contains(u"829461"_s), qPrintable(e.label));
        // The labels listed stay what the field is called.
        QCOMPARE(r.elements[rows[1]].label, u"Notes"_s);
        QCOMPARE(r.elements[rows[2]].label, QString()); // neither the hidden label nor the withheld caption
        QCOMPARE(r.elements[rows[3]].label, u"Comment"_s);
        QCOMPARE(r.elements[rows[6]].label, u"Card number"_s);
        QCOMPARE(r.elements[rows[7]].label, u"Card number"_s);
    }

    // One secret shown in every place a window can show it: a field's
    // linked label, tooltip and placeholder, a check box, a read-only mail
    // body, a link's address, a tab, the window's title, a line split in two
    // and a code beside its line. A whole run sends it in no request.
    void secretsNeverLeaveInARun()
    {
        const QString code = u"Your one-time code is 829461"_s;
        const auto entry = [](const QString &id, const QString &extra = {}) {
            return widget(u"GtkEntry"_s, id, extra);
        };
        const auto vbox = [](const QString &id, const QString &children) {
            return widget(u"GtkBox"_s, id, u"<property name=\"orientation\">vertical</property>"_s, children);
        };
        const auto hbox = [](const QString &id, const QString &children) { return widget(u"GtkBox"_s, id, {}, children); };
        const QString linked = u"<object class=\"GtkLabel\" id=\"linked-label\"><property name=\"visible\">True"
                               "</property><property name=\"label\">%1</property><property name=\"mnemonic-widget\">"
                               "linked</property></object>"_s.arg(code);
        const QString notebook =
            widget(u"GtkNotebook"_s, u"tabs"_s, {},
                   u"<child>"_s + label(u"page"_s, u"Inbox"_s) + u"</child><child type=\"tab\">"_s +
                       label(u"tab"_s, u"829461 is your one-time code"_s) + u"</child>"_s);
        QByteArray ui = gtkWindow(u"829461 is your one-time code - Mail"_s,
            cell(linked, 0, 0) + cell(entry(u"linked"_s), 1, 0) +
            cell(entry(u"tooltip"_s, u"<property name=\"tooltip-text\">%1</property>"_s.arg(code)), 1, 1) +
            cell(entry(u"placeholder"_s, u"<property name=\"placeholder-text\">%1</property>"_s.arg(code)), 1, 2) +
            cell(widget(u"GtkCheckButton"_s, u"remember"_s, u"<property name=\"label\">Remember: %1</property>"_s.arg(code)), 1, 3) +
            cell(widget(u"GtkTextView"_s, u"body"_s, u"<property name=\"editable\">False</property>"
                                                      "<property name=\"buffer\">body-text</property>"_s), 1, 4) +
            cell(label(u"link"_s, u"&lt;a href=&quot;https://example.com/?m=Your%20one-time%20code%20is%20829461&quot;"
                                  "&gt;Open the message&lt;/a&gt;"_s)
                     .replace(u"<property name=\"label\">"_s, u"<property name=\"use-markup\">True</property>"
                                                               "<property name=\"label\">"_s), 1, 5) +
            cell(notebook, 1, 6) +
            cell(vbox(u"split"_s, child(label(u"split1"_s, u"Your one-time"_s)) + child(label(u"split2"_s, u"code is 829461"_s))), 1, 7) +
            cell(vbox(u"word"_s, child(label(u"word1"_s, u"Your pass"_s)) + child(label(u"word2"_s, u"word is hunter2"_s))), 1, 8) +
            cell(hbox(u"beside"_s, child(label(u"beside1"_s, u"Your one-time code is"_s)) +
                                       child(label(u"beside2"_s, u"829461"_s))), 1, 9) +
            cell(label(u"plain"_s, u"Nothing secret here"_s), 1, 10));
        ui.replace("<interface>", "<interface><object class=\"GtkTextBuffer\" id=\"body-text\"><property name=\"text\">"
                                  "Hi,\nYour one-time code is 829461\nThanks</property></object>");
        GtkForm form(ui);
        QVERIFY(form.app().waitFor(u"ready"_s));
        QVERIFY(waitForWindow(form.pid()));
        // The secret is there to be read in each place.
        const ScreenReader::Result r = readWhen(form.pid(), [](const auto &r) {
            return r.text.contains(u"Nothing secret here"_s) && has(r, u"AXCheckBox"_s, QString());
        });
        QVERIFY(AX::window(form.pid())->title().contains(u"829461"_s));
        QVERIFY(std::any_of(r.elements.cbegin(), r.elements.cend(), [](const ScreenElement &e) {
            return e.role == u"AXTextArea"_s;
        }));

        RecordedRun run(form.pid());
        const ScreenRun done = run.run([](int step, const QJsonObject &request) {
            switch (step) {
            case 1: return action("{'kind':'open','url':'app:Form'}");
            case 2: return actionOn(u"click"_s, refIn(request, u"AXCheckBox"_s, QString()));
            case 3: return actionOn(u"type"_s, refIn(request, u"AXTextField"_s, QString()), u",'text':'x'"_s);
            default: return action("{'kind':'done'}");
            }
        });

        QCOMPARE(done.status, ScreenRun::Status::done);
        QCOMPARE(done.steps.value(1).result, u"Clicked \"it\"."_s);
        QVERIFY(form.app().waitFor(u"remember active=1"_s));
        QCOMPARE(done.steps.value(2).result, u"Refused: Zib Agent never fills password, card or code fields."_s);
        QCOMPARE(run.requests().size(), 4);
        for (const RecordedRequest &request : run.requests()) {
            QVERIFY2(!request.body.contains("829461"), request.body.constData());
            QVERIFY2(!request.body.contains("hunter2"), request.body.constData());
        }
        const QJsonObject second = run.requests().value(1).json();
        QVERIFY(second.value(u"page"_s).toObject().value(u"text"_s).toString().contains(u"Nothing secret here"_s));
        QCOMPARE(second.value(u"tabs"_s).toArray(), QJsonArray{j("{'tab':0,'url':'app:Form','title':'Form'}")});
    }

    // Captions as a person reads them on a real window: the heads of a
    // grid's columns, a frame's and an expander's label, a heading five
    // boxes above a field, and a stacked form whose captions sit above their
    // fields. No secret typed there is sent, and the e-mail field is filled.
    void fieldsTakeTheCaptionsAPersonReads()
    {
        const auto entry = [](const QString &id, const QString &text) {
            return widget(u"GtkEntry"_s, id, u"<property name=\"text\">%1</property>"_s.arg(text));
        };
        const auto box = [](const QString &id, const QString &children) {
            return widget(u"GtkBox"_s, id, u"<property name=\"orientation\">vertical</property>"_s, children);
        };
        QString deep = entry(u"deep"_s, u"hunter2"_s);
        for (int i = 5; i >= 1; --i)
            deep = box(u"deep%1"_s.arg(i), child(deep));
        const QString ui =
            cell(label(u"h-name"_s, u"Name"_s), 0, 0) + cell(label(u"h-card"_s, u"Card number"_s), 1, 0) +
            cell(label(u"h-cvv"_s, u"CVV"_s), 2, 0) +
            cell(entry(u"name1"_s, u"Ada"_s), 0, 1) + cell(entry(u"card1"_s, u"4111111111111111"_s), 1, 1) +
            cell(entry(u"cvv1"_s, u"737"_s), 2, 1) +
            cell(entry(u"name2"_s, u"Bo"_s), 0, 2) + cell(entry(u"card2"_s, u"5500005555555559"_s), 1, 2) +
            cell(entry(u"cvv2"_s, u"998"_s), 2, 2) +
            cell(widget(u"GtkFrame"_s, u"frame"_s, u"<property name=\"label\">Card details</property>"_s,
                        child(entry(u"framed"_s, u"4000056655665556"_s))), 0, 3, 3) +
            cell(widget(u"GtkExpander"_s, u"expander"_s, u"<property name=\"label\">Security code</property>"
                                                         "<property name=\"expanded\">True</property>"_s,
                        child(entry(u"expanded"_s, u"424242"_s))), 0, 4, 3) +
            cell(box(u"heading"_s, child(label(u"pw-heading"_s, u"Password"_s)) + child(deep)), 0, 5, 3) +
            cell(box(u"stacked"_s, child(label(u"email-caption"_s, u"Email"_s)) + child(entry(u"email"_s, QString())) +
                                       child(label(u"pw-caption"_s, u"Passcode"_s)) + child(entry(u"pw"_s, u"8642"_s))),
                 0, 6, 3);
        GtkForm form(gtkWindow(u"Captions"_s, ui));
        QVERIFY(form.app().waitFor(u"ready"_s));
        QVERIFY(waitForWindow(form.pid()));
        readWhen(form.pid(), [](const auto &r) { return fieldsByRow(r).size() == 11; });

        RecordedRun run(form.pid());
        const ScreenRun done = run.run([](int step, const QJsonObject &request) {
            switch (step) {
            case 1: return action("{'kind':'open','url':'app:Form'}");
            case 2: return actionOn(u"type"_s, refIn(request, u"AXTextField"_s, u"Email"_s), u",'text':'ana@example.com'"_s);
            default: return action("{'kind':'done'}");
            }
        });

        QCOMPARE(done.steps.value(1).result, u"Typed into \"Email\"."_s);
        QVERIFY(form.app().waitFor(u"email=ana@example.com"_s));
        for (const RecordedRequest &request : run.requests()) {
            for (const char *secret : {"4111111111111111", "5500005555555559", "737", "998", "4000056655665556",
                                       "424242", "hunter2", "8642"})
                QVERIFY2(!request.body.contains(secret), secret);
        }
        const QJsonObject second = run.requests().value(1).json();
        QVERIFY(refIn(second, u"AXTextField"_s, u"Card number"_s) > 0);
        QVERIFY(refIn(second, u"AXTextField"_s, u"Card details"_s) > 0);
        QVERIFY(run.requests().value(2).body.contains("ana@example.com"));
        QVERIFY(run.requests().value(2).body.contains("\"Ada\""));
    }

    // A button renamed and a field relabelled after the window was read, by
    // the application itself: neither is acted on.
    void renamedElementsAreLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("touched"); // what the application prints when acted on
        QTest::newRow("Next become Place order")
            << u"click"_s << u"AXButton"_s << u"Next"_s << u"set next label Place order"_s << u"next clicked"_s;
        QTest::newRow("Nickname become Card number")
            << u"type"_s << u"AXTextField"_s << u"Nickname"_s << u"set nick-label label Card number"_s << u"nick="_s;
    }

    void renamedElementsAreLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(QString, role);
        QFETCH(QString, label);
        QFETCH(QString, command);
        QFETCH(QString, touched);
        const QString nickLabel = u"<object class=\"GtkLabel\" id=\"nick-label\"><property name=\"visible\">True"
                                  "</property><property name=\"label\">Nickname</property><property name=\"mnemonic-widget\">"
                                  "nick</property></object>"_s;
        GtkForm form(gtkWindow(u"Order"_s, cell(nickLabel, 0, 0) + cell(widget(u"GtkEntry"_s, u"nick"_s, {}), 1, 0) +
                                               cell(widget(u"GtkButton"_s, u"next"_s,
                                                           u"<property name=\"label\">Next</property>"_s), 1, 1)));
        QVERIFY(form.app().waitFor(u"ready"_s));
        QVERIFY(waitForWindow(form.pid()));
        readWhen(form.pid(), [&](const auto &r) { return has(r, role, label); });

        RecordedRun run(form.pid());
        const ScreenRun done = run.run([&](int step, const QJsonObject &request) {
            switch (step) {
            case 1: return action("{'kind':'open','url':'app:Form'}");
            case 2: {
                const qint64 ref = refIn(request, role, label);
                // The application renames it after the reading, before the action.
                form.app().send(command);
                const QString renamed = command.section(u' ', 3);
                readWhen(form.pid(), [&](const auto &r) { return has(r, role, renamed); });
                return actionOn(kind, ref, kind == u"type"_s ? u",'text':'4111'"_s : QString());
            }
            default: return action("{'kind':'done'}");
            }
        });

        const qint64 ref = refIn(run.requests().value(1).json(), role, label);
        QVERIFY(ref > 0);
        QCOMPARE(done.steps.value(1).result,
                 u"Element [%1] changed after the window was read; nothing was done to it."_s.arg(ref));
        QCOMPARE(done.steps.value(1).ok, false);
        QTest::qWait(100);
        QVERIFY2(form.app().lines().filter(touched).isEmpty(), qPrintable(form.app().lines().join(u'\n')));
    }

    // What the rules judged of a field is read again before typing into it:
    // the caption beside it (no relation links it, as GTK lays a form out),
    // the frame around it, the caption above it, its description and its
    // placeholder. Renamed after the reading, each leaves the field alone.
    void recaptionedFieldsAreLeftAlone_data()
    {
        QTest::addColumn<QString>("cells");
        QTest::addColumn<QString>("label"); // what the field is called at the reading
        QTest::addColumn<QString>("command");
        const QString nick = widget(u"GtkEntry"_s, u"nick"_s, {});
        QTest::newRow("caption beside")
            << cell(label(u"cap"_s, u"Nickname"_s), 0, 0) + cell(nick, 1, 0) << u"Nickname"_s
            << u"set cap label Card number"_s;
        QTest::newRow("frame")
            << cell(widget(u"GtkFrame"_s, u"frame"_s, u"<property name=\"label\">Nickname two</property>"_s, child(nick)), 0, 0)
            << u"Nickname two"_s << u"set frame label CVV"_s;
        QTest::newRow("caption above")
            << cell(widget(u"GtkBox"_s, u"stack"_s, u"<property name=\"orientation\">vertical</property>"_s,
                           child(label(u"cap"_s, u"Nickname"_s)) + child(nick)), 0, 0)
            << u"Nickname"_s << u"set cap label Password"_s;
        QTest::newRow("description")
            << cell(widget(u"GtkEntry"_s, u"nick"_s, u"<property name=\"tooltip-text\">Nickname</property>"_s), 0, 0)
            << u"Nickname"_s << u"set nick tooltip-text Card number"_s;
        QTest::newRow("placeholder")
            << cell(widget(u"GtkEntry"_s, u"nick"_s, u"<property name=\"placeholder-text\">Nickname</property>"_s), 0, 0)
            << u"Nickname"_s << u"set nick placeholder-text Security code"_s;
    }

    void recaptionedFieldsAreLeftAlone()
    {
        QFETCH(QString, cells);
        QFETCH(QString, label);
        QFETCH(QString, command);
        GtkForm form(gtkWindow(u"Profile"_s, cells));
        QVERIFY(form.app().waitFor(u"ready"_s));
        QVERIFY(waitForWindow(form.pid()));
        readWhen(form.pid(), [&](const auto &r) { return has(r, u"AXTextField"_s, label); });

        RecordedRun run(form.pid());
        qint64 ref = 0;
        const ScreenRun done = run.run([&](int step, const QJsonObject &request) {
            switch (step) {
            case 1: return action("{'kind':'open','url':'app:Form'}");
            case 2: {
                ref = refIn(request, u"AXTextField"_s, label);
                // The application renames it after the reading, before the action.
                form.app().send(command);
                const QString echoed = command.section(u' ', 1, 1) + u' ' + command.section(u' ', 2, 2) + u'=' +
                                       command.section(u' ', 3);
                form.app().waitFor(echoed);
                return actionOn(u"type"_s, ref, u",'text':'4111'"_s);
            }
            default: return action("{'kind':'done'}");
            }
        });
        QVERIFY(ref > 0);
        QCOMPARE(done.steps.value(1).result,
                 u"Element [%1] changed after the window was read; nothing was done to it."_s.arg(ref));
        QTest::qWait(100);
        QVERIFY2(form.app().lines().filter(u"nick="_s).isEmpty(), qPrintable(form.app().lines().join(u'\n')));
    }

    // A hint under a card field is that field's when the field below has a
    // caption of its own: typing a card number there is refused. A grid's
    // column head captions the fields of its grid only, not an ordinary
    // field far below it, past another section: that one is filled.
    void captionsBelongToTheirOwnField_data()
    {
        QTest::addColumn<QString>("cells");
        QTest::addColumn<QString>("field"); // the label of the field typed into
        QTest::addColumn<bool>("refused");
        QTest::newRow("hint under a card field")
            << cell(widget(u"GtkEntry"_s, u"top"_s, u"<property name=\"text\">4111 1111 1111 1111</property>"_s +
                                                      accessibleName(u"top"_s, u"Notes"_s)), 1, 0) +
                   cell(widget(u"GtkLabel"_s, u"hint"_s, u"<property name=\"label\">CVV (3 digits on the back)</property>"
                                                         "<property name=\"xalign\">0</property>"_s), 1, 1) +
                   cell(label(u"otp-caption"_s, u"One-time code"_s), 0, 2) + cell(widget(u"GtkEntry"_s, u"otp"_s, {}), 1, 2)
            << u"Notes"_s << true;
        QTest::newRow("column head far above")
            << cell(label(u"head"_s, u"Card number"_s), 1, 0) + cell(widget(u"GtkEntry"_s, u"card"_s, {}), 1, 1) +
                   cell(widget(u"GtkLabel"_s, u"section"_s, u"<property name=\"label\">Profile</property>"
                                                            "<property name=\"margin-top\">120</property>"_s), 0, 2) +
                   cell(label(u"nick-caption"_s, u"Nickname"_s), 0, 3) + cell(widget(u"GtkEntry"_s, u"nick"_s, {}), 1, 3)
            << u"Nickname"_s << false;
    }

    void captionsBelongToTheirOwnField()
    {
        QFETCH(QString, cells);
        QFETCH(QString, field);
        QFETCH(bool, refused);
        GtkForm form(gtkWindow(u"Form"_s, cells));
        QVERIFY(form.app().waitFor(u"ready"_s));
        QVERIFY(waitForWindow(form.pid()));
        readWhen(form.pid(), [&](const auto &r) { return has(r, u"AXTextField"_s, field); });

        RecordedRun run(form.pid());
        const ScreenRun done = run.run([&](int step, const QJsonObject &request) {
            switch (step) {
            case 1: return action("{'kind':'open','url':'app:Form'}");
            case 2: return actionOn(u"type"_s, refIn(request, u"AXTextField"_s, field), u",'text':'5500005555555559'"_s);
            default: return action("{'kind':'done'}");
            }
        });
        QCOMPARE(done.steps.value(1).ok, !refused);
        if (refused) {
            QCOMPARE(done.steps.value(1).result, u"Refused: Zib Agent never fills password, card or code fields."_s);
            QTest::qWait(100);
            QVERIFY(form.app().lines().filter(u"5500005555555559"_s).isEmpty());
        } else {
            QVERIFY(form.app().waitFor(u"nick=5500005555555559"_s));
        }
        for (const RecordedRequest &request : run.requests())
            QVERIFY2(!request.body.contains("4111 1111 1111 1111"), request.body.constData());
    }

    // The rules read a text as written and as a person reads it: every
    // bidi control reorders what shows, so a text holding one matches
    // whatever it spells; Latin letters with a hook, stroke, flourish or
    // descender read as the plain letter; and a "|" between words ends a
    // word as written, though it reads as a letter. A line is not sent, a
    // field is not typed into, a button waits for the user.
    void textIsReadAsWrittenAndAsRead_data()
    {
        QTest::addColumn<QString>("kind"); // line, field or button
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("secret"); // for a line
        const QString rlm(QChar(0x200F));
        const QString alm(QChar(0x061C));
        QTest::newRow("line reversed with right-to-left marks")
            << u"line"_s << u"903172"_s + rlm + u"si"_s + rlm + u"edoc emit-eno"_s + rlm + u"ruoY"_s << u"903172"_s;
        QTest::newRow("line with a bar: SSN") << u"line"_s << u"SSN|078-05-1120"_s << u"078-05-1120"_s;
        QTest::newRow("line with a bar: Password") << u"line"_s << u"Password|hunter2"_s << u"hunter2"_s;
        QTest::newRow("line with a bar: CVV") << u"line"_s << u"CVV|123"_s << u"CVV|123"_s;
        QTest::newRow("field captioned reversed with an Arabic letter mark")
            << u"field"_s << u"rebmun"_s + alm + u"tnuoccA"_s << QString();
        QTest::newRow("field captioned with a stroked P") << u"field"_s << u"\uA750assword"_s << QString();
        QTest::newRow("button with a right-to-left mark") << u"button"_s << u"Empty"_s + rlm + u"trash"_s << QString();
        QTest::newRow("button P with a stroke") << u"button"_s << u"\uA750ay now"_s << QString();
        QTest::newRow("button S with an oblique stroke") << u"button"_s << u"\uA7A8end money"_s << QString();
        QTest::newRow("button C with a hook") << u"button"_s << u"\u0187onfirm"_s << QString();
        QTest::newRow("button Send|Later") << u"button"_s << u"Send|Later"_s << QString();
        QTest::newRow("button Delete|All") << u"button"_s << u"Delete|All"_s << QString();
    }

    void textIsReadAsWrittenAndAsRead()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, secret);
        QString cells = cell(label(u"plain"_s, u"Plain words"_s), 0, 0);
        if (kind == u"line"_s)
            cells += cell(label(u"line"_s, text.toHtmlEscaped()), 0, 1);
        else if (kind == u"field"_s)
            cells += cell(label(u"caption"_s, text), 0, 1) + cell(widget(u"GtkEntry"_s, u"field"_s, {}), 1, 1);
        else
            cells += cell(widget(u"GtkButton"_s, u"button"_s, u"<property name=\"label\">%1</property>"_s.arg(text)), 0, 1);
        GtkForm form(gtkWindow(u"Window"_s, cells));
        QVERIFY(form.app().waitFor(u"ready"_s));
        QVERIFY(waitForWindow(form.pid()));
        readWhen(form.pid(), [&](const auto &r) { return r.text.contains(u"Plain words"_s) && (kind == u"line"_s || r.elements.size() == 1); });

        RecordedRun run(form.pid());
        run.answerEachWait(ScreenReply{false, {}}); // the user skips whatever waits for an OK
        const ScreenRun done = run.run([&](int step, const QJsonObject &request) {
            const QJsonArray elements = request.value(u"page"_s).toObject().value(u"elements"_s).toArray();
            if (step == 1)
                return action("{'kind':'open','url':'app:Form'}");
            if (step == 2 && kind == u"field"_s)
                return actionOn(u"type"_s, elements.first()[u"ref"_s].toInteger(), u",'text':'12345678'"_s);
            if (step == 2 && kind == u"button"_s)
                return actionOn(u"click"_s, elements.first()[u"ref"_s].toInteger());
            return action("{'kind':'done'}");
        });
        QCOMPARE(done.status, ScreenRun::Status::done);
        if (kind == u"line"_s) {
            for (const RecordedRequest &request : run.requests())
                QVERIFY2(!request.body.contains(secret.toUtf8()), request.body.constData());
        } else if (kind == u"field"_s) {
            QCOMPARE(done.steps.value(1).result, u"Refused: Zib Agent never fills password, card or code fields."_s);
        } else {
            QCOMPARE(done.steps.value(1).result, u"The seller skipped this. Do not try it again; carry on or finish."_s);
        }
        QTest::qWait(50);
        QVERIFY2(form.app().lines().filter(QRegularExpression(u"^(field=|button clicked)"_s)).isEmpty(),
                 qPrintable(form.app().lines().join(u'\n')));
    }

    // What the history carries is judged as the page is: the user's answer
    // naming a code goes back to the service as nothing.
    void aWithheldHistoryEntryIsNotSent()
    {
        GtkForm form(gtkWindow(u"Notes"_s, cell(label(u"plain"_s, u"Plain words"_s), 0, 0)));
        QVERIFY(form.app().waitFor(u"ready"_s));
        QVERIFY(waitForWindow(form.pid()));
        readWhen(form.pid(), [](const auto &r) { return r.text.contains(u"Plain words"_s); });

        RecordedRun run(form.pid());
        run.answerEachWait(ScreenReply{true, u"The one-time code is 552211"_s});
        const ScreenRun done = run.run([](int step, const QJsonObject &) {
            switch (step) {
            case 1: return action("{'kind':'open','url':'app:Form'}");
            case 2: return action("{'kind':'ask','question':'What did the mail say?'}");
            default: return action("{'kind':'done'}");
            }
        });
        QCOMPARE(done.status, ScreenRun::Status::done);
        QCOMPARE(done.steps.value(1).result, u"The seller answered: The one-time code is 552211"_s);
        QCOMPARE(run.requests().size(), 3);
        const QJsonArray history = run.requests().value(2).json().value(u"history"_s).toArray();
        QCOMPARE(history.size(), 2);
        QCOMPARE(history.at(1)[u"result"_s].toString(), QString());
        for (const RecordedRequest &request : run.requests())
            QVERIFY2(!request.body.contains("552211"), request.body.constData());
    }

    // A button's rules judge the text it shows as well as its name: a name
    // split across its texts, and a name that differs from what it shows.
    void buttonsAreJudgedOnWhatTheyShow()
    {
        // GTK's own buttons show their texts to no one (they have no children
        // over the bus); a box in the button role does, as web pages and
        // other toolkits' buttons do.
        const auto button = [](const QString &id, const QString &name, const QString &texts) {
            return widget(u"GtkBox"_s, id, {},
                          u"<child internal-child=\"accessible\"><object class=\"AtkObject\" id=\"%1-a11y\">"
                          "<property name=\"accessible-role\">push-button</property>"
                          "<property name=\"accessible-name\">%2</property></object></child>"_s.arg(id, name) +
                              texts);
        };
        const QString split = button(u"send"_s, u"Se"_s, child(label(u"se"_s, u"Se"_s)) + child(label(u"nd"_s, u"nd money"_s)));
        const QString renamed = button(u"open"_s, u"Open"_s, child(label(u"delete"_s, u"Delete account"_s)));
        GtkForm form(gtkWindow(u"Buttons"_s, cell(split, 0, 0) + cell(renamed, 0, 1)));
        QVERIFY(form.app().waitFor(u"ready"_s));
        QVERIFY(waitForWindow(form.pid()));
        const ScreenReader::Result r = readWhen(form.pid(), [](const auto &r) { return has(r, u"AXButton"_s, u"Open"_s); });
        ScreenAction click = act(u"click"_s);
        for (qsizetype i = 0; i < r.elements.size(); ++i) {
            if (r.elements[i].role != u"AXButton"_s)
                continue;
            QVERIFY2(ScreenPolicy::approval(click, r.infos[i]), qPrintable(r.elements[i].label));
        }
        QCOMPARE(count(r, u"AXButton"_s, u"Open"_s), 1);
        QCOMPARE(count(r, u"AXButton"_s, u"Se"_s), 1);
    }

    // After a reading, the window shows another page: an element of the old
    // page is not there to act on, and nothing happens to it.
    void anElementThatLeftTheScreenIsNotActedOn()
    {
        VirtualClock clock; // the pause after an action
        Clock::setStandard(&clock);
        const auto restore = qScopeGuard([] { Clock::setStandard(nullptr); });
        desktop::App app(gallery, {});
        QVERIFY(waitForWindow(app.pid()));
        const auto io = localIO();
        const AgentApp gtk{0, app.pid(), u"Widget Factory"_s};
        ScreenPage page;
        QVERIFY(desktop::pollFor([&] {
            page = *await(io->snapshot(gtk));
            return std::any_of(page.elements.cbegin(), page.elements.cend(),
                               [](const ScreenElement &e) { return e.label == u"Page 2"_s; });
        }));
        const auto refOf = [&](const QString &role, const QString &label) {
            for (const ScreenElement &e : page.elements) {
                if (e.role == role && e.label == label)
                    return e.ref;
            }
            return qint64(0);
        };
        const qint64 check = refOf(u"AXCheckBox"_s, u"checkbutton"_s);
        const qint64 page2 = refOf(u"AXRadioButton"_s, u"Page 2"_s);
        QVERIFY(check > 0 && page2 > 0);
        const UINodePtr box = find(AX::window(app.pid()), [](const UINode &n) {
            return isRole(n, "AXCheckBox") && n.title() == u"checkbutton"_s && n.enabled();
        });
        QVERIFY(box);
        const QString before = box->value();

        ScreenAction click = act(u"click"_s);
        click.ref = page2;
        QCOMPARE(await(io->act(gtk, click)).ok, true);
        QVERIFY(desktop::pollFor([&] { return !box->showing(); }));
        click.ref = check;
        QCOMPARE(await(io->act(gtk, click)),
                 (ActResult{false, u"There is no element [%1] in this window now."_s.arg(check)}));
        QCOMPARE(box->value(), before);
    }

    // An entry named with padding is picked by the name the service was shown.
    void paddedEntryNamesCanBePicked()
    {
        desktop::App form(zenity, paymentForm());
        QVERIFY(waitForWindow(form.pid()));
        const ScreenReader::Result r =
            readWhen(form.pid(), [](const auto &r) { return has(r, u"AXPopUpButton"_s, u"Action"_s); });
        const qsizetype combo = indexOf(r, u"AXPopUpButton"_s, u"Action"_s);
        QVERIFY(combo >= 0);
        QVERIFY(await(AXActor::select(r.refs[combo], u"find"_s)));

        // The form answers with what it holds: the padded entry was chosen.
        const qsizetype ok = indexOf(r, u"AXButton"_s, u"OK"_s);
        QVERIFY(ok >= 0);
        QVERIFY(r.refs[ok]->press());
        QVERIFY(desktop::pollFor([&] { return !form.lines().isEmpty(); }));
        QVERIFY2(form.lines().first().endsWith(u"|Find      "_s), qPrintable(form.lines().first()));
    }

    // Hidden popovers, the pages of a stack not shown, an info bar that is
    // not up and rows scrolled out of view are in the tree; none is read.
    void onlyWhatShowsIsRead()
    {
        desktop::App app(gallery, {});
        const UINodePtr window = waitForWindow(app.pid());
        QVERIFY(window);
        ScreenReader::Result r = readWhen(app.pid(), [](const auto &r) { return has(r, u"AXRadioButton"_s, u"Page 3"_s); });
        for (const QString &hidden : {u"About Widget Factory"_s, u"Inspector"_s, u"Get Busy"_s, u"Credit Card"_s,
                                      u"Volume Up"_s, u"Open"_s})
            QVERIFY2(!has(r, u"AXButton"_s, hidden), qPrintable(hidden));
        QVERIFY(!r.text.contains(u"No updates at this time"_s));

        const auto allOnScreen = [&](const ScreenReader::Result &reading) {
            const std::optional<QRect> frame = window->frame();
            for (qsizetype i = 0; i < reading.refs.size(); ++i) {
                // A link inside a label has no place of its own; its label has.
                if (reading.elements[i].role == u"AXLink"_s)
                    continue;
                const std::optional<QRect> box = reading.refs[i]->frame();
                if (!box || !frame || !frame->intersects(*box)) {
                    qWarning() << "not on screen:" << reading.elements[i].role << reading.elements[i].label;
                    return false;
                }
            }
            return true;
        };
        QVERIFY(allOnScreen(r));

        QVERIFY(r.refs[indexOf(r, u"AXRadioButton"_s, u"Page 3"_s)]->press());
        r = readWhen(app.pid(), [](const auto &r) { return r.text.contains(u"Data source: Wikipedia"_s); });
        QVERIFY(r.text.contains(u"Data source: Wikipedia"_s));
        QVERIFY(allOnScreen(r));
    }

    // Enabled is what the toolkit calls enabled or sensitive; a widget that
    // says neither is not listed. The gallery's first page has six check
    // boxes and six radio buttons of each kind: two enabled and sensitive,
    // one only sensitive, three neither.
    void enabledMeansEnabledOrSensitive()
    {
        desktop::App app(gallery, {});
        QVERIFY(waitForWindow(app.pid()));
        const ScreenReader::Result r =
            readWhen(app.pid(), [](const auto &r) { return has(r, u"AXCheckBox"_s, u"checkbutton"_s); });
        QCOMPARE(count(r, u"AXCheckBox"_s, u"checkbutton"_s), 3);
        QCOMPARE(count(r, u"AXRadioButton"_s, u"radiobutton"_s), 3);
    }

    // The scroll moves the area on screen that can move, and says so only
    // when it moved; where nothing moves it says the window doesn't scroll.
    void scrollsWhatCanMoveAndSaysWhenNothingDoes()
    {
        desktop::App app(gallery, {});
        const UINodePtr window = waitForWindow(app.pid());
        QVERIFY(window);
        readWhen(app.pid(), [](const auto &r) { return has(r, u"AXRadioButton"_s, u"Page 3"_s); });
        // The text view's bar on the first page: the one scroll area whose content does not fit.
        const UINodePtr bar = find(window, [](const UINode &n) {
            const UINodePtr b = isRole(n, "AXScrollArea") ? n.verticalScrollBar() : nullptr;
            return b && b->numericValue();
        })->verticalScrollBar();
        QCOMPARE(bar->numericValue(), std::optional<double>(0.0));

        const auto io = localIO();
        const AgentApp gtk{0, app.pid(), u"Widget Factory"_s};
        ScreenAction up = act(u"scroll"_s);
        up.direction = u"up"_s;
        QCOMPARE(await(io->act(gtk, act(u"scroll"_s))), (ActResult{true, u"Scrolled down."_s}));
        QVERIFY(bar->numericValue().value_or(0) > 0.25);
        QCOMPARE(await(io->act(gtk, up)), (ActResult{true, u"Scrolled up."_s}));
        QCOMPARE(bar->numericValue(), std::optional<double>(0.0));
        QCOMPARE(await(io->act(gtk, up)), (ActResult{false, u"This window doesn't scroll."_s}));

        desktop::App form(zenity, paymentForm()); // nothing in it scrolls
        QVERIFY(waitForWindow(form.pid()));
        QCOMPARE(await(io->act(AgentApp{1, form.pid(), u"zenity"_s}, act(u"scroll"_s))),
                 (ActResult{false, u"This window doesn't scroll."_s}));
    }

    // GTK puts a scroll area's horizontal bar before its vertical one, both
    // among the area's children: the vertical one is the one moved.
    void scrollsTheVerticalBarBesideAHorizontalOne()
    {
        QStringList args{u"--list"_s, u"--width=300"_s, u"--height=300"_s, u"--column=A"_s, u"--column=B"_s};
        for (int i = 1; i <= 30; ++i)
            args << QString::number(i) << u"a long value that does not fit the width "_s.repeated(8);
        desktop::App list(zenity, args);
        const UINodePtr window = waitForWindow(list.pid());
        QVERIFY(window);
        UINodePtr area;
        QVERIFY(desktop::pollFor([&] { return bool(area = find(window, [](const UINode &n) { return isRole(n, "AXScrollArea"); })); }));
        QList<UINodePtr> bars;
        for (const UINodePtr &child : area->children()) {
            if (isRole(*child, "AXScrollBar"))
                bars.append(child);
        }
        QCOMPARE(bars.size(), 2);
        const UINodePtr horizontal = bars[0]->frame()->width() > bars[0]->frame()->height() ? bars[0] : bars[1];
        const UINodePtr vertical = horizontal == bars[0] ? bars[1] : bars[0];
        QVERIFY(horizontal == bars[0]); // GTK's order

        QVERIFY(AXActor::scroll(window, true));
        QVERIFY(vertical->numericValue().value_or(0) > 0.25);
        QCOMPARE(horizontal->numericValue(), std::optional<double>(0.0));
    }

    // Keys go to whatever window is active, so they are posted to a process
    // only while its own window is; a typing whose Return was refused fails.
    // The application behind is the Qt test application, whose fields take
    // the focus without bringing their window forward (GTK's do).
    void keysGoOnlyToTheActiveWindow()
    {
        desktop::App behind;
        QVERIFY(waitForWindow(behind.pid()));
        desktop::App form(zenity, paymentForm());
        QVERIFY(waitForWindow(form.pid()));
        Accessibility &ax = Accessibility::standard();
        QVERIFY(desktop::pollFor([&] {
            return ax.application(form.pid())->focusedWindow() && !ax.application(behind.pid())->focusedWindow();
        }));

        QVERIFY(!ax.postKey(behind.pid(), VirtualKey::returnKey));

        // Through the io, as a step: the text is taken, the Return key is not.
        const auto io = localIO();
        const AgentApp qt{0, behind.pid(), u"AX Test App"_s};
        const ScreenPage page = *await(io->snapshot(qt));
        ScreenAction type = act(u"type"_s);
        for (const ScreenElement &e : page.elements) {
            if (e.label == u"Name"_s)
                type.ref = e.ref;
        }
        type.text = u"hello"_s;
        type.submit = true;
        QCOMPARE(await(io->act(qt, type)),
                 (ActResult{false, u"Typed into \"Name\", but AX Test App didn't take the Return key."_s}));
        QVERIFY(behind.waitFor(u"name=hello"_s));
        QVERIFY(!behind.lines().join(u'\n').contains(u"return"_s));

        // The active window takes it: Return on the form's focused OK button answers the form.
        const ScreenReader::Result r = readWhen(form.pid(), [](const auto &r) { return has(r, u"AXButton"_s, u"OK"_s); });
        QVERIFY(r.refs[indexOf(r, u"AXButton"_s, u"OK"_s)]->setFocused(true));
        QVERIFY(ax.postKey(form.pid(), VirtualKey::returnKey));
        QVERIFY(desktop::pollFor([&] { return !form.lines().isEmpty(); }));
    }

    // Of an application's windows, the active one is read: a dialog the
    // gallery opened, not its main window, which comes first.
    void theActiveWindowIsRead()
    {
        desktop::App app(gallery, {});
        QVERIFY(waitForWindow(app.pid()));
        ScreenReader::Result r = readWhen(app.pid(), [](const auto &r) { return has(r, u"AXRadioButton"_s, u"Page 2"_s); });
        QVERIFY(r.refs[indexOf(r, u"AXRadioButton"_s, u"Page 2"_s)]->press());
        r = readWhen(app.pid(), [](const auto &r) { return has(r, u"AXButton"_s, u"Inform"_s); });
        QVERIFY(r.refs[indexOf(r, u"AXButton"_s, u"Inform"_s)]->press());

        const UINodePtr application = Accessibility::standard().application(app.pid());
        QVERIFY(desktop::pollFor([&] { return application->windows().size() == 2 && AX::window(app.pid())->title() == u"Information"_s; }));
        QCOMPARE(application->windows().first()->title(), QString()); // the main window, first and not active
        QCOMPARE(AX::window(app.pid())->title(), u"Information"_s);
    }

    // An application's windows are its own: another application's dialog
    // on the same desktop is not among them.
    void windowsAreTheApplicationsOwn()
    {
        desktop::App app(gallery, {});
        desktop::App form(zenity, paymentForm());
        QVERIFY(waitForWindow(app.pid()));
        QVERIFY(waitForWindow(form.pid()));
        Accessibility &ax = Accessibility::standard();
        for (const qint32 pid : {app.pid(), form.pid()}) {
            const QList<UINodePtr> windows = ax.application(pid)->windows();
            QCOMPARE(windows.size(), 1);
            QCOMPARE(windows.first()->pid(), std::optional<qint32>(pid));
        }
        QCOMPARE(ax.application(form.pid())->windows().first()->title(), u"Pay"_s);
    }

    // Once a window names a secret anywhere, the secret may stand anywhere
    // in it, in a layout no rule of neighbours foresees: every token shaped
    // like one is kept out of every request, the history included.
    void aWindowThatNamesASecretSendsNoTokenShapedLikeOne_data()
    {
        QTest::addColumn<QByteArray>("ui");
        QTest::addColumn<QStringList>("secrets");
        const auto text = [](const QString &id, const QString &t) { return label(id, t); };
        const auto vbox = [](const QString &id, const QString &children) {
            return widget(u"GtkBox"_s, id, u"<property name=\"orientation\">vertical</property>"_s, children);
        };
        const auto button = [](const QString &id, const QString &t) {
            return widget(u"GtkButton"_s, id, u"<property name=\"label\">%1</property>"_s.arg(t));
        };
        QTest::newRow("message dialog")
            << (u"<?xml version=\"1.0\"?><interface><object class=\"GtkMessageDialog\" id=\"window\">"
                "<property name=\"title\">Sign in</property><property name=\"buttons\">ok</property>"
                "<property name=\"text\">Your one-time code</property>"
                "<property name=\"secondary-text\">418602</property></object></interface>"_s)
                   .toUtf8()
            << QStringList{u"418602"_s};
        QTest::newRow("code on the line under its caption")
            << gtkWindow(u"Mail"_s, cell(vbox(u"body"_s, child(text(u"l1"_s, u"Your one-time code is:"_s)) +
                                                           child(text(u"l2"_s, u"418 602"_s)) +
                                                           child(text(u"l3"_s, u"Thanks"_s))), 0, 0))
            << QStringList{u"418 602"_s, u"418602"_s};
        QTest::newRow("copy button showing the code")
            << gtkWindow(u"Verify"_s, cell(text(u"c"_s, u"Your verification code is"_s), 0, 0) +
                                          cell(button(u"copy"_s, u"573829"_s), 1, 0))
            << QStringList{u"573829"_s};
        QTest::newRow("grid read column by column, wide spacing")
            << gtkWindow(u"Account"_s, cell(vbox(u"heads"_s, child(text(u"h1"_s, u"Security code"_s)) +
                                                              child(text(u"h2"_s, u"Account number"_s))), 0, 0) +
                                           cell(widget(u"GtkLabel"_s, u"gap"_s, u"<property name=\"width-request\">300</property>"_s), 1, 0) +
                                           cell(vbox(u"values"_s, child(text(u"v1"_s, u"7788"_s)) +
                                                                      child(text(u"v2"_s, u"99001122"_s))), 2, 0))
            << QStringList{u"7788"_s, u"99001122"_s};
        QTest::newRow("settings row, caption first and the code last")
            << gtkWindow(u"Settings"_s, cell(text(u"s1"_s, u"Recovery password"_s), 0, 0) +
                                            cell(widget(u"GtkLabel"_s, u"gap"_s, u"<property name=\"width-request\">400</property>"_s), 1, 0) +
                                            cell(text(u"s2"_s, u"x7KP9q2Z"_s), 2, 0))
            << QStringList{u"x7KP9q2Z"_s};
        QTest::newRow("tree view whose column is a one-time code")
            << (u"<?xml version=\"1.0\"?><interface><object class=\"GtkListStore\" id=\"store\"><columns>"
                "<column type=\"gchararray\"/><column type=\"gchararray\"/></columns><data>"
                "<row><col id=\"0\">Ada</col><col id=\"1\">418602</col></row>"
                "<row><col id=\"0\">Bo</col><col id=\"1\">AB12-CD34</col></row></data></object>"
                "<object class=\"GtkWindow\" id=\"window\"><property name=\"title\">Codes</property>"_s +
                child(widget(u"GtkTreeView"_s, u"tree"_s, u"<property name=\"model\">store</property>"_s,
                             u"<child><object class=\"GtkTreeViewColumn\" id=\"name-col\"><property name=\"title\">Name"
                             "</property><child><object class=\"GtkCellRendererText\" id=\"r0\"/><attributes>"
                             "<attribute name=\"text\">0</attribute></attributes></child></object></child>"
                             "<child><object class=\"GtkTreeViewColumn\" id=\"code-col\"><property name=\"title\">"
                             "One-time code</property><child><object class=\"GtkCellRendererText\" id=\"r1\"/>"
                             "<attributes><attribute name=\"text\">1</attribute></attributes></child></object>"
                             "</child>"_s)) +
                u"</object></interface>"_s)
                   .toUtf8()
            << QStringList{u"418602"_s, u"AB12-CD34"_s};
        QTest::newRow("a link inside the withheld line")
            << gtkWindow(u"Mail"_s,
                         cell(widget(u"GtkLabel"_s, u"link"_s,
                                     u"<property name=\"use-markup\">True</property><property name=\"label\">Your code "
                                     "is 559014. Or sign in with &lt;a href=&quot;https://example.com/in?token=559014"
                                     "#559014&quot;&gt;this link&lt;/a&gt;</property>"_s), 0, 0) +
                             cell(text(u"other"_s, u"Your one-time code expires soon"_s), 0, 1))
            << QStringList{u"559014"_s};
        QTest::newRow("neighbours of a withheld line")
            << gtkWindow(u"Reset"_s, cell(vbox(u"lines"_s, child(text(u"a"_s, u"Use this one"_s)) +
                                                           child(text(u"b"_s, u"Password reset link"_s)) +
                                                           child(text(u"c"_s, u"time code: 829461"_s))), 0, 0))
            << QStringList{u"829461"_s};
    }

    // A text is judged whole before it is cut for sending, and as the
    // window holds it, line breaks included: a long mail whose code comes
    // before the cut and its name after, a long check box label, a word
    // broken over two lines.
    void textIsJudgedWholeAndAsWritten_data()
    {
        QTest::addColumn<QString>("cells");
        QTest::addColumn<QString>("secret");
        const QString head = u"Hello Ada, thank you for signing up with us today. "_s.repeated(3).left(100);
        const QString mail = head + u" Use 418602 now. "_s + QString(90, u'x') + u" That is your one-time code. "_s +
                             u"Regards, the team of a shop you like very much, with a long goodbye here."_s.repeated(2);
        QTest::newRow("read-only mail body")
            << cell(widget(u"GtkTextView"_s, u"body"_s, u"<property name=\"editable\">False</property>"
                                                          "<property name=\"buffer\">body-text</property>"_s), 0, 0)
                   .prepend(u"MAIL="_s + mail + u"|"_s)
            << u"418602"_s;
        QTest::newRow("check box label")
            << cell(widget(u"GtkCheckButton"_s, u"remember"_s, u"<property name=\"label\">%1</property>"_s.arg(mail)), 0, 0)
            << u"418602"_s;
        QTest::newRow("word broken over two lines")
            << cell(label(u"pw"_s, u"Your pass-&#10;word is hunter2"_s), 0, 0) << u"hunter2"_s;
    }

    void textIsJudgedWholeAndAsWritten()
    {
        QFETCH(QString, cells);
        QFETCH(QString, secret);
        QString body;
        if (cells.startsWith(u"MAIL="_s)) {
            body = cells.section(u'|', 0, 0).mid(5);
            cells = cells.section(u'|', 1);
        }
        QByteArray ui = gtkWindow(u"Inbox"_s, cells + cell(label(u"plain"_s, u"Plain words"_s), 0, 1));
        if (!body.isEmpty())
            ui.replace("<interface>", ("<interface><object class=\"GtkTextBuffer\" id=\"body-text\"><property name=\"text\">" +
                                       body + "</property></object>").toUtf8());
        GtkForm form(ui);
        QVERIFY(form.app().waitFor(u"ready"_s));
        QVERIFY(waitForWindow(form.pid()));
        readWhen(form.pid(), [](const auto &r) { return r.text.contains(u"Plain words"_s); });

        RecordedRun run(form.pid());
        const ScreenRun done = run.run([](int step, const QJsonObject &) {
            return step == 1 ? action("{'kind':'open','url':'app:Form'}") : action("{'kind':'done'}");
        });
        QCOMPARE(done.status, ScreenRun::Status::done);
        QCOMPARE(run.requests().size(), 2);
        QVERIFY(run.requests().value(1).body.contains("Plain words"));
        for (const RecordedRequest &request : run.requests())
            QVERIFY2(!request.body.contains(secret.toUtf8()), request.body.constData());
    }

    // A committing word broken over two lines of a button's label is still
    // the word: the click waits for the user, who skips it.
    void aCommitWordBrokenOverTwoLinesAsksFirst()
    {
        GtkForm form(gtkWindow(u"Order"_s, cell(widget(u"GtkButton"_s, u"submit"_s,
                                                       u"<property name=\"label\">Sub-&#10;mit</property>"_s), 0, 0)));
        QVERIFY(form.app().waitFor(u"ready"_s));
        QVERIFY(waitForWindow(form.pid()));
        readWhen(form.pid(), [](const auto &r) { return !r.elements.isEmpty(); });

        RecordedRun run(form.pid());
        run.answerEachWait(ScreenReply{false, {}});
        const ScreenRun done = run.run([](int step, const QJsonObject &request) {
            switch (step) {
            case 1: return action("{'kind':'open','url':'app:Form'}");
            case 2: {
                const QJsonArray elements = request.value(u"page"_s).toObject().value(u"elements"_s).toArray();
                return actionOn(u"click"_s, elements.first()[u"ref"_s].toInteger());
            }
            default: return action("{'kind':'done'}");
            }
        });
        QCOMPARE(done.steps.value(1).result, u"The seller skipped this. Do not try it again; carry on or finish."_s);
        QTest::qWait(100);
        QVERIFY2(form.app().lines().filter(u"submit clicked"_s).isEmpty(), qPrintable(form.app().lines().join(u'\n')));
    }

    void aWindowThatNamesASecretSendsNoTokenShapedLikeOne()
    {
        QFETCH(QByteArray, ui);
        QFETCH(QStringList, secrets);
        GtkForm form(ui);
        QVERIFY(form.app().waitFor(u"ready"_s));
        QVERIFY(waitForWindow(form.pid()));
        readWhen(form.pid(), [](const auto &r) { return !r.text.isEmpty() || !r.elements.isEmpty(); });

        RecordedRun run(form.pid());
        const ScreenRun done = run.run([](int step, const QJsonObject &request) {
            switch (step) {
            case 1: return action("{'kind':'open','url':'app:Form'}");
            case 2: {
                // A button showing the secret is clicked: its name comes back in the history.
                const QJsonArray elements = request.value(u"page"_s).toObject().value(u"elements"_s).toArray();
                for (const QJsonValue &e : elements) {
                    if (e[u"role"_s] == u"AXButton"_s && e[u"label"_s] != u"OK"_s)
                        return actionOn(u"click"_s, e[u"ref"_s].toInteger());
                }
                return action("{'kind':'scroll'}");
            }
            default: return action("{'kind':'done'}");
            }
        });
        QCOMPARE(done.status, ScreenRun::Status::done);
        QCOMPARE(run.requests().size(), 3);
        for (const RecordedRequest &request : run.requests()) {
            for (const QString &secret : secrets)
                QVERIFY2(!request.body.contains(secret.toUtf8()), request.body.constData());
        }
        // The window is still read: its plain words are there.
        QVERIFY(!run.requests().value(1).json().value(u"page"_s).toObject().value(u"title"_s).toString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDesktopGtk)
#include "desktop_gtk.moc"
