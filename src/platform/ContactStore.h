#pragma once

// The user's address book, read only: whether the user let this application
// read it, asking them, and every contact's name, numbers and addresses.

#include "base/Replaceable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct ContactCard
{
    QString givenName;
    QString familyName;
    QStringList phoneNumbers; // as stored
    QStringList emailAddresses;
    bool operator==(const ContactCard &) const = default;
};

class ContactStore : public Replaceable<ContactStore>
{
public:
    enum class Authorization { NotDetermined, Restricted, Denied, Authorized };

    virtual ~ContactStore() = default;
    // Never asks the user. Safe from any thread.
    virtual Authorization authorization() const = 0;
    // Asks the user while they have not decided; answers whether access is granted.
    virtual QCoro::Task<bool> requestAccess() = 0;
    // Every contact, in the store's order, whatever the authorization; blocks.
    virtual std::vector<ContactCard> contacts() const = 0;
};

template<>
ContactStore &Replaceable<ContactStore>::systemInstance();

// How much one scan of vCard files reads, in bytes.
struct ContactScanLimits
{
    // Of one file: an address book of thousands with their photos fits; the
    // cards that end past it are not read.
    qint64 file = qint64(32) << 20;
    // Over all files, in their sorted order, each costing at least
    // `fileCost`: the files past it, and the cards that end past it, are not
    // read. Two files at their limit, read in well under a second however
    // they were made; a thousand cards with their photos fit.
    qint64 scan = qint64(64) << 20;
    qint64 fileCost = 4096;
};

// vCard files (versions 2.1, 3.0 and 4.0, one or many cards per file) in one folder,
// by default "$XDG_DATA_HOME/contacts", as vCard sync tools keep them. Linux
// has no contacts permission, so the user's answer to the application's own
// question is kept in the defaults store as the authorization.
class VCardContactStore final : public ContactStore
{
public:
    // Asks the user whether names may be read; the default takes the request
    // itself, made by the user's own action in the application, as consent.
    using Asker = std::function<QCoro::Task<bool>()>;

    using Limits = ContactScanLimits;

    explicit VCardContactStore(QString folder = QString(), Asker asker = Asker(), Limits limits = Limits());

    Authorization authorization() const override;
    QCoro::Task<bool> requestAccess() override;
    std::vector<ContactCard> contacts() const override;

    QString folder() const { return m_folder; }
    static QString standardFolder();
    inline static const QString consentKey = QStringLiteral("contactsConsent");
    inline static constexpr qint64 fileLimit = Limits().file;

private:
    QString m_folder;
    Asker m_asker;
    Limits m_limits;
};

