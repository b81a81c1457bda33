#include "agent/ScreenPolicy.h"
#include "agent/ScreenReader.h"
#include "platform/Accessibility.h"
#include "support/MemoryNode.h"

#include <QTest>

// Fixtures are written as JSON; slashes in addresses are escaped ("https:\/\/")
// because the meta-object compiler reads "//" inside raw strings as a comment.

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

std::shared_ptr<MemoryNode> tree(const QByteArray &fixture)
{
    const auto object = json::parseObject(fixture);
    if (!object)
        qFatal("bad fixture: %s", fixture.constData());
    return MemoryNode::fromJson(*object);
}

QByteArray elementsJson(const ScreenReader::Result &r)
{
    std::vector<json::OrderedObject> list;
    for (const ScreenElement &e : r.elements)
        list.push_back(e.toJson());
    const QByteArray wrapped = json::OrderedObject().add(QStringLiteral("e"), list).toJson();
    return wrapped.mid(5, wrapped.size() - 6); // the array alone
}

std::shared_ptr<MemoryNode> node(const QString &role, const QString &title = QString())
{
    return MemoryNode::make(role, title);
}

} // namespace

class TestScreenReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void read_data()
    {
        QTest::addColumn<QByteArray>("fixture");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("elements");
        QTest::addColumn<std::optional<QString>>("url");
        const std::optional<QString> none;

        QTest::newRow("empty window") << QByteArray(R"({"role":"AXWindow"})") << QString() << QByteArray("[]") << none;

        QTest::newRow("secure field: no value, content not a label")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXTextField","subrole":"AXSecureTextField","value":"hunter2","identifier":"pw"},
                 {"role":"AXCheckBox","subrole":"AXSecureTextField","value":"hunter2"},
                 {"role":"AXStaticText","subrole":"AXSecureTextField","value":"hunter2","title":"Shown"}]})")
            << QStringLiteral("Shown")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"pw"},{"ref":2,"role":"AXCheckBox","label":""}])")
            << none;

        QTest::newRow("sensitive lines dropped, whole words only") << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXStaticText","value":"Your password"},
                 {"role":"AXStaticText","value":"Passwords"},
                 {"role":"AXHeading","value":"Enter the ONE-TIME CODE"},
                 {"role":"AXStaticText","value":"one time code sent"},
                 {"role":"AXStaticText","value":"Routing number: 021"},
                 {"role":"AXStaticText","value":"Lessn CVVs"},
                 {"role":"AXStaticText","value":"Your SSN"},
                 {"role":"AXStaticText","value":"Hello"}]})") << QStringLiteral("Passwords Lessn CVVs Hello")
                                                                   << QByteArray("[]") << none;

        QTest::newRow("text collapsed and cut, title when no value") << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXHeading","value":"  Sales \n\n report  "},
                 {"role":"AXStaticText","title":"From the title"},
                 {"role":"AXStaticText","value":" \n "},
                 {"role":"AXGroup","value":"not text"},
                 {"role":"AXStaticText","value":")" + QByteArray(500, 'x') + R"("}]})")
                                                                     << QStringLiteral("Sales report From the title ") +
                                                                            QString(400, u'x')
                                                                     << QByteArray("[]") << none;

        QTest::newRow("field values withheld by the field pattern")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXTextField","title":"Hotpot notes","value":"spicy"},
                 {"role":"AXTextField","identifier":"card-number","value":"4111"},
                 {"role":"AXComboBox","subrole":"AXPasscodeBox","title":"Pick","value":"1234"},
                 {"role":"AXTextArea","title":"Notes","value":"  two \n words "},
                 {"role":"AXButton","title":"Card","value":"shown only for value roles"}]})")
            << QString()
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"Hotpot notes"},)"
                          R"({"ref":2,"role":"AXTextField","label":"card-number"},)"
                          R"({"ref":3,"role":"AXComboBox","label":"Pick"},)"
                          R"({"ref":4,"role":"AXTextArea","label":"Notes","value":"two words"},)"
                          R"({"ref":5,"role":"AXButton","label":"Card"}])")
            << none;

        QTest::newRow("labels: title, description, placeholder, value, identifier")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXCheckBox","value":"1"},
                 {"role":"AXTextField","identifier":"email","value":"a@b.example"},
                 {"role":"AXButton","title":"  ","description":"Close","placeholder":"P"},
                 {"role":"AXTextField","placeholder":" Search  mail "},
                 {"role":"AXPopUpButton","subrole":"AXSearchField","value":"Size"},
                 {"role":"AXGroup","subrole":"AXSearchField","title":"Find"}]})")
            << QString()
            << QByteArray(R"([{"ref":1,"role":"AXCheckBox","label":"1"},)"
                          R"({"ref":2,"role":"AXTextField","label":"email","value":"a@b.example"},)"
                          R"({"ref":3,"role":"AXButton","label":"Close"},)"
                          R"({"ref":4,"role":"AXTextField","label":"Search mail"},)"
                          R"({"ref":5,"role":"AXPopUpButton","label":"","value":"Size"},)"
                          R"({"ref":6,"role":"AXGroup","label":"Find"}])")
            << none;

        QTest::newRow("disabled button skipped, its children read")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXButton","title":"A"},
                 {"role":"AXButton","title":"B","enabled":false,"children":[{"role":"AXButton","title":"C"}]},
                 {"role":"AXLink","title":"D","url":"https:\/\/d.example\/a b"}]})")
            << QString()
            << QByteArray(R"([{"ref":1,"role":"AXButton","label":"A"},{"ref":2,"role":"AXButton","label":"C"},)"
                          "{\"ref\":3,\"role\":\"AXLink\",\"label\":\"D\",\"href\":\"https://d.example/a b\"}]")
            << none;

        QTest::newRow("first web area with an address, in walk order")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXGroup","children":[{"role":"AXWebArea","url":""},
                                               {"role":"AXWebArea","url":"https:\/\/first.example\/"}]},
                 {"role":"AXWebArea","url":"https:\/\/second.example\/"},
                 {"role":"AXGroup","url":"https:\/\/not-a-web-area.example\/"}]})")
            << QString() << QByteArray("[]") << std::optional<QString>(QStringLiteral("https://first.example/"));
    }

    void read()
    {
        QFETCH(QByteArray, fixture);
        QFETCH(QString, text);
        QFETCH(QByteArray, elements);
        QFETCH(std::optional<QString>, url);
        const auto result = ScreenReader::read(tree(fixture));
        QCOMPARE(result.text, text);
        QCOMPARE(elementsJson(result), elements);
        QCOMPARE(result.url, url);
        QCOMPARE(result.refs.size(), result.elements.size());
        QCOMPARE(result.infos.size(), result.elements.size());
    }

    // Lines are judged as the user reads them: with the next line, and with
    // the text beside a withheld line on its row. A text elsewhere stays.
    void linesAreJudgedWithTheirNeighbours_data()
    {
        QTest::addColumn<QByteArray>("fixture");
        QTest::addColumn<QString>("text");
        QTest::newRow("a phrase split over two lines")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXStaticText","value":"Hello"},
                 {"role":"AXStaticText","value":"Your one-time"},
                 {"role":"AXStaticText","value":"code is 829461"},
                 {"role":"AXStaticText","value":"Bye"}]})")
            << QStringLiteral("Hello Bye");
        QTest::newRow("a word split over two lines")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXStaticText","value":"Your pass"},
                 {"role":"AXStaticText","value":"word is hunter2"},
                 {"role":"AXStaticText","value":"Bye"}]})")
            << QStringLiteral("Bye");
        QTest::newRow("the code beside its line, on its row")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXStaticText","value":"Your one-time code is","frame":[0,10,140,20]},
                 {"role":"AXStaticText","value":"829461","frame":[145,8,50,24]},
                 {"role":"AXStaticText","value":"Next row","frame":[0,40,80,20]}]})")
            << QStringLiteral("Next row");
        QTest::newRow("the code before its line, on its row")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXStaticText","value":"Above","frame":[0,-20,80,20]},
                 {"role":"AXStaticText","value":"829461","frame":[0,10,50,20]},
                 {"role":"AXStaticText","value":"is your one-time code","frame":[55,10,140,20]}]})")
            << QStringLiteral("Above");
        QTest::newRow("a withheld line leaves its neighbours on other rows")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXStaticText","value":"Hello","frame":[0,0,80,20]},
                 {"role":"AXStaticText","value":"Password","frame":[0,30,80,20]},
                 {"role":"AXStaticText","value":"Bye","frame":[0,60,80,20]},
                 {"role":"AXStaticText","value":"Passwords"}]})")
            << QStringLiteral("Hello Bye Passwords");
    }

    void linesAreJudgedWithTheirNeighbours()
    {
        QFETCH(QByteArray, fixture);
        QFETCH(QString, text);
        QCOMPARE(ScreenReader::read(tree(fixture)).text, text);
    }

    // An element known by a label that names a secret is a sensitive field,
    // and a line withheld for its neighbour is not a field's caption.
    void withheldNamesMakeSensitiveFields()
    {
        const auto result = ScreenReader::read(tree(QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXCheckBox","title":"Remember: Your one-time code is 829461","value":"0"},
                 {"role":"AXTextArea","description":"Your pass word is hunter2","value":"mail body"},
                 {"role":"AXStaticText","value":"Your one-time code is","frame":[0,10,140,20]},
                 {"role":"AXStaticText","value":"829461","frame":[145,10,50,20]},
                 {"role":"AXTextField","value":"v","frame":[200,10,80,20]}]})")));
        QCOMPARE(result.elements.size(), 3);
        QVERIFY(ScreenReader::sensitiveField(result.infos[0]));
        QCOMPARE(result.elements[2].label, QString());
        QCOMPARE(result.elements[2].value, std::nullopt);
        QVERIFY(ScreenReader::sensitiveField(result.infos[2]));
        QCOMPARE(result.text, QString());
    }

    // The text a button shows inside it counts for the rules as one of its
    // names: split across its texts, or other than the name it is given.
    void shownTextCountsForTheRules_data()
    {
        QTest::addColumn<QByteArray>("fixture");
        QTest::newRow("a word split across two texts")
            << QByteArray(R"({"role":"AXWindow","children":[{"role":"AXButton","title":"Se","children":[
                 {"role":"AXStaticText","value":"Se"},{"role":"AXStaticText","value":"nd money"}]}]})");
        QTest::newRow("a name other than what it shows")
            << QByteArray(R"({"role":"AXWindow","children":[{"role":"AXButton","title":"Open","children":[
                 {"role":"AXGroup","children":[{"role":"AXStaticText","value":"Delete account"}]}]}]})");
    }

    void shownTextCountsForTheRules()
    {
        QFETCH(QByteArray, fixture);
        const auto result = ScreenReader::read(tree(fixture));
        QCOMPARE(result.infos.size(), 1);
        ScreenAction click;
        click.kind = QStringLiteral("click");
        QVERIFY(ScreenPolicy::approval(click, result.infos[0]));
    }

    void keepsNodesAndFacts()
    {
        auto window = node(QStringLiteral("AXWindow"));
        auto field = window->add(node(QStringLiteral("AXTextField")));
        field->attrs.subrole = QStringLiteral("AXSecureTextField");
        field->attrs.identifier = QStringLiteral("pw");
        auto send = window->add(node(QStringLiteral("AXButton"), QStringLiteral("Send\nnow")));
        const auto result = ScreenReader::read(window);
        QCOMPARE(result.refs.size(), 2);
        QCOMPARE(result.refs[0].get(), field.get());
        QCOMPARE(result.refs[1].get(), send.get());
        QVERIFY(result.infos[0] == (ElementInfo{QStringLiteral("AXTextField"), QStringLiteral("AXSecureTextField"),
                                                QStringLiteral("pw"), QStringLiteral("pw"), true, QStringLiteral("pw"), {}, false}));
        // The label as written and read with its line break taken out count for the rules too.
        QVERIFY(result.infos[1] == (ElementInfo{QStringLiteral("AXButton"), QString(), QStringLiteral("Send now"),
                                                QString(), false, QStringLiteral("Send now"),
                                                {QStringLiteral("Send\nnow"), QStringLiteral("Sendnow")}, false}));
    }

    // The rules judge what lies past a cut: a line is dropped for a word after
    // its 400th character, a field's value withheld and its label not sent for
    // a word after the label's 160th, and the element keeps its whole label for
    // the loop's rules.
    void rulesSeePastTheCuts()
    {
        const QString filler = QString(410, u'x');
        auto window = node(QStringLiteral("AXWindow"));
        window->add(node(QStringLiteral("AXStaticText"), filler + QStringLiteral(" is your password")));
        window->add(node(QStringLiteral("AXStaticText"), QStringLiteral("Kept")));
        auto field = window->add(node(QStringLiteral("AXTextField"), QString(170, u'y') + QStringLiteral(" CVV")));
        field->attrs.value = QStringLiteral("123");
        const auto result = ScreenReader::read(window);
        QCOMPARE(result.text, QStringLiteral("Kept"));
        QCOMPARE(result.elements[0].label, QString());
        QCOMPARE(result.elements[0].value, std::nullopt);
        QVERIFY(result.namesSecret);
        QCOMPARE(result.infos[0].wholeLabel, QString(170, u'y') + QStringLiteral(" CVV"));
        QVERIFY(ScreenReader::sensitiveField(result.infos[0]));
    }

    // Fields the platform leaves unlabelled take the text beside them: left
    // in the same row, else just above; texts elsewhere are not captions.
    void captionsOfUnlabelledFields_data()
    {
        QTest::addColumn<QByteArray>("fixture");
        QTest::addColumn<QByteArray>("elements");

        // A form dialog's grid: each label follows its field in the tree.
        QTest::newRow("label left of the field, after it in the tree")
            << QByteArray(R"({"role":"AXWindow","children":[{"role":"AXGroup","children":[
                 {"role":"AXTextField","value":"4111","frame":[126,77,204,34]},
                 {"role":"AXStaticText","value":"Card number","frame":[20,77,84,34]},
                 {"role":"AXTextField","value":"Ada","frame":[126,37,204,34]},
                 {"role":"AXStaticText","value":"Name","frame":[20,37,39,34]}]}]})")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"Card number"},)"
                          R"({"ref":2,"role":"AXTextField","label":"Name","value":"Ada"}])");
        QTest::newRow("label just above, in a sibling box")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXGroup","children":[{"role":"AXStaticText","value":"Card number","frame":[10,10,90,17]}]},
                 {"role":"AXGroup","children":[{"role":"AXTextField","value":"55 21","frame":[10,30,200,30]}]}]})")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"Card number"}])");
        QTest::newRow("the nearer of two labels on the left")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXStaticText","value":"Billing","frame":[0,40,50,20]},
                 {"role":"AXStaticText","value":"Card","frame":[60,40,30,20]},
                 {"role":"AXTextField","value":"123","frame":[100,35,80,30]}]})")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"Card"}])");
        // A line the page text withholds is not sent as a label either; the field is still known by it.
        // So in the rows below, a caption "Password" or "CVV" labels nothing but withholds the value.
        QTest::newRow("a withheld line is no label")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXStaticText","value":"Your one-time code is 829461","frame":[0,40,90,20]},
                 {"role":"AXTextField","identifier":"f","frame":[100,35,80,30]},
                 {"role":"AXStaticText","value":"CVV","frame":[0,80,60,20]},
                 {"role":"AXTextField","placeholder":"3 digits","value":"123","frame":[100,75,80,30]}]})")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"f"},{"ref":2,"role":"AXTextField","label":"3 digits"}])");
        QTest::newRow("a caption split across two texts")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXGroup","children":[{"role":"AXStaticText","value":"Ca","frame":[0,40,20,20]},
                                               {"role":"AXStaticText","value":"rd number","frame":[20,40,60,20]}]},
                 {"role":"AXTextField","value":"4111","frame":[100,35,80,30]}]})")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"Card number"}])");
        QTest::newRow("the caption of its row, three boxes deep")
            << QByteArray(R"({"role":"AXWindow","children":[{"role":"AXGroup","children":[
                 {"role":"AXStaticText","value":"Name","frame":[0,0,60,20]},
                 {"role":"AXTextField","value":"Ada","frame":[100,0,80,20]},
                 {"role":"AXStaticText","value":"Card number","frame":[0,40,60,20]},
                 {"role":"AXGroup","children":[{"role":"AXGroup","children":[{"role":"AXGroup","children":[
                    {"role":"AXTextField","value":"4111","frame":[100,40,80,20]}]}]}]}]}]})")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"Name","value":"Ada"},)"
                          R"({"ref":2,"role":"AXTextField","label":"Card number"}])");
        QTest::newRow("the platform's label link comes first")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXStaticText","value":"Nickname","frame":[0,40,60,20]},
                 {"role":"AXTextField","labelledBy":"Card number","value":"4111","frame":[100,35,80,30]}]})")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"Card number"}])");
        // The field keeps its own name as label, and the caption beside it still hides a card's value.
        QTest::newRow("a field's own name stands")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXStaticText","value":"Card number","frame":[0,40,60,20]},
                 {"role":"AXTextField","title":"Notes","value":"hello","frame":[100,35,80,30]}]})")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"Notes"}])");
        QTest::newRow("a caption outranks a placeholder")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXStaticText","value":"Expiry","frame":[0,40,60,20]},
                 {"role":"AXTextField","placeholder":"MM/YY","value":"12/30","frame":[100,35,80,30]}]})")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"Expiry","value":"12/30"}])");
        QTest::newRow("right of it and below it, the nearest labels it")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXTextField","value":"v","frame":[100,35,80,30]},
                 {"role":"AXStaticText","value":"Nickname","frame":[190,40,60,20]},
                 {"role":"AXStaticText","value":"Card number","frame":[100,68,80,20]},
                 {"role":"AXTextField","value":"w","frame":[100,135,80,30]},
                 {"role":"AXStaticText","value":"Notes","frame":[100,170,80,20]}]})")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"Card number"},)"
                          R"({"ref":2,"role":"AXTextField","label":"Notes","value":"w"}])");
        QTest::newRow("not captions: far above it, beside but below its row, elsewhere in the window")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXGroup","children":[{"role":"AXGroup","children":[{"role":"AXGroup","children":[
                    {"role":"AXStaticText","value":"Card number","frame":[0,40,60,20]}]}]}]},
                 {"role":"AXGroup","children":[
                    {"role":"AXTextField","identifier":"f","value":"v","frame":[100,35,80,30]},
                    {"role":"AXStaticText","value":"Password","frame":[190,70,80,20]},
                    {"role":"AXStaticText","value":"Security code","frame":[100,0,80,10]}]}]})")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"f","value":"v"}])");
        QTest::newRow("a column's head labels every row of its grid")
            << QByteArray(R"({"role":"AXWindow","children":[{"role":"AXGroup","children":[
                 {"role":"AXStaticText","value":"Name","frame":[0,0,60,20]},
                 {"role":"AXStaticText","value":"Card number","frame":[100,0,80,20]},
                 {"role":"AXStaticText","value":"CVV","frame":[200,0,60,20]},
                 {"role":"AXTextField","value":"Ada","frame":[0,25,60,20]},
                 {"role":"AXTextField","value":"4111","frame":[100,25,80,20]},
                 {"role":"AXTextField","value":"737","frame":[200,25,60,20]},
                 {"role":"AXTextField","value":"Bo","frame":[0,50,60,20]},
                 {"role":"AXTextField","value":"5500","frame":[100,50,80,20]},
                 {"role":"AXTextField","value":"123","frame":[200,50,60,20]}]}]})")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"Name","value":"Ada"},)"
                          R"({"ref":2,"role":"AXTextField","label":"Card number"},)"
                          R"({"ref":3,"role":"AXTextField","label":""},)"
                          R"({"ref":4,"role":"AXTextField","label":"Name","value":"Bo"},)"
                          R"({"ref":5,"role":"AXTextField","label":"Card number"},)"
                          R"({"ref":6,"role":"AXTextField","label":""}])");
        QTest::newRow("a stacked form: the caption belongs to the field below it")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXStaticText","value":"Email","frame":[0,0,100,20]},
                 {"role":"AXTextField","value":"a@b.example","frame":[0,22,200,25]},
                 {"role":"AXStaticText","value":"Password","frame":[0,50,100,20]},
                 {"role":"AXTextField","value":"x","frame":[0,72,200,25]}]})")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"Email","value":"a@b.example"},)"
                          R"({"ref":2,"role":"AXTextField","label":""}])");
        QTest::newRow("a heading of its box, the field five boxes deeper")
            << QByteArray(R"({"role":"AXWindow","children":[{"role":"AXGroup","children":[
                 {"role":"AXStaticText","value":"Password","frame":[0,0,100,20]},
                 {"role":"AXGroup","children":[{"role":"AXGroup","children":[{"role":"AXGroup","children":[
                    {"role":"AXGroup","children":[{"role":"AXGroup","children":[
                       {"role":"AXTextField","value":"hunter2","frame":[0,200,100,20]}]}]}]}]}]}]},
                 {"role":"AXStaticText","value":"Notes","frame":[0,300,100,20]},
                 {"role":"AXTextField","value":"hello","frame":[0,322,100,20]}]})")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":""},)"
                          R"({"ref":2,"role":"AXTextField","label":"Notes","value":"hello"}])");
        QTest::newRow("the name of the frame or expander it sits in")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXGroup","title":"Card details","children":[{"role":"AXGroup","children":[
                    {"role":"AXTextField","value":"4111","frame":[0,100,100,20]}]}]},
                 {"role":"AXButton","title":"Notes","children":[
                    {"role":"AXTextField","value":"hello","frame":[0,300,100,20]}]}]})")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"Card details"},)"
                          R"({"ref":2,"role":"AXButton","label":"Notes"},)"
                          R"({"ref":3,"role":"AXTextField","label":"Notes","value":"hello"}])");
        QTest::newRow("no frame, no caption")
            << QByteArray(R"({"role":"AXWindow","children":[
                 {"role":"AXStaticText","value":"Card number"},
                 {"role":"AXTextField","identifier":"f","value":"v"}]})")
            << QByteArray(R"([{"ref":1,"role":"AXTextField","label":"f","value":"v"}])");
    }

    void captionsOfUnlabelledFields()
    {
        QFETCH(QByteArray, fixture);
        QFETCH(QByteArray, elements);
        const auto result = ScreenReader::read(tree(fixture));
        QCOMPARE(elementsJson(result), elements);
        for (qsizetype i = 0; i < result.elements.size(); ++i) {
            QCOMPARE(result.infos[i].label, result.elements[i].label);
            QCOMPARE(result.infos[i].wholeLabel, result.elements[i].label);
            // A field's value is withheld exactly where the field rules hold.
            if (result.elements[i].role == u"AXTextField")
                QCOMPARE(!result.elements[i].value, ScreenReader::sensitiveField(result.infos[i]));
        }
    }

    void limitsCountCharactersAsSeen()
    {
        const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7"); // one character, four UTF-16 units
        auto window = node(QStringLiteral("AXWindow"));
        window->add(node(QStringLiteral("AXButton"), flag.repeated(170)));
        window->add(node(QStringLiteral("AXStaticText"), flag.repeated(450)));
        const auto result = ScreenReader::read(window);
        QCOMPARE(result.elements[0].label, flag.repeated(160));
        QCOMPARE(result.text, flag.repeated(400));
    }

    void pageTextStopsAtItsLimit()
    {
        auto window = node(QStringLiteral("AXWindow"));
        for (int i = 0; i < 20; ++i)
            window->add(node(QStringLiteral("AXStaticText"), QString(400, QChar(u'a' + i))));
        window->add(node(QStringLiteral("AXButton"), QStringLiteral("Still listed")));
        const auto result = ScreenReader::read(window);
        QCOMPARE(result.text.size(), 6000);
        // 14 whole lines with their spaces make 5614 characters; the 15th is cut after 386.
        QVERIFY(result.text.endsWith(QString(386, u'o')));
        QCOMPARE(result.elements.size(), 1);
    }

    void pageTextOfHugeClusters()
    {
        // Each line is one character as the user sees it, 41 UTF-16 units long.
        const QString cluster = QStringLiteral("a") + QString(40, QChar(0x0301));
        auto window = node(QStringLiteral("AXWindow"));
        for (int i = 0; i < 3500; ++i)
            window->add(node(QStringLiteral("AXStaticText"), cluster));
        // 3000 lines and the spaces after them make the 6000 characters kept.
        QCOMPARE(ScreenReader::read(window).text, (cluster + u' ').repeated(3000));
    }

    void elementsStopAtTwoHundred()
    {
        auto window = node(QStringLiteral("AXWindow"));
        for (int i = 1; i <= 201; ++i)
            window->add(node(QStringLiteral("AXButton"), QString::number(i)));
        window->add(node(QStringLiteral("AXStaticText"), QStringLiteral("After the buttons")));
        const auto result = ScreenReader::read(window);
        QCOMPARE(result.elements.size(), 200);
        QCOMPARE(result.elements.last().label, QStringLiteral("200"));
        QCOMPARE(result.elements.last().ref, 200);
        QCOMPARE(result.text, QStringLiteral("After the buttons"));
    }

    void depthForty()
    {
        auto root = node(QStringLiteral("AXWindow"));
        auto parent = root;
        for (int depth = 1; depth < 40; ++depth)
            parent = parent->add(node(QStringLiteral("AXGroup")));
        auto deep = parent->add(node(QStringLiteral("AXButton"), QStringLiteral("Depth 40")));
        deep->add(node(QStringLiteral("AXButton"), QStringLiteral("Depth 41")));
        deep->add(node(QStringLiteral("AXStaticText"), QStringLiteral("Below")));
        const auto result = ScreenReader::read(root);
        QCOMPARE(result.elements.size(), 1);
        QCOMPARE(result.elements[0].label, QStringLiteral("Depth 40"));
        QCOMPARE(result.text, QString());
    }

    void fourThousandNodes()
    {
        auto window = node(QStringLiteral("AXWindow"));
        for (int i = 0; i < 5000; ++i)
            window->add(node(QStringLiteral("AXButton"), QStringLiteral("b%1").arg(i)));
        window->add(node(QStringLiteral("AXStaticText"), QStringLiteral("never reached")));
        // The window is the first visit, so buttons 0 to 3998 are visited; 200 of them listed.
        const auto result = ScreenReader::read(window);
        QCOMPARE(result.elements.size(), 200);
        QCOMPARE(result.text, QString());

        auto groups = node(QStringLiteral("AXWindow"));
        for (int i = 0; i < 3998; ++i)
            groups->add(node(QStringLiteral("AXGroup")));
        groups->add(node(QStringLiteral("AXStaticText"), QStringLiteral("4000th")));
        groups->add(node(QStringLiteral("AXStaticText"), QStringLiteral("4001st")));
        QCOMPARE(ScreenReader::read(groups).text, QStringLiteral("4000th"));
    }

    void fourThousandNodesInANestedTree_data()
    {
        QTest::addColumn<int>("leaves");
        QTest::addColumn<bool>("siblingRead");
        QTest::newRow("sibling is the 4001st node") << 3997 << false;
        QTest::newRow("sibling is the 4000th node") << 3996 << true;
    }

    void fourThousandNodesInANestedTree()
    {
        QFETCH(int, leaves);
        QFETCH(bool, siblingRead);
        // Window, section, list, the leaves, then the section's later sibling.
        auto window = node(QStringLiteral("AXWindow"));
        auto list = window->add(node(QStringLiteral("AXGroup")))->add(node(QStringLiteral("AXGroup")));
        for (int i = 0; i < leaves; ++i)
            list->add(node(QStringLiteral("AXGroup")));
        list->childNodes.last() = node(QStringLiteral("AXStaticText"), QStringLiteral("last leaf"));
        window->add(node(QStringLiteral("AXButton"), QStringLiteral("Later")));
        const auto result = ScreenReader::read(window);
        QCOMPARE(result.text, QStringLiteral("last leaf"));
        QCOMPARE(result.elements.size(), siblingRead ? 1 : 0);
    }

    void cyclesAreBounded()
    {
        auto window = node(QStringLiteral("AXWindow"));
        auto loop = window->add(node(QStringLiteral("AXButton"), QStringLiteral("Again")));
        loop->childNodes = {loop, loop};
        const auto result = ScreenReader::read(window);
        QCOMPARE(result.elements.size(), 200);
        loop->childNodes.clear(); // let the fixture go

        auto self = node(QStringLiteral("AXGroup"));
        self->childNodes = {self};
        self->add(node(QStringLiteral("AXStaticText"), QStringLiteral("x")));
        // Depth first: the self-loop reaches depth 40 before any text; then 40 levels of text.
        const auto chain = ScreenReader::read(self);
        QCOMPARE(chain.text, QStringList(40, QStringLiteral("x")).join(u' '));
        self->childNodes.clear();
    }

    // What a button shows inside it counts for the rules beside its name: a
    // name split across its texts, and a name that differs from what it shows.
    void shownTextCountsAsAName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("shown");
        QTest::newRow("split across texts") << "Se" << QStringList{"Se", "nd money"} << "Send money";
        QTest::newRow("named otherwise") << "Open" << QStringList{"Delete account"} << "Delete account";
    }
    void shownTextCountsAsAName()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, texts);
        QFETCH(QString, shown);
        auto window = node("AXWindow");
        auto button = window->add(node("AXButton", name));
        for (const QString &text : texts)
            button->add(node("AXStaticText", text));
        const ScreenReader::Result r = ScreenReader::read(window);
        QCOMPARE(r.infos.size(), 1);
        QVERIFY2(r.infos[0].labels.contains(shown), qPrintable(r.infos[0].labels.join(u'|')));
        ScreenAction click;
        click.kind = "click";
        QCOMPARE(ScreenPolicy::approval(click, r.infos[0]), std::optional<QString>("Click \"" + name + "\""));
    }

    // A label linked to a node names it only while it is shown: a mnemonic
    // label kept hidden names nothing the user sees.
    void hiddenLinkedLabelsNameNothing()
    {
        QCOMPARE(accessibility::linkedLabel({{"Nickname", false}, {"Email", true}, {" ", true}, {"address", true}}),
                 QString("Email address"));
        QCOMPARE(accessibility::linkedLabel({{"Password", false}}), QString());
    }
};

QTEST_GUILESS_MAIN(TestScreenReader)
#include "test_screen_reader.moc"
