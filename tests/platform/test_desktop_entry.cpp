// The desktop entry that makes the desktop start Zib for "zib:" links: its
// Exec line, read back with GLib's own parser, and the default handler kept in
// mimeapps.list beside the user's other choices.

#include "platform/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <glib.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every group's keys and raw values as GLib reads them, but for our own choice.
QMap<QByteArray, QByteArray> keyValues(const QByteArray &bytes)
{
    QMap<QByteArray, QByteArray> read;
    GKeyFile *file = g_key_file_new();
    if (g_key_file_load_from_data(file, bytes.constData(), gsize(bytes.size()), G_KEY_FILE_NONE, nullptr)) {
        gchar **groups = g_key_file_get_groups(file, nullptr);
        for (gchar **group = groups; *group; ++group) {
            gchar **keys = g_key_file_get_keys(file, *group, nullptr, nullptr);
            for (gchar **key = keys; key && *key; ++key) {
                if (QByteArray(*key) == "x-scheme-handler/zib")
                    continue;
                gchar *value = g_key_file_get_value(file, *group, *key, nullptr);
                read.insert(QByteArray(*group) + '/' + *key, value);
                g_free(value);
            }
            g_strfreev(keys);
        }
        g_strfreev(groups);
    }
    g_key_file_free(file);
    return read;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The program and its arguments as a desktop built on GLib starts them for
// `link`: the key's escapes undone, the field codes expanded, then split.
QStringList launchedFor(const QString &entryPath, const QString &link)
{
    QStringList argv;
    GKeyFile *file = g_key_file_new();
    if (g_key_file_load_from_file(file, QFile::encodeName(entryPath).constData(), G_KEY_FILE_NONE, nullptr)) {
        gchar *exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        QString line;
        const QString raw = QString::fromUtf8(exec);
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] != u'%' || i + 1 == raw.size()) {
                line += raw[i];
                continue;
            }
            const QChar code = raw[++i];
            if (code == u'%')
                line += u'%';
            else if (code == u'u') {
                gchar *quoted = g_shell_quote(link.toUtf8().constData());
                line += QString::fromUtf8(quoted);
                g_free(quoted);
            }
        }
        g_free(exec);
        gchar **words = nullptr;
        if (g_shell_parse_argv(line.toUtf8().constData(), nullptr, &words, nullptr)) {
            for (gchar **w = words; *w; ++w)
                argv << QString::fromUtf8(*w);
            g_strfreev(words);
        }
    }
    g_key_file_free(file);
    return argv;
}

} // namespace

