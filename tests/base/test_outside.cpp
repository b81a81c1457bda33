// The gate outside text passes where it enters.

#include "base/Outside.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestOutside : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void text_data();
    void text();
    void whole();
    void shows_data();
    void shows();
};

namespace {

QString times(const QString &piece, int n)
{
    return piece.repeated(n);
}

} // namespace

void TestOutside::text_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << u"Which client?"_s << 400 << 1 << u"Which client?"_s;
    QTest::newRow("cut in UTF-16 units") << QString(1'000'000, u'a') << 400 << 1 << QString(400, u'a');
    // One letter with 400,000 marks is one character as people see it: no
    // part of it fits, and nothing of it is kept.
    QTest::newRow("a letter with a wall of marks")
        << (u"e"_s + QString(400'000, QChar(0x0301))) << 400 << 1 << QString();
    QTest::newRow("a word, then a letter with a wall of marks")
        << (u"ok e"_s + QString(400'000, QChar(0x0301))) << 400 << 1 << u"ok"_s;
    QTest::newRow("a pair is never split") << (QString(399, u'a') + u"\U0001F600"_s) << 400 << 1 << QString(399, u'a');
    QTest::newRow("a wall of lines folds past the lines kept") << times(u"x\n"_s, 200) << 400 << 3
                                                               << (u"x\nx\n"_s + times(u"x "_s, 197) + u"x"_s);
    QTest::newRow("a run of breaks and blanks is one line feed")
        << u"Try again.\n\n \r\n\u2029\n\nOr call us."_s << 400 << 4 << u"Try again.\nOr call us."_s;
    QTest::newRow("blanks inside stay") << u"a  \t b"_s << 400 << 1 << u"a  \t b"_s;
    QTest::newRow("no blanks at the ends") << u"\n\n  Late. \n\n"_s << 400 << 4 << u"Late."_s;
    QTest::newRow("C0 controls go") << u"a\u0001\u001Cb\u0007c"_s << 400 << 1 << u"abc"_s;
    QTest::newRow("C1 controls go (a CSI)") << u"a\u009B31mb\u0090c"_s << 400 << 1 << u"a31mbc"_s;
    QTest::newRow("NUL goes") << u"a\u0000b"_s << 400 << 1 << u"ab"_s;
    QTest::newRow("a lone surrogate goes") << (u"a"_s + QChar(0xD800) + u"b"_s + QChar(0xDC00)) << 400 << 1 << u"ab"_s;
    QTest::newRow("overrides and isolates go") << u"\u202Eevil\u202C \u2067x\u2069"_s << 400 << 1 << u"evil x"_s;
    QTest::newRow("noncharacters go") << u"a\uFFFEb\uFDD0c"_s << 400 << 1 << u"abc"_s;
    QTest::newRow("a tall emoji stays whole") << u"\U0001F469\u200D\U0001F4BB done"_s << 400 << 1
                                              << u"\U0001F469\u200D\U0001F4BB done"_s;
    QTest::newRow("a million blanks then a word") << (QString(1'000'000, u' ') + u"x"_s) << 400 << 1 << u"x"_s;
    QTest::newRow("a cut leaves no blank at the end") << (QString(399, u'a') + u" b"_s) << 400 << 1
                                                      << QString(399, u'a');
}

void TestOutside::text()
{
    QFETCH(QString, input);
    QFETCH(int, limit);
    QFETCH(int, lines);
    QFETCH(QString, shown);
    QCOMPARE(outside::text(input, {limit, lines}), shown);
}

// What a cut would make into something else is whole or nothing.
void TestOutside::whole()
{
    const outside::Field version{32, 1};
    QCOMPARE(outside::whole(u"2.14.1"_s, version), std::optional(u"2.14.1"_s));
    QCOMPARE(outside::whole(QString(32, u'9'), version), std::optional(QString(32, u'9')));
    QCOMPARE(outside::whole(QString(33, u'9'), version), std::nullopt);
    QCOMPARE(outside::whole(QString(65'536, u'9'), version), std::nullopt);
    // What the gate removes does not count.
    QCOMPARE(outside::whole(QString(32, u'9') + QString(1000, QChar(0)), version), std::optional(QString(32, u'9')));
}

void TestOutside::shows_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("shows");

    QTest::newRow("a sentence") << u"No seat left."_s << true;
    QTest::newRow("a letter with marks") << (u"e"_s + QString(399, QChar(0x0301))) << true;
    QTest::newRow("an emoji with its variation selector") << u"\u2764\uFE0F"_s << true;
    QTest::newRow("a word in Hebrew") << u"\u05E9\u05DC\u05D5\u05DD"_s << true;
    QTest::newRow("empty") << QString() << false;
    for (const char16_t c : {0x3164, 0x2800, 0x115F, 0x1160, 0xFFA0, 0xFE0F, 0x034F, 0xFFFC, 0x0301, 0x20DD, 0x200D,
                             0x00AD, 0x0001, 0x001C, 0x0000, 0x0085, 0x3000})
        QTest::addRow("400 x U+%04X", unsigned(c)) << QString(400, QChar(c)) << false;
    QTest::newRow("lone surrogates") << QString(400, QChar(0xDC00)) << false;
}

void TestOutside::shows()
{
    QFETCH(QString, input);
    QFETCH(bool, shows);
    QCOMPARE(outside::shows(input), shows);
    // A sentence shows something or is none.
    QCOMPARE(outside::sentence(input, outside::sentenceField).has_value(), shows);
}

QTEST_APPLESS_MAIN(TestOutside)
#include "test_outside.moc"
