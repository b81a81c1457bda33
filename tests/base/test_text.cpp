#include "base/Text.h"

#include <QTest>

class TestText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void graphemes_data();
    void graphemes();
    void utf16Prefix_data();
    void utf16Prefix();
    void surrogatePairStaysWhole_data();
    void surrogatePairStaysWhole();
    void canonicalEquality();
    void isolated_data();
    void isolated();
    void readable_data();
    void readable();
};

namespace {
const QString family = QStringLiteral("👨\u200D👩\u200D👧"); // one character, 8 UTF-16 units
const QString eAcute = QStringLiteral("e\u0301");         // one character, 2 units
} // namespace

void TestText::graphemes_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("clipped"); // with "…"

    QTest::newRow("ascii under") << QStringLiteral("abc") << 3 << 5 << QStringLiteral("abc");
    QTest::newRow("ascii cut") << QStringLiteral("abcdef") << 6 << 4 << QStringLiteral("abcd…");
    QTest::newRow("joined emoji is one") << (QStringLiteral("a") + family + QStringLiteral("b")) << 3 << 2
                                         << (QStringLiteral("a") + family + QStringLiteral("…"));
    QTest::newRow("combining mark stays")
        << (eAcute + eAcute + eAcute) << 3 << 2 << (eAcute + eAcute + QStringLiteral("…"));
    QTest::newRow("crlf is one") << QStringLiteral("a\r\nb") << 3 << 2 << QStringLiteral("a\r\n…");
    QTest::newRow("exact length") << (family + family) << 2 << 2 << (family + family);
}

void TestText::graphemes()
{
    QFETCH(QString, input);
    QFETCH(int, count);
    QFETCH(int, max);
    QFETCH(QString, clipped);
    QCOMPARE(text::graphemeCount(input), count);
    QCOMPARE(text::clipped(input, max, QStringLiteral("…")), clipped);
}

void TestText::utf16Prefix_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");

    const QString pair = QStringLiteral("😀"); // a surrogate pair
    QTest::newRow("within") << QStringLiteral("hello") << 5 << QStringLiteral("hello");
    QTest::newRow("plain cut") << QStringLiteral("hello") << 3 << QStringLiteral("hel");
    QTest::newRow("not inside a surrogate pair") << (QStringLiteral("ab") + pair) << 3 << QStringLiteral("ab");
    QTest::newRow("pair fits") << (QStringLiteral("ab") + pair + QStringLiteral("c")) << 4
                               << (QStringLiteral("ab") + pair);
    QTest::newRow("not inside a joined emoji") << (QStringLiteral("x") + family) << 8 << QStringLiteral("x");
    QTest::newRow("zero") << QStringLiteral("abc") << 0 << QString();
}

void TestText::utf16Prefix()
{
    QFETCH(QString, input);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    QCOMPARE(text::prefixWithinUtf16(input, limit), expected);
}

// Qt's grapheme rules see a break inside a surrogate pair after these letters;
// no count or cut may take half a pair.
void TestText::surrogatePairStaysWhole_data()
{
    QTest::addColumn<QString>("letter");
    QTest::newRow("Devanagari") << QStringLiteral("\u0915");
    QTest::newRow("Bengali") << QStringLiteral("\u0995");
    QTest::newRow("Tamil") << QStringLiteral("\u0B95");
    QTest::newRow("Oriya") << QStringLiteral("\u0B15");
    QTest::newRow("Thai") << QStringLiteral("\u0E01");
}

void TestText::surrogatePairStaysWhole()
{
    QFETCH(QString, letter);
    const QString face = QStringLiteral("😀");
    const QString s = letter + face + letter + face;
    QCOMPARE(text::graphemeCount(letter + face), 2);
    QCOMPARE(text::graphemeCount(s), 4);
    QCOMPARE(text::prefixWithinUtf16(s, 2), letter);
    QCOMPARE(text::prefixWithinUtf16(s, 5), letter + face + letter);
    QCOMPARE(text::leftGraphemes(s, 2), letter + face);
    QCOMPARE(text::clipped(s, 3, QStringLiteral("…")), letter + face + letter + QStringLiteral("…"));
}