class TestDesktopEntry : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    DesktopEntry::Folders folders() const { return {m_dir.path() + u"/data"_s, m_dir.path() + u"/config"_s}; }
    QString entryPath() const { return m_dir.path() + u"/data/applications/app.zib.mac.desktop"_s; }
    QString mimeappsPath() const { return m_dir.path() + u"/config/mimeapps.list"_s; }
    static DesktopEntry::Handler handler(const QString &program)
    {
        return {u"Zib"_s, program, u"app.zib.mac"_s, u"zib"_s};
    }
    std::optional<QString> claim(const QString &program)
    {
        return DesktopEntry::claimLinks(handler(program), u"app.zib.mac"_s, QFINDTESTDATA("../../src/ui/icons/zib.svg"),
                                        folders());
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
    }

    void execLine_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec"); // the line as it stands in the file
        QTest::newRow("plain") << u"/opt/Zib.app/Contents/MacOS/zib"_s
                               << u"Exec=\"/opt/Zib.app/Contents/MacOS/zib\" %u"_s;
        QTest::newRow("blanks") << u"/home/a b/Applications/Zib.app/Contents/MacOS/zib"_s
                                << u"Exec=\"/home/a b/Applications/Zib.app/Contents/MacOS/zib\" %u"_s;
        QTest::newRow("double quote") << u"/tmp/\"q\"/zib"_s << u"Exec=\"/tmp/\\\\\"q\\\\\"/zib\" %u"_s;
        QTest::newRow("dollar and backquote")
            << u"/tmp/$HOME`id`/zib"_s << u"Exec=\"/tmp/\\\\$HOME\\\\`id\\\\`/zib\" %u"_s;
        QTest::newRow("backslash") << u"/tmp/a\\b/zib"_s << u"Exec=\"/tmp/a\\\\\\\\b/zib\" %u"_s;
        QTest::newRow("field code") << u"/tmp/100%u/zib"_s << u"Exec=\"/tmp/100%%u/zib\" %u"_s;
        QTest::newRow("line break") << u"/tmp/a\nExec=/bin/evil/zib"_s << u"Exec=\"/tmp/a\\nExec=/bin/evil/zib\" %u"_s;
        QTest::newRow("tab") << u"/tmp/a\tb/zib"_s << u"Exec=\"/tmp/a\\tb/zib\" %u"_s;
        QTest::newRow("shell characters") << u"/tmp/;'x'<>|&*?#()~/zib"_s << u"Exec=\"/tmp/;'x'<>|&*?#()~/zib\" %u"_s;
        QTest::newRow("not ASCII") << u"/home/zoë/Programme ✓/zib"_s << u"Exec=\"/home/zoë/Programme ✓/zib\" %u"_s;
    }

    void execLine()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(claim(program), std::nullopt);
        const QStringList lines = QString::fromUtf8(read(entryPath())).split(u'\n');
        QCOMPARE(lines.filter(QRegularExpression(u"^Exec="_s)), QStringList{exec});
        // The desktop starts exactly this program, with the link as its one argument.
        const QString link = u"zib://combos/spring-deal"_s;
        QCOMPARE(launchedFor(entryPath(), link), (QStringList{program, link}));
    }

    void entryAndDefaultHandler()
    {
        QCOMPARE(claim(u"/opt/Zib.app/Contents/MacOS/zib"_s), std::nullopt);
        QCOMPARE(read(entryPath()), "[Desktop Entry]\nType=Application\nName=Zib\n"
                                    "Exec=\"/opt/Zib.app/Contents/MacOS/zib\" %u\nIcon=app.zib.mac\nTerminal=false\n"
                                    "MimeType=x-scheme-handler/zib;\n");
        QCOMPARE(read(mimeappsPath()), "[Default Applications]\nx-scheme-handler/zib=app.zib.mac.desktop\n");
        QCOMPARE(read(m_dir.path() + u"/data/icons/hicolor/scalable/apps/app.zib.mac.svg"_s),
                 read(QFINDTESTDATA("../../src/ui/icons/zib.svg")));

        // Claimed again by the same copy: nothing is written.
        struct stat before
        {
        }, after{};
        QCOMPARE(::stat(QFile::encodeName(entryPath()).constData(), &before), 0);
        QCOMPARE(claim(u"/opt/Zib.app/Contents/MacOS/zib"_s), std::nullopt);
        QCOMPARE(::stat(QFile::encodeName(entryPath()).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);

        // Another copy takes over: the entry now starts that one.
        QCOMPARE(claim(u"/root/Applications/Zib.app/Contents/MacOS/zib"_s), std::nullopt);
        QVERIFY(read(entryPath()).contains("Exec=\"/root/Applications/Zib.app/Contents/MacOS/zib\" %u\n"));
        QCOMPARE(read(mimeappsPath()), "[Default Applications]\nx-scheme-handler/zib=app.zib.mac.desktop\n");
    }

    void defaultKeepsOtherChoices_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        const QByteArray ours = "x-scheme-handler/zib=app.zib.mac.desktop";
        QTest::newRow("empty") << QByteArray() << "[Default Applications]\n" + ours + '\n';
        QTest::newRow("other sections only")
            << QByteArray("# mine\n[Added Associations]\ntext/plain=ed.desktop;\n")
            << "# mine\n[Added Associations]\ntext/plain=ed.desktop;\n\n[Default Applications]\n" + ours + '\n';
        QTest::newRow("beside other defaults")
            << QByteArray("[Default Applications]\ntext/html=web.desktop\n\n[Added Associations]\nx-scheme-handler/zib=o.desktop;\n")
            << "[Default Applications]\n" + ours +
                   "\ntext/html=web.desktop\n\n[Added Associations]\nx-scheme-handler/zib=o.desktop;\n";
        QTest::newRow("another handler chosen before")
            << QByteArray("[Default Applications]\ntext/html=web.desktop\nx-scheme-handler/zib = other.desktop;\n")
            << "[Default Applications]\ntext/html=web.desktop\n" + ours + '\n';
        QTest::newRow("no final line break") << QByteArray("[Default Applications]\ntext/html=web.desktop")
                                             << "[Default Applications]\n" + ours + "\ntext/html=web.desktop\n";
        QTest::newRow("a similar kind of link kept")
            << QByteArray("[Default Applications]\nx-scheme-handler/zibx=z.desktop\n")
            << "[Default Applications]\n" + ours + "\nx-scheme-handler/zibx=z.desktop\n";
        // The desktop merges groups of one name, and the last value counts.
        QTest::newRow("another handler in a later defaults group")
            << QByteArray("[Default Applications]\ntext/html=web.desktop\n\n[Added Associations]\ntext/plain=ed.desktop;\n\n"
                          "[Default Applications]\nx-scheme-handler/zib=other.desktop\n")
            << "[Default Applications]\ntext/html=web.desktop\n\n[Added Associations]\ntext/plain=ed.desktop;\n\n"
               "[Default Applications]\n" + ours + '\n';
        QTest::newRow("another handler in both defaults groups")
            << QByteArray("[Default Applications]\nx-scheme-handler/zib=a.desktop\n[Default Applications]\n"
                          "x-scheme-handler/zib=b.desktop\n")
            << "[Default Applications]\n" + ours + "\n[Default Applications]\n" + ours + '\n';
        // At the end of a file a CR is part of the value; before a LF it is part of the line break.
        QTest::newRow("a last line ending in a CR alone")
            << QByteArray("[Added Associations]\ntext/plain=ed.desktop;\r")
            << "[Added Associations]\ntext/plain=ed.desktop;\r\r\n\n[Default Applications]\n" + ours + '\n';
        QTest::newRow("a last default ending in a CR alone")
            << QByteArray("[Default Applications]\ntext/html=web.desktop\r")
            << "[Default Applications]\n" + ours + "\ntext/html=web.desktop\r\r\n";
        QTest::newRow("lines in another encoding and line ends kept")
            << QByteArray("# caf\xe9 cr\xe8me\r\n[Added Associations]\r\ntext/plain=\xff\xfe.desktop;\r\n"
                          "[Default Applications]\r\ntext/html=web.desktop\r\n")
            << "# caf\xe9 cr\xe8me\r\n[Added Associations]\r\ntext/plain=\xff\xfe.desktop;\r\n"
               "[Default Applications]\r\n" + ours + "\ntext/html=web.desktop\r\n";
    }

    void defaultKeepsOtherChoices()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QVERIFY(QDir().mkpath(m_dir.path() + u"/config"_s));
        if (!before.isEmpty())
            write(mimeappsPath(), before);
        QCOMPARE(claim(u"/opt/Zib.app/Contents/MacOS/zib"_s), std::nullopt);
        QCOMPARE(read(mimeappsPath()), after);
        // The desktop's own reader finds ours as the default.
        GKeyFile *file = g_key_file_new();
        QVERIFY(g_key_file_load_from_data(file, after.constData(), gsize(after.size()), G_KEY_FILE_NONE, nullptr));
        gchar *chosen = g_key_file_get_string(file, "Default Applications", "x-scheme-handler/zib", nullptr);
        const QByteArray value(chosen);
        g_free(chosen);
        g_key_file_free(file);
        QCOMPARE(value, QByteArray("app.zib.mac.desktop"));
        // Every other choice reads as it did.
        QCOMPARE(keyValues(after), keyValues(before));
    }

    void failuresAreReported()
    {
        // The applications folder cannot be made: a file stands where it goes.
        QVERIFY(QDir().mkpath(m_dir.path() + u"/data"_s));
        write(m_dir.path() + u"/data/applications"_s, "not a folder");
        const auto problem = claim(u"/opt/Zib.app/Contents/MacOS/zib"_s);
        QVERIFY(problem && problem->contains(u"app.zib.mac.desktop"_s));
        QVERIFY(!QFileInfo::exists(mimeappsPath()));
    }

    void unreadableChoicesAreLeftAlone()
    {
        QVERIFY(QDir().mkpath(mimeappsPath())); // exists, but cannot be read as a file
        const auto problem = claim(u"/opt/Zib.app/Contents/MacOS/zib"_s);
        QVERIFY(problem && problem->contains(u"mimeapps.list"_s));
        QVERIFY(QFileInfo(mimeappsPath()).isDir());
        QVERIFY(!QFileInfo::exists(entryPath()));
    }
};

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "test_desktop_entry.moc"
