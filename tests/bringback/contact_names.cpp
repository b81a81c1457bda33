#include "bringback/ContactNames.h"
#include "bringback/QuietScan.h"
#include "platform/ContactStore.h"
#include "platform/Defaults.h"
#include "support/PlatformFakes.h"

#include "support/Await.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using Authorization = ContactStore::Authorization;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(ContactStore::Authorization)

class TestContactNames : public QObject
{
    Q_OBJECT

    MemoryDefaults m_defaults;
    VCardContactStore m_cards{QStringLiteral(ZIB_CONTACTS_FIXTURES)};
    MemoryContactStore m_memory;

private Q_SLOTS:
    void initTestCase() { Defaults::setStandard(&m_defaults); }
    void cleanupTestCase()
    {
        ContactStore::setStandard(nullptr);
        Defaults::setStandard(nullptr);
    }
    void init()
    {
        m_defaults.remove(VCardContactStore::consentKey);
        ContactStore::setStandard(&m_cards);
    }

    void names_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<std::optional<QString>>("name");

        QTest::newRow("stored with country code and brackets") << u"+15552010001"_s << std::optional(u"Mira Kovac"_s);
        QTest::newRow("stored without country code") << u"+15552010002"_s << std::optional(u"Daniel Okafor"_s);
        QTest::newRow("address stored with capitals") << u"mira.kovac@example.com"_s << std::optional(u"Mira Kovac"_s);
        QTest::newRow("a company has no name") << u"+15552010003"_s << std::optional<QString>();
        QTest::newRow("the later card wins") << u"+15552010004"_s << std::optional(u"Priya Shah"_s);
        QTest::newRow("folded tel uri, escaped comma") << u"+15552010005"_s << std::optional(u"Jean-Luc, Jr. Picard"_s);
        QTest::newRow("folded address") << u"jl@example.org"_s << std::optional(u"Jean-Luc, Jr. Picard"_s);
        QTest::newRow("escaped semicolon") << u"sam@oneil.example"_s << std::optional(u"Sam O;Neil"_s);
        QTest::newRow("before a broken card") << u"+15552010006"_s << std::optional(u"First Good"_s);
        QTest::newRow("the broken card") << u"+15552010007"_s << std::optional<QString>();
        QTest::newRow("after a broken card") << u"+15552010008"_s << std::optional(u"Second Good"_s);
        QTest::newRow("a card never closed") << u"+15552010009"_s << std::optional<QString>();
        // A name is held to the length of a chat title, in UTF-16 units; a longer one is no name.
        const QString given = u"\U0001F600"_s + QString(97, u'a');
        QTest::newRow("a name as long as a title") << u"+15552010020"_s << std::optional(given + u' ' + QString(100, u'b'));
        QTest::newRow("a longer name is none") << u"+15552010021"_s << std::optional<QString>();
    }
    void names()
    {
        QFETCH(QString, handle);
        QFETCH(std::optional<QString>, name);
        m_defaults.setText(VCardContactStore::consentKey, u"authorized"_s);
        const ContactNames::Map map = ContactNames::names();
        const auto found = map.constFind(handleKey(handle));
        QCOMPARE(found == map.cend() ? std::nullopt : std::optional(*found), name);
        QVERIFY(!map.contains(QString())); // "ask reception" keys nothing
    }

    void nothingWithoutAccess_data()
    {
        QTest::addColumn<Authorization>("status");
        QTest::newRow("not determined") << Authorization::NotDetermined;
        QTest::newRow("denied") << Authorization::Denied;
        QTest::newRow("restricted") << Authorization::Restricted;
    }
    void nothingWithoutAccess()
    {
        QFETCH(Authorization, status);
        ContactStore::setStandard(&m_memory);
        m_memory.setAuthorization(status);
        m_memory.setCards({{u"Mira"_s, u"Kovac"_s, {u"+15552010001"_s}, {}}});
        const int before = m_memory.enumerations();
        QVERIFY(ContactNames::names().isEmpty());
        QCOMPARE(m_memory.enumerations(), before);
    }

    void askKeepsTheAnswer()
    {
        QVERIFY(!ContactNames::granted());
        QVERIFY(await(ContactNames::ask()));
        QVERIFY(ContactNames::granted());
        QCOMPARE(m_defaults.text(VCardContactStore::consentKey), std::optional(u"authorized"_s));
        QVERIFY(!ContactNames::names().isEmpty());

        m_defaults.remove(VCardContactStore::consentKey);
        VCardContactStore declining(QStringLiteral(ZIB_CONTACTS_FIXTURES),
                                    []() -> QCoro::Task<bool> { co_return false; });
        ContactStore::setStandard(&declining);
        QVERIFY(!await(ContactNames::ask()));
        QCOMPARE(declining.authorization(), Authorization::Denied);
        // Once declined, asking again answers no without asking.
        ContactStore::setStandard(&m_cards);
        QVERIFY(!await(ContactNames::ask()));
    }
};

QTEST_GUILESS_MAIN(TestContactNames)
#include "contact_names.moc"