void TestText::canonicalEquality()
{
    QVERIFY(text::canonicallyEqual(QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301")));
    QVERIFY(!text::canonicallyEqual(QStringLiteral("cafe"), QStringLiteral("caf\u00e9")));
    QVERIFY(!text::hasVisibleText(QStringLiteral(" \n\t\u00a0")));
    QVERIFY(text::hasVisibleText(QStringLiteral(" x ")));
}

void TestText::isolated_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << QStringLiteral("Mira") << QStringLiteral("\u2068Mira\u2069");
    QTest::newRow("empty") << QString() << QStringLiteral("\u2068\u2069");
    // An override ends with the isolate that holds it.
    QTest::newRow("an override") << QStringLiteral("Mira\u202E") << QStringLiteral("\u2068Mira\u202E\u2069");
    QTest::newRow("an isolate left open") << QStringLiteral("\u2067Mira")
                                          << QStringLiteral("\u2068\u2067Mira\u2069\u2069");
    QTest::newRow("an isolate closed that never opened")
        << QStringLiteral("Mira\u2069\u202E") << QStringLiteral("\u2068Mira\u202E\u2069");
    // A paragraph break would close the isolate and let what follows turn
    // our sentence around: every kind becomes a space.
    QTest::newRow("a line feed") << QStringLiteral("ok\n\u202Eevil") << QStringLiteral("\u2068ok \u202Eevil\u2069");
    QTest::newRow("a carriage return and a line feed")
        << QStringLiteral("Mira\r\n\u202Eevil") << QStringLiteral("\u2068Mira  \u202Eevil\u2069");
    QTest::newRow("paragraph separators")
        << QStringLiteral("a\u2029b\u2028c\x85" "d\x1C" "e\x0B" "f")
        << QStringLiteral("\u2068a b c d e f\u2069");
    QTest::newRow("balanced isolates stay") << QStringLiteral("a\u2066b\u2069c\u2069")
                                            << QStringLiteral("\u2068a\u2066b\u2069c\u2069");
}

void TestText::isolated()
{
    QFETCH(QString, input);
    QFETCH(QString, shown);
    QCOMPARE(text::isolated(input), shown);
}

// Outside sentences are shown when a person can read them; the caller's own
// stands in for anything else.
void TestText::readable_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("shown");

    const QString standard = QStringLiteral("standard");
    QTest::newRow("a sentence") << QStringLiteral("No seat left.") << QStringLiteral("No seat left.");
    QTest::newRow("at the limit") << QString(400, u'a') << QString(400, u'a');
    QTest::newRow("over the limit") << QString(401, u'a') << standard;
    QTest::newRow("a megabyte") << QString(1 << 20, u'a') << standard;
    QTest::newRow("empty") << QString() << standard;
    QTest::newRow("spaces") << QString(400, u' ') << standard;
    QTest::newRow("line feeds") << QString(400, u'\n') << standard;
    QTest::newRow("zero-width joiners") << QString(400, QChar(0x200D)) << standard;
    QTest::newRow("zero-width spaces and a BOM") << QStringLiteral("\u200B\u200B\uFEFF \u2060") << standard;
    QTest::newRow("a run of line breaks is one")
        << QStringLiteral("Try again.\n\n \r\n\u2029\n\nOr call us.") << QStringLiteral("Try again.\nOr call us.");
    QTest::newRow("no break at the ends") << QStringLiteral("\n\n  Late. \n\n") << QStringLiteral("Late.");
    QTest::newRow("spaces inside stay") << QStringLiteral("a  \t b") << QStringLiteral("a  \t b");
    QTest::newRow("marks are something to see") << (QStringLiteral("e") + QString(399, QChar(0x0301)))
                                                << (QStringLiteral("e") + QString(399, QChar(0x0301)));
}

void TestText::readable()
{
    QFETCH(QString, input);
    QFETCH(QString, shown);
    QCOMPARE(text::sentenceOr(input, QStringLiteral("standard")), shown);
    QCOMPARE(text::sentenceOr(std::nullopt, QStringLiteral("standard")), QStringLiteral("standard"));
}

QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
