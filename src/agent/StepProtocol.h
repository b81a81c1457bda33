#pragma once

// The records the screen agent exchanges with the service at every step.
// Writing keeps the fields' order and leaves absent optional fields out (the
// request's "page" alone is written as null). Reading is strict: a required
// key that is missing or null, or any listed key holding another JSON type,
// makes the whole record unreadable; unknown keys are ignored.

#include "base/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One numbered element of a page.
struct ScreenElement
{
    qint64 ref = 0;
    QString role;
    QString label;
    std::optional<QString> value;
    std::optional<QString> href;

    bool operator==(const ScreenElement &) const = default;

    json::OrderedObject toJson() const;
    static std::optional<ScreenElement> fromJson(const QJsonValue &value);
};

// What the current agent application's window shows.
struct ScreenPage
{
    qint64 tab = 0;
    QString url;
    QString title;
    QString text;
    QList<ScreenElement> elements;

    bool operator==(const ScreenPage &) const = default;

    json::OrderedObject toJson() const;
    static std::optional<ScreenPage> fromJson(const QJsonValue &value);
};

// The body of a step call.
struct StepRequest
{
    // One agent application.
    struct TabInfo
    {
        qint64 tab = 0;
        QString url;
        QString title;
        bool operator==(const TabInfo &) const = default;

        static constexpr qsizetype urlLimit = 2000;
        static constexpr qsizetype titleLimit = 300;
        // url "app:" and the name; title the name, and ": " with the window's title when it has one; both cut.
        static TabInfo of(qint64 tab, const QString &appName, const QString &windowTitle);
    };

    // One entry of the run's history.
    struct Done
    {
        QString action;
        QString result;
        bool operator==(const Done &) const = default;

        static constexpr qsizetype actionLimit = 400;
        static constexpr qsizetype resultLimit = 600;
        static Done of(const QString &described, const QString &result); // both cut
    };

    static constexpr int historyLimit = 40; // entries sent, the most recent

    QString goal;
    qint64 step = 1;
    QList<TabInfo> tabs;
    std::optional<ScreenPage> page;
    QList<Done> history;
    QString tz;
    QString now;

    // ISO 8601 in UTC, whole seconds, with the zone letter Z.
    static QString timestamp(const QDateTime &moment);

    json::OrderedObject toJson() const; // "surface" first; only the last historyLimit entries
    QByteArray encode() const { return toJson().toJson(); }
};

// One action of the service. Every text is read through the outside gate,
// held to the field named beside it (UTF-16 units, lines).
struct ScreenAction
{
    static constexpr outside::Field kindField{40, 1};
    static constexpr outside::Field sayField{400, 3};
    static constexpr outside::Field urlField{2000, 1};
    static constexpr outside::Field textField{20'000, 500}; // typed: a letter's lines
    static constexpr outside::Field valueField{1000, 1};
    static constexpr outside::Field directionField{20, 1};
    static constexpr outside::Field crmField{1000, 1}; // query, contactId, title, dueAt, name, email, phone
    static constexpr outside::Field noteField{20'000, 500};
    static constexpr outside::Field questionField{2000, 12};
    static constexpr outside::Field summaryField{2000, 12};

    QString kind;
    std::optional<QString> say;
    std::optional<QString> url;
    std::optional<qint64> tab;
    std::optional<qint64> ref;
    std::optional<QString> text;
    std::optional<bool> submit;
    std::optional<QString> value;
    std::optional<QString> direction;
    std::optional<QString> query;
    std::optional<QString> contactId;
    std::optional<QString> title;
    std::optional<QString> dueAt;
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> note;
    std::optional<QString> question;
    std::optional<QString> summary;

    bool operator==(const ScreenAction &) const = default;

    // One line for the run's log and history.
    QString described() const;

    json::OrderedObject toJson() const;
    static std::optional<ScreenAction> fromJson(const QJsonValue &value);
    // The body of a CRM call: the action as received, without "say".
    QByteArray crmBody() const;
};

// The reply of a step call.
struct StepReply
{
    static constexpr outside::Field refusedField = outside::sentenceField;
    static constexpr outside::Field errorField = outside::sentenceField;

    std::optional<ScreenAction> action;
    std::optional<QString> refused;
    std::optional<QString> error;

    bool operator==(const StepReply &) const = default;

    static std::optional<StepReply> fromJson(const QJsonValue &value);
    static std::optional<StepReply> decode(const QByteArray &body);
};

// The reply of a CRM call.
struct CrmReply
{
    static constexpr outside::Field resultField{2000, 6};
    static constexpr outside::Field errorField = outside::sentenceField;

    std::optional<bool> ok; // absent counts as no
    std::optional<QString> result;
    std::optional<QString> error;

    bool operator==(const CrmReply &) const = default;

    static std::optional<CrmReply> fromJson(const QJsonValue &value);
    static std::optional<CrmReply> decode(const QByteArray &body);
};
