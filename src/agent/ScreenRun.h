#pragma once

// The visible state of one agent run and the small records the loop and the
// Mac side pass between them. Plain values, copied when handed on.

#include "base/Outside.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What is known of one numbered element of the current window.
struct ElementInfo
{
    QString role;
    QString subrole;
    QString label;
    QString identifier;
    bool secure = false;
    // The label collapsed but not cut: what the rules judge, so that nothing
    // past the cut escapes them.
    QString wholeLabel;
    // Every other name the element goes by (its description, placeholder,
    // the labels linked to it, the captions beside it, the text shown inside
    // it), collapsed and uncut. The rules judge these as well; none is sent.
    QStringList labels;
    // The text that would label it is kept from the service (a caption the
    // gate withholds with the line beside it): it counts as a secret's field.
    bool withheldCaption = false;

    bool operator==(const ElementInfo &) const = default;
};

// An application the run opened.
struct AgentApp
{
    int tab = 0; // the run's own number; never given twice in one run
    qint32 pid = 0;
    QString name;

    bool operator==(const AgentApp &) const = default;
};

// The user's reply to an approval or a question.
struct ScreenReply
{
    bool approve = false;
    QString answer;

    bool operator==(const ScreenReply &) const = default;
};

struct ScreenRun
{
    enum class Status { running, waiting, asking, done, stopped, error };

    // The text form of a status, and the status of a text (exact match only).
    static QString rawValue(Status status);
    static std::optional<Status> statusFromRaw(const QString &raw);

    struct Step
    {
        int id = 0;
        QString say;
        QString action;
        QString result;
        bool ok = false;

        bool operator==(const Step &) const = default;

        static constexpr qsizetype sayLimit = 200;
        static constexpr qsizetype resultLimit = 400;
        static constexpr int sayLines = 3;
        static constexpr int resultLines = 4;
        // A log entry: `say` (or the described action when empty) and the result cut.
        static Step logged(int id, const QString &say, const QString &described, const QString &result, bool ok);
    };

    struct Pending
    {
        enum class Kind { approve, ask };
        Kind kind = Kind::approve;
        QString text;
        QString detail;

        bool operator==(const Pending &) const = default;

        static constexpr qsizetype detailLimit = 400;
        static constexpr outside::Field detailField{detailLimit, 6}; // what is typed, as the page shows it
    };

    QString goal;
    Status status = Status::running;
    QList<Step> steps;
    QList<AgentApp> apps;
    std::optional<int> current;
    std::optional<Pending> pending;
    QString summary;
    QString error;

    bool operator==(const ScreenRun &) const = default;

    // A run that has just started.
    static ScreenRun started(const QString &goal) { return ScreenRun{goal, Status::running, {}, {}, {}, {}, {}, {}}; }
    // Running, waiting or asking.
    bool busy() const;
};

size_t qHash(ScreenRun::Status status, size_t seed = 0) noexcept;

namespace ScreenRunner {

// The first of the run's applications with this agent number; nothing when
// the number is absent or no application has it.
std::optional<AgentApp> app(const ScreenRun &run, std::optional<qint64> tab);

} // namespace ScreenRunner
