#include "platform/ContactStore.h"
#include "platform/Defaults.h"
#include "platform/VCardReader.h"
#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::vector<ContactCard>)

namespace {

QByteArray card(const QByteArray &body)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n";
}

// As phones export them.
QByteArray card21(const QByteArray &body)
{
    return "BEGIN:VCARD\r\nVERSION:2.1\r\n" + body + "END:VCARD\r\n";
}

ContactCard person(const QString &given, const QString &family, QStringList phones = {}, QStringList emails = {})
{
    return {given, family, std::move(phones), std::move(emails)};
}

} // namespace

class TestContactStore : public QObject
{
    Q_OBJECT

    MemoryDefaults m_defaults;

private Q_SLOTS:
    void initTestCase() { Defaults::setStandard(&m_defaults); }
    void cleanupTestCase() { Defaults::setStandard(nullptr); }

    void read_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::vector<ContactCard>>("cards");

        QTest::newRow("two cards") << card("N:Kovac;Mira;;;\r\nTEL:+15552010001\r\n") +
                                          card("N:Okafor;Dan;;;\r\nEMAIL:dan@example.com\r\n")
                                   << std::vector{person(u"Mira"_s, u"Kovac"_s, {u"+15552010001"_s}),
                                                  person(u"Dan"_s, u"Okafor"_s, {}, {u"dan@example.com"_s})};
        QTest::newRow("folded with a blank and a tab")
            << card("N:Ko\r\n vac;Mi\r\n\tra;;;\r\nTEL:+1 555\r\n  201 0001\r\n")
            << std::vector{person(u"Mira"_s, u"Kovac"_s, {u"+1 555 201 0001"_s})};
        QTest::newRow("a character folded in two") << card("N:M\xC3\r\n \xBCller;J\xC3\xBCrgen;;;\r\n")
                                                   << std::vector{person(u"J\u00fcrgen"_s, u"M\u00fcller"_s)};
        QTest::newRow("escapes") << card("N:O\\;Neil;Sam\\, Jr.;;;\r\nEMAIL:a\\,b@example.com\r\n")
                                 << std::vector{person(u"Sam, Jr."_s, u"O;Neil"_s, {}, {u"a,b@example.com"_s})};
        QTest::newRow("lower case, groups, parameters")
            << QByteArray("begin:vcard\nitem1.tel;type=\"cell:main\":+15552010001\nn:Kovac;Mira\nend:vcard\n")
            << std::vector{person(u"Mira"_s, u"Kovac"_s, {u"+15552010001"_s})};
        QTest::newRow("tel uri") << card("N:Kovac;Mira;;;\r\nTEL;VALUE=uri:tel:+1-555-201-0001\r\n")
                                 << std::vector{person(u"Mira"_s, u"Kovac"_s, {u"+1-555-201-0001"_s})};
        QTest::newRow("formatted name alone") << card("FN:Mira Kovac\r\nTEL:+15552010001\r\n")
                                              << std::vector{person(u"Mira Kovac"_s, {}, {u"+15552010001"_s})};
        QTest::newRow("a company") << card("N:;;;;\r\nFN:Acme\r\nORG:Acme;Sales\r\nTEL:+15552010001\r\n") +
                                          card("KIND:org\r\nFN:Harbor Title\r\nTEL:+15552010002\r\n")
                                   << std::vector{person({}, {}, {u"+15552010001"_s}),
                                                  person({}, {}, {u"+15552010002"_s})};
        QTest::newRow("not UTF-8") << card("N:K\xFFovac;Mira;;;\r\n") + card("N:Okafor;Dan;;;\r\n")
                                   << std::vector{person(u"Dan"_s, u"Okafor"_s)};
        QTest::newRow("a line that is no property")
            << card("N:Kovac;Mira;;;\r\ngarbage\r\n") + card("N:Okafor;Dan;;;\r\n")
            << std::vector{person(u"Dan"_s, u"Okafor"_s)};
        QTest::newRow("never closed") << QByteArray("BEGIN:VCARD\r\nN:Kovac;Mira;;;\r\n") + card("N:Okafor;Dan;;;\r\n")
                                      << std::vector{person(u"Dan"_s, u"Okafor"_s)};
        QTest::newRow("nothing") << QByteArray() << std::vector<ContactCard>{};
        QTest::newRow("2.1 quoted-printable")
            << card21("N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C5=9Eahin;Ay=C5=9Fe;;;\r\n"
                      "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Ay=C5=9Fe =C5=9Eahin\r\nTEL;CELL:+1 555 201 0010\r\n")
            << std::vector{person(u"Ay\u015Fe"_s, u"\u015Eahin"_s, {u"+1 555 201 0010"_s})};
        // A soft line break goes on unindented; the value after it ends where it has none.
        QTest::newRow("2.1 soft line breaks")
            << card21("N;CHARSET=UTF-8;QUOTED-PRINTABLE:=C3=96zt=C3=BCrk;Zeynep Nilg=C3=BC=\r\nn Bah=C3=A7e;;;\r\n"
                      "NOTE;ENCODING=QUOTED-PRINTABLE:a long=\r\nnote=0D=0A\r\nTEL;HOME:555-201-0011\r\n")
            << std::vector{person(u"Zeynep Nilg\u00FCn Bah\u00E7e"_s, u"\u00D6zt\u00FCrk"_s, {u"555-201-0011"_s})};
        QTest::newRow("2.1 other character sets")
            << card21("N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen\r\n") +
                   card21("N;CHARSET=ISO-8859-1:Mu\xF1oz;In\xE9s\r\n")
            << std::vector{person(u"J\u00FCrgen"_s, u"M\u00FCller"_s), person(u"In\u00E9s"_s, u"Mu\u00F1oz"_s)};
        // Text in a set unknown here cannot be read, but the rest of its card can.
        QTest::newRow("2.1 an unknown character set")
            << card21("N;CHARSET=x-none:Kovac;Mira\r\nFN:Mira Kovac\r\nTEL;CHARSET=x-none:555-201-0013\r\n"
                      "TEL:555-201-0014\r\n")
            << std::vector{person(u"Mira Kovac"_s, {}, {u"555-201-0014"_s})};
        // A line of this file is 8-bit: a set of wider units cannot describe it.
        QTest::newRow("2.1 a character set of wider units")
            << card21("N;CHARSET=UTF-16:Kovac;Mira\r\nTEL;CHARSET=utf-32be:555-201-0015\r\n")
            << std::vector{person(u"Mira"_s, u"Kovac"_s, {u"555-201-0015"_s})};
        QTest::newRow("2.1 lower-case hex")
            << card21("N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=c5=9eahin;Ay=c5=9fe;;;\r\n")
            << std::vector{person(u"Ay\u015Fe"_s, u"\u015Eahin"_s)};
        // The value ends with the card: its "=" breaks onto nothing.
        QTest::newRow("2.1 a soft break before the end")
            << card21("TEL;CELL:555-201-0012\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Kovac;Mira=\r\n") +
                   card21("N:Okafor;Dan;;;\r\n")
            << std::vector{person(u"Mira"_s, u"Kovac"_s, {u"555-201-0012"_s}), person(u"Dan"_s, u"Okafor"_s)};
        // A card left open is dropped; the next one begins all the same.
        QTest::newRow("2.1 a soft break before the next card")
            << "BEGIN:VCARD\r\nVERSION:2.1\r\nTEL:555-201-0016\r\nN;ENCODING=QUOTED-PRINTABLE:Kovac;Mira=\r\n" +
                   card21("N:Okafor;Dan;;;\r\n")
            << std::vector{person(u"Dan"_s, u"Okafor"_s)};
        // No name, number or address runs that long: such a value is left out, never cut.
        QTest::newRow("a value longer than any name")
            << card("FN:" + QByteArray(5000, 'x') + "\r\nTEL:+15552010001\r\n") +
                   card("N:Okafor;Dan;;;\r\nFN:" + QByteArray(5000, 'x') + "\r\n")
            << std::vector{person({}, {}, {u"+15552010001"_s}), person(u"Dan"_s, u"Okafor"_s)};
        // Only quoted-printable breaks at an "=": base64 pads with it.
        QTest::newRow("base64 padding") << card("PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQ==\r\n"
                                                "TEL:+15552010001\r\nN:Kovac;Mira;;;\r\n")
                                        << std::vector{person(u"Mira"_s, u"Kovac"_s, {u"+15552010001"_s})};
    }
    void read()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(std::vector<ContactCard>, cards);
        QCOMPARE(vcard::read(bytes), cards);
        // Read as a file is, in pieces: a piece may end anywhere.
        vcard::Reader reader;
        for (qsizetype i = 0; i < bytes.size(); i += 7)
            reader.feed(QByteArrayView(bytes).sliced(i, std::min<qsizetype>(7, bytes.size() - i)));
        QCOMPARE(reader.finish(), cards);
    }

    // Cards made to be read slowly are read in one pass: whatever their size,
    // reading them takes as long as reading as many bytes of plain cards.
    void craftedCardsReadInOnePass_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const qsizetype pieces = 1 << 20;
        // An unbalanced quote hides the colon, and every folded piece ends in "=".
        QByteArray quoted = "BEGIN:VCARD\r\nN;X=\"a:b=\r\n";
        quoted.reserve(quoted.size() + 4 * pieces);
        for (qsizetype i = 0; i < pieces; ++i)
            quoted += " c=\n";
        QTest::newRow("folded behind an open quote") << quoted + "END:VCARD\r\n";
        QByteArray numbers = "BEGIN:VCARD\r\nN:Kovac;Mira\r\n";
        for (qsizetype i = 0; i < pieces / 8; ++i)
            numbers += "TEL:1\r\n";
        QTest::newRow("over a hundred thousand numbers") << numbers + "END:VCARD\r\n";
        QTest::newRow("a million parameters")
            << "BEGIN:VCARD\r\nN" + QByteArray(4 * pieces, ';') + ":Kovac;Mira\r\nEND:VCARD\r\n";
    }
    void craftedCardsReadInOnePass()
    {
        QFETCH(QByteArray, bytes);
        const std::vector<ContactCard> dan{person(u"Dan"_s, u"Okafor"_s)};
        const std::vector<ContactCard> read = vcard::read(bytes + card("N:Okafor;Dan;;;\r\n"));
        QCOMPARE(read.back(), dan.back());
        // And what is kept of them stays small.
        for (const ContactCard &card : read)
            QVERIFY(card.phoneNumbers.size() <= 100);
    }

    // A file is read up to a limit: the cards that end within it count.
    void aContactFileIsReadUpToItsLimit()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(u"all.vcf"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The first card ends 24 bytes before the limit, the second 25 bytes after it.
        const QByteArray note = "NOTE:" + QByteArray(VCardContactStore::fileLimit - 80, 'x') + "\r\n";
        file.write(card("N:A;One;;;\r\n" + note) + card("N:B;Two;;;\r\n"));
        file.close();
        QCOMPARE(VCardContactStore(dir.path()).contacts(), std::vector{person(u"One"_s, u"A"_s)});
    }

    // A scan reads up to its budget over all files, in their order; each file costs at least a block.
    void aScanIsReadUpToItsBudget()
    {
        QTemporaryDir dir;
        const auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        const QByteArray one = card("N:A;One;;;\r\n"); // 49 bytes
        write(u"a.vcf"_s, one);
        write(u"b.vcf"_s, card("N:B;Two;;;\r\nNOTE:" + QByteArray(50, 'x') + "\r\n") + card("N:B;Three;;;\r\n"));
        write(u"c.vcf"_s, card("N:C;Four;;;\r\n"));
        // a costs 50 of the 200; b is read to 150 bytes: its first card ends at 106, its second at
        // 157, past them; nothing is left for c.
        const ContactScanLimits limits{.file = 1000, .scan = 200, .fileCost = 50};
        QCOMPARE(VCardContactStore(dir.path(), {}, limits).contacts(),
                 (std::vector{person(u"One"_s, u"A"_s), person(u"Two"_s, u"B"_s)}));
        // With room for all three, c is read too.
        QCOMPARE(VCardContactStore(dir.path(), {}, {.file = 1000, .scan = 1000, .fileCost = 50}).contacts().size(),
                 size_t(4));
    }

    // A file keeps its first 100,000 cards: what is held stays small
    // whatever a file is made of.
    void aFileKeepsItsFirstHundredThousandCards()
    {
        const QByteArray one = card("FN:A\r\n");
        QByteArray bytes;
        bytes.reserve(one.size() * qsizetype(vcard::cardLimit + 2));
        for (std::size_t i = 0; i < vcard::cardLimit; ++i)
            bytes += one;
        QCOMPARE(vcard::read(bytes).size(), vcard::cardLimit);
        bytes += card("FN:B\r\n") + card("FN:C\r\n");
        const std::vector<ContactCard> read = vcard::read(bytes);
        QCOMPARE(read.size(), vcard::cardLimit);
        QCOMPARE(read.back().givenName, u"A"_s);
    }

    // A FIFO named like a contact file, or a link to one, is no file to read:
    // the scan goes on past it at once, however often it runs.
    void aFifoIsPassedBy()
    {
        QTemporaryDir dir;
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(u"pipe.vcf"_s)).constData(), 0600) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(u"pipe"_s)).constData(), 0600) == 0);
        QVERIFY(QFile::link(dir.filePath(u"pipe"_s), dir.filePath(u"link.vcf"_s)));
        QFile file(dir.filePath(u"z.vcf"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(card("N:Z;Zoe;;;\r\n"));
        file.close();
        for (int scan = 0; scan < 2; ++scan)
            QCOMPARE(VCardContactStore(dir.path()).contacts(), std::vector{person(u"Zoe"_s, u"Z"_s)});
    }

    void readsEveryFileOfTheFolder()
    {
        QTemporaryDir dir;
        const auto write = [&](const QString &name, const QByteArray &bytes) {
            QDir().mkpath(QFileInfo(dir.filePath(name)).path());
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write(u"b.vcf"_s, card("N:B;Two;;;\r\n"));
        write(u"a.vcf"_s, card("N:A;One;;;\r\n") + card("N:A;Three;;;\r\n"));
        write(u"sub/c.vcf"_s, card("N:C;Four;;;\r\n"));
        write(u"notes.txt"_s, card("N:X;Never;;;\r\n"));
        const std::vector<ContactCard> expected{person(u"One"_s, u"A"_s), person(u"Three"_s, u"A"_s),
                                                person(u"Two"_s, u"B"_s), person(u"Four"_s, u"C"_s)};
        QCOMPARE(VCardContactStore(dir.path()).contacts(), expected);
        QCOMPARE(VCardContactStore(dir.filePath(u"missing"_s)).contacts(), std::vector<ContactCard>{});

        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        QCOMPARE(VCardContactStore::standardFolder(), dir.path() + u"/contacts"_s);
    }

    void keepsTheUsersAnswer()
    {
        m_defaults.remove(VCardContactStore::consentKey);
        int asked = 0;
        bool answer = false;
        VCardContactStore store(QString(), [&]() -> QCoro::Task<bool> {
            ++asked;
            co_return answer;
        });
        QCOMPARE(store.authorization(), ContactStore::Authorization::NotDetermined);
        QVERIFY(!await(store.requestAccess()));
        QCOMPARE(store.authorization(), ContactStore::Authorization::Denied);
        answer = true;
        QVERIFY(!await(store.requestAccess())); // decided: not asked again
        QCOMPARE(asked, 1);

        m_defaults.remove(VCardContactStore::consentKey);
        QVERIFY(await(store.requestAccess()));
        QCOMPARE(store.authorization(), ContactStore::Authorization::Authorized);
        QCOMPARE(asked, 2);
    }
};

QTEST_GUILESS_MAIN(TestContactStore)
#include "test_contact_store.moc"
