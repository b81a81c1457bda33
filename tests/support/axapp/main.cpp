// A small window for the accessibility tests: a text field, a secure field,
// two buttons that count their presses (Record, and Send, which commits), a
// combo box, a menu bar with a pop-up menu, a long scrolling list and a label
// with a link. It prints every change on its own line of standard output so
// that a test can follow what happened.
//   axapp [--rows N]   N rows in the scrolling list (default 60)
//   axapp --log FILE   also appends every line to FILE, for a copy started without its output at hand
//   axapp --exit       exits at once, as a second copy of a single-instance program would

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstdio>

namespace {

FILE *logFile = nullptr;

void say(const QString &line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    for (FILE *out : {stdout, logFile}) {
        if (out) {
            std::fputs(bytes.constData(), out);
            std::fflush(out);
        }
    }
}

// A label that is one link, shown to assistive technology as a link.
class LinkLabel : public QLabel
{
    Q_OBJECT
public:
    LinkLabel(const QString &text, const QString &href, QWidget *parent)
        : QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(href, text), parent)
        , href(href)
    {}
    QString href;
};

class LinkAccessible : public QAccessibleWidget
{
public:
    explicit LinkAccessible(QWidget *w)
        : QAccessibleWidget(w, QAccessible::Link)
    {}
    QString text(QAccessible::Text t) const override
    {
        auto *label = static_cast<LinkLabel *>(widget());
        if (t == QAccessible::Name)
            return label->text().section(u'>', 1).section(u'<', 0, 0);
        if (t == QAccessible::Value || t == QAccessible::Description)
            return label->href;
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *linkFactory(const QString &, QObject *object)
{
    if (auto *label = dynamic_cast<LinkLabel *>(object))
        return new LinkAccessible(label);
    return nullptr;
}

// Reports Return in the field the way a form would see it.
class Field : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            say(QStringLiteral("return %1=%2").arg(accessibleName(), text()));
        else if (e->key() == Qt::Key_Escape)
            say(QStringLiteral("escape"));
        QLineEdit::keyPressEvent(e);
    }
};

// Reports when a combo box's list opens and closes.
class PopupWatch : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            say(QStringLiteral("list shown"));
        else if (e->type() == QEvent::Hide)
            say(QStringLiteral("list hidden"));
        return QObject::eventFilter(watched, e);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("AX Test App"));
    QAccessible::installFactory(linkFactory);

    int rows = 60;
    const QStringList args = app.arguments();
    // Stands in for a program that hands its request to a copy already running.
    if (args.contains(QStringLiteral("--exit")))
        return 0;
    if (const qsizetype i = args.indexOf(QStringLiteral("--rows")); i >= 0 && i + 1 < args.size())
        rows = args.at(i + 1).toInt();
    if (const qsizetype i = args.indexOf(QStringLiteral("--log")); i >= 0 && i + 1 < args.size())
        logFile = std::fopen(QFile::encodeName(args.at(i + 1)).constData(), "a");

    QWidget window;
    window.setWindowTitle(QStringLiteral("AX Test Window"));
    auto *layout = new QVBoxLayout(&window);

    auto *name = new Field(&window);
    name->setAccessibleName(QStringLiteral("Name"));
    name->setObjectName(QStringLiteral("name"));
    QObject::connect(name, &QLineEdit::textChanged, [](const QString &t) { say(QStringLiteral("name=") + t); });
    layout->addWidget(name);

    auto *secret = new Field(&window);
    secret->setAccessibleName(QStringLiteral("Secret"));
    secret->setObjectName(QStringLiteral("secret"));
    secret->setEchoMode(QLineEdit::Password);
    secret->setText(QStringLiteral("hunter2"));
    layout->addWidget(secret);

    auto *record = new QPushButton(QStringLiteral("Record"), &window);
    QObject::connect(record, &QPushButton::clicked,
                     [n = 0]() mutable { say(QStringLiteral("pressed Record %1").arg(++n)); });
    layout->addWidget(record);

    auto *send = new QPushButton(QStringLiteral("Send"), &window);
    QObject::connect(send, &QPushButton::clicked,
                     [n = 0]() mutable { say(QStringLiteral("pressed Send %1").arg(++n)); });
    layout->addWidget(send);

    auto *fruit = new QComboBox(&window);
    fruit->setAccessibleName(QStringLiteral("Fruit"));
    fruit->addItems({QStringLiteral("Plum"), QStringLiteral("Banana"), QStringLiteral("Cherry")});
    QObject::connect(fruit, &QComboBox::currentTextChanged,
                     [](const QString &t) { say(QStringLiteral("fruit=") + t); });
    fruit->view()->window()->installEventFilter(new PopupWatch(fruit));
    layout->addWidget(fruit);

    // A menu bar's menu: Qt lists a push button's pop-up menu nowhere in its
    // accessibility tree, but a menu bar's menus sit under their entries.
    auto *bar = new QMenuBar(&window);
    auto *menu = bar->addMenu(QStringLiteral("Actions"));
    for (const char *entry : {"Copy", "Paste", "Archive"}) {
        const QString title = QString::fromLatin1(entry);
        menu->addAction(title, [title] { say(QStringLiteral("menu ") + title); });
    }
    QObject::connect(menu, &QMenu::aboutToShow, [] { say(QStringLiteral("menu shown")); });
    QObject::connect(menu, &QMenu::aboutToHide, [] { say(QStringLiteral("menu closed")); });
    layout->setMenuBar(bar);

    layout->addWidget(new LinkLabel(QStringLiteral("Help"), QStringLiteral("https://example.com/help"), &window));

    auto *scroll = new QScrollArea(&window);
    scroll->setAccessibleName(QStringLiteral("Rows"));
    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    for (int i = 1; i <= rows; ++i)
        listLayout->addWidget(new QLabel(QStringLiteral("Row %1").arg(i), list));
    scroll->setWidget(list);
    scroll->setMinimumHeight(150);
    QObject::connect(
        scroll->verticalScrollBar(), &QScrollBar::valueChanged,
        [bar = scroll->verticalScrollBar()](int v) { say(QStringLiteral("scroll %1/%2").arg(v).arg(bar->maximum())); });
    layout->addWidget(scroll);

    window.resize(360, 420);
    window.show();
    say(QStringLiteral("ready"));
    return app.exec();
}

#include "main.moc"
